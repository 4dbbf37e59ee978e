#include "connectstore.h"
#include "samplerecord.h"
#include "tempappdir.h"
#include "timetext.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {
const QString kInitial = QStringLiteral("480917");

std::vector<std::unique_ptr<ConnectInfoRecord>> ReadAll(ConnectStore& s) {
    std::vector<std::unique_ptr<ConnectInfoRecord>> out;
    s.QueryAllConnections();
    for (DbQuery& q = s.queryRead(); !q.eof(); q.next())
        out.push_back(s.ReadConnectionRow());
    s.queryRead().close();
    return out;
}
} // namespace

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void openWithInitialPassword() {
        TempAppDir dir;
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(s.fun_ConnectDB(kInitial, &msg));
        QVERIFY(msg.isEmpty());
        QVERIFY(ReadAll(s).empty());
        // The file has the sixteen columns.
        QCOMPARE(RawSql(dir.enginePath(), dir.dbPath(), kInitial,
                        QStringLiteral("pragma table_info(connects)"))
                     .size(),
                 16);
    }

    // Every bad open: the right message, the store closed (also when it was
    // open before), and the file untouched.
    void badOpens_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("content"); // "<keep>": the initial file
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("连接本地数据库失败！");
        const QByteArray keep("<keep>");
        QTest::newRow("wrong password") << QStringLiteral("480918") << keep << failed;
        QTest::newRow("empty password") << QString() << keep << failed;
        QTest::newRow("case differs") << QStringLiteral("480917 ") << keep << failed;
        QTest::newRow("empty file") << kInitial << QByteArray() << failed;
        QTest::newRow("random bytes") << kInitial << QByteArray("<random>") << failed;
        QTest::newRow("truncated") << kInitial << QByteArray("<truncated>") << failed;
        QTest::newRow("plain sqlite") << kInitial << QByteArray("<plain>") << failed;
        QTest::newRow("missing") << kInitial << QByteArray("<missing>")
                                 << QStringLiteral("找不到本地数据文件:rdp.db");
    }
    void badOpens() {
        QFETCH(QString, password);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        TempAppDir dir;
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(s.fun_ConnectDB(kInitial, &msg));

        if (content == "<random>") {
            QByteArray bytes(4096, 0);
            for (char& c : bytes)
                c = char(QRandomGenerator::global()->bounded(256));
            content = bytes;
        } else if (content == "<truncated>") {
            QFile f(dir.dbPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            content = f.read(1500);
        } else if (content == "<plain>") {
            QFile::remove(dir.dbPath()); // replaced below by an unenciphered database
        }
        if (content == "<missing>") {
            QVERIFY(QFile::remove(dir.dbPath()));
        } else if (content == "<plain>") {
            const Engine* e = Engine::load(dir.enginePath(), nullptr).get();
            sqlite3* db = nullptr;
            QCOMPARE(e->open_v2(dir.dbPath().toUtf8().constData(), &db, 6, nullptr), 0);
            QCOMPARE(e->exec(db, "create table connects(myid integer primary key, ip text)",
                             nullptr, nullptr, nullptr),
                     0);
            e->close_v2(db);
        } else if (content != "<keep>") {
            QFile f(dir.dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        const QByteArray before = FileHash(dir.dbPath());

        msg.clear();
        QVERIFY(!s.fun_ConnectDB(password, &msg));
        QCOMPARE(msg, message);
        QVERIFY(!s.isOpen());
        QCOMPARE(FileHash(dir.dbPath()), before);
    }

    void engineMissingOrGarbage_data() {
        QTest::addColumn<QByteArray>("engine");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("garbage") << QByteArray("not a library at all");
    }
    void engineMissingOrGarbage() {
        QFETCH(QByteArray, engine);
        TempAppDir dir;
        QVERIFY(QFile::remove(dir.enginePath()));
        if (!engine.isEmpty()) {
            QFile f(dir.enginePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(engine);
        }
        const QByteArray before = FileHash(dir.dbPath());
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(!s.fun_ConnectDB(kInitial, &msg));
        QCOMPARE(msg, QStringLiteral("连接本地数据库失败！"));
        QCOMPARE(FileHash(dir.dbPath()), before);
    }

    void insertReadsBackVerbatim_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("chinese") << QStringLiteral("北京 服务器 ☃ 𝄞");
        QTest::newRow("long") << QString(10000, u'长');
        QTest::newRow("quotes and sql")
            << QStringLiteral("x'); drop table connects; -- \"q\" :myid");
        QTest::newRow("blank") << QStringLiteral(" ");
    }
    void insertReadsBackVerbatim() {
        QFETCH(QString, text);
        TempAppDir dir;
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(s.fun_ConnectDB(kInitial, &msg));
        ConnectInfoRecord r = Sample(text, text);
        r.yonghu = text;
        r.mima = text;
        r.isconsole = 1;
        r.edittime = QStringLiteral("1999-01-01 00:00:00"); // ignored: the store stamps it
        r.myid = 999;
        const QString before = NowText();
        const auto id = s.InsertConnectionRow(r, 5, &msg);
        QVERIFY2(id, qPrintable(msg));
        s.QueryConnectionById(*id);
        QVERIFY(!s.queryRead().isEmpty());
        const auto back = s.ReadConnectionRow();
        s.queryRead().close();
        QCOMPARE(back->myid, *id);
        QCOMPARE(back->orderid, 5);
        QCOMPARE(back->biaoshi, text);
        QCOMPARE(back->ip, text);
        QCOMPARE(back->yonghu, text);
        QCOMPARE(back->mima, text);
        QCOMPARE(back->duankou, 3389);
        QCOMPARE(back->isconsole, 1);
        QCOMPARE(back->ys_cipan, 1);
        QVERIFY(back->edittime >= before && back->edittime <= NowText());
        QCOMPARE(back->starttime, 0u);
    }

    void orderAndNulls() {
        TempAppDir dir;
        RawSql(dir.enginePath(), dir.dbPath(), kInitial,
               QStringLiteral("insert into connects(orderid, biaoshi) values (2, 'c');"
                              "insert into connects(orderid, biaoshi) values (1, 'b');"
                              "insert into connects(orderid, biaoshi) values (1, 'a2');"
                              "insert into connects(myid) values (100);"));
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(s.fun_ConnectDB(kInitial, &msg));
        const auto all = ReadAll(s);
        QStringList titles;
        for (const auto& r : all)
            titles << r->biaoshi;
        // NULL orderid sorts first; equal orderids in ascending myid.
        QCOMPARE(titles, (QStringList{QString(), QStringLiteral("b"), QStringLiteral("a2"),
                                      QStringLiteral("c")}));
        const auto& nulls = all.front();
        QCOMPARE(nulls->myid, 100);
        QCOMPARE(nulls->orderid, 0);
        QCOMPARE(nulls->duankou, 0);
        QVERIFY(nulls->ip.isEmpty() && nulls->mima.isEmpty() && nulls->edittime.isEmpty());
    }

    void unknownIdIsEmpty() {
        TempAppDir dir;
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(s.fun_ConnectDB(kInitial, &msg));
        s.QueryConnectionById(12345);
        QVERIFY(s.queryRead().isEmpty());
    }

    void deleteAndOrder() {
        TempAppDir dir;
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(s.fun_ConnectDB(kInitial, &msg));
        const auto a = s.InsertConnectionRow(Sample("A"), 1, &msg);
        const auto b = s.InsertConnectionRow(Sample("B"), 2, &msg);
        const auto c = s.InsertConnectionRow(Sample("C"), 3, &msg);
        QVERIFY(a && b && c);
        s.UpdateConnectionOrder(*c, 0);
        s.UpdateConnectionOrder(*a, 1);
        s.UpdateConnectionOrder(*b, 2);
        QVERIFY(s.DeleteConnectionRow(*a, &msg));
        QVERIFY(s.DeleteConnectionRow(4242, &msg)); // no such row: still a success
        QVERIFY(msg.isEmpty());
        const auto all = ReadAll(s);
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0]->biaoshi, QStringLiteral("C"));
        QCOMPARE(all[1]->biaoshi, QStringLiteral("B"));
        // Ids are never reused.
        const auto d = s.InsertConnectionRow(Sample("D"), 9, &msg);
        QVERIFY(*d > *c);
    }

    void failedChangesRollBack() {
        TempAppDir dir;
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(s.fun_ConnectDB(kInitial, &msg));
        const auto keep = s.InsertConnectionRow(Sample("keep"), 1, &msg);
        QVERIFY(keep);
        RawSql(dir.enginePath(), dir.dbPath(), kInitial,
               QStringLiteral("create trigger no_ins before insert on connects begin "
                              "select raise(abort, 'insert refused'); end;"
                              "create trigger no_del before delete on connects begin "
                              "select raise(abort, 'delete refused'); end;"
                              "create trigger no_upd before update on connects begin "
                              "select raise(abort, 'update refused'); end;"));
        QVERIFY(!s.InsertConnectionRow(Sample("new"), 2, &msg));
        QCOMPARE(msg, QStringLiteral("保存信息失败！insert refused"));
        QVERIFY(!s.DeleteConnectionRow(*keep, &msg));
        QCOMPARE(msg, QStringLiteral("保存信息失败！delete refused"));
        s.UpdateConnectionOrder(*keep, 7); // silent
        QVERIFY(!s.connection().inTransaction());
        const auto all = ReadAll(s);
        QCOMPARE(all.size(), size_t(1));
        QCOMPARE(all[0]->orderid, 1);
    }

    void unhandledErrorsPropagate() {
        TempAppDir dir;
        ConnectStore s(dir.path());
        // A closed store: the transaction begin and the select are not handled.
        QString msg;
        QVERIFY_THROWS_EXCEPTION(DbError, s.InsertConnectionRow(Sample("x"), 1, &msg));
        QVERIFY_THROWS_EXCEPTION(DbError, s.QueryAllConnections());
    }

    void nonAsciiPasswordAfterRekey() {
        TempAppDir dir;
        const QString pw = QStringLiteral("密码 pässwörd");
        // Re-key through the engine as the password change does.
        {
            DbConnection c(dir.enginePath());
            c.open(dir.dbPath(), kInitial);
            const QByteArray bytes = KeyBytes(pw);
            QCOMPARE(c.engine().rekey(c.handle(), bytes.constData(), int(bytes.size())), 0);
        }
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(!s.fun_ConnectDB(kInitial, &msg));
        QVERIFY(s.fun_ConnectDB(pw, &msg));
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
