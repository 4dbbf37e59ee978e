#include "appdir.h"
#include "connectstore.h"
#include "engine.h"
#include "provision.h"
#include "tempappdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

class TestStartup : public QObject {
    Q_OBJECT

    // Copies the probe beside the folder under test so the other user can run it.
    QString Probe(const QTemporaryDir& tmp) {
        const QString probe = tmp.path() + QStringLiteral("/probe");
        QFile::remove(probe);
        QFile::copy(QStringLiteral(PROVISION_PROBE), probe);
        QFile::setPermissions(probe, QFileDevice::ExeOther | QFileDevice::ReadOther |
                                         QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        return probe;
    }

private slots:
    void appDir_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("dir");
        QTest::newRow("plain") << "/opt/tools/rdp/velmora"
                               << "/opt/tools/rdp/";
        QTest::newRow("root") << "/velmora"
                              << "/";
        QTest::newRow("blanks") << " /opt/x/velmora\n"
                                << "/opt/x/";
        QTest::newRow("drive root") << "E:\\prog.exe"
                                    << "E:/";
        QTest::newRow("windows") << "D:\\Tools\\RDP\\prog.exe"
                                 << "D:/Tools/RDP/";
        const QString longDir = QLatin1Char('/') + QString(600, u'a') + QLatin1Char('/');
        QTest::newRow("longer than 500") << longDir + "velmora" << longDir;
    }
    void appDir() {
        QFETCH(QString, exe);
        QFETCH(QString, dir);
        QCOMPARE(AppDirOf(exe), dir);
    }

    void freshFolderGetsBothFiles() {
        TempAppDir dir(false);
        ProvisionDataFiles(dir.path());
        QCOMPARE(QFileInfo(dir.dbPath()).size(), 3072);
        QFile embedded(QStringLiteral(":/ResourceFiles_DLL"));
        QVERIFY(embedded.open(QIODevice::ReadOnly));
        QCOMPARE(FileHash(dir.enginePath()),
                 QCryptographicHash::hash(embedded.readAll(), QCryptographicHash::Sha256));
        ConnectStore s(dir.path());
        QString msg;
        QVERIFY(s.fun_ConnectDB(QStringLiteral("480917"), &msg));
    }

    // Presence is the only test: whatever is there stays as it is.
    void existingFilesUntouched() {
        TempAppDir dir(false);
        for (const QString& p : {dir.enginePath(), dir.dbPath()}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly)); // empty files
        }
        ProvisionDataFiles(dir.path());
        QCOMPARE(QFileInfo(dir.enginePath()).size(), 0);
        QCOMPARE(QFileInfo(dir.dbPath()).size(), 0);

        QVERIFY(QFile::remove(dir.dbPath()));
        ProvisionDataFiles(dir.path());
        QCOMPARE(QFileInfo(dir.enginePath()).size(), 0);
        QCOMPARE(QFileInfo(dir.dbPath()).size(), 3072);
    }

    // Permission bits do not stop root, so these run as an unprivileged user
    // in a folder that user cannot write.
    void readOnlyFolder_data() {
        QTest::addColumn<bool>("withEngine");
        QTest::addColumn<bool>("withDb");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("both present") << true << true << 0;
        QTest::newRow("no database") << true << false << 0;
        QTest::newRow("no engine") << false << true << 1;
        QTest::newRow("neither") << false << false << 1;
    }
    void readOnlyFolder() {
        QFETCH(bool, withEngine);
        QFETCH(bool, withDb);
        QFETCH(int, exitCode);
        QTemporaryDir tmp;
        QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
        const QString app = tmp.path() + QStringLiteral("/app/");
        QVERIFY(QDir().mkpath(app));
        ProvisionDataFiles(app);
        if (!withEngine)
            QFile::remove(app + kEngineFileName);
        if (!withDb)
            QFile::remove(app + DBFileName);
        QFile::setPermissions(app, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                       QFileDevice::ExeOther);
        const QByteArray dbBefore = FileHash(app + DBFileName);
        QString out;
        const int rc = RunUnprivileged({Probe(tmp), app}, &out);
        QCOMPARE(rc, exitCode);
        if (exitCode == 1)
            QVERIFY2(out.contains(kEngineFileName), qPrintable(out)); // says what failed
        QCOMPARE(QFileInfo::exists(app + kEngineFileName), withEngine);
        QCOMPARE(QFileInfo::exists(app + DBFileName), withDb);
        QCOMPARE(FileHash(app + DBFileName), dbBefore);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
