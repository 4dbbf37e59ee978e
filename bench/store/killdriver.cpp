// The store under SIGKILL: `killdriver run DIR` changes the store without end
// (add, delete, reorder, password change, a credential set's password
// change), each change logged before and
// after; `killdriver check DIR` tells whether the file is whole and holds the
// rows the log allows. bench/store/killloop.sh kills the first at random
// moments and runs the second after each kill.
#include "connectstore.h"
#include "credentialsets.h"
#include "passwordchange.h"
#include "provision.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kPasswords[] = {QStringLiteral("480917"), QStringLiteral("新密码-480917")};

// Which of the two passwords opens the file; -1 when neither does.
int OpenEither(ConnectStore& store) {
    for (int i = 0; i < 2; ++i) {
        QString msg;
        if (store.fun_ConnectDB(kPasswords[i], &msg))
            return i;
    }
    return -1;
}

int Count(ConnectStore& store) {
    DbQuery q(store.connection());
    q.setSql(QStringLiteral("select count(*) n from connects"));
    q.open();
    return q.fieldInt(QStringLiteral("n"));
}

// The log survives a SIGKILL of this process without a flush: the kernel
// keeps what was written.
void Log(int fd, const QByteArray& line) {
    const QByteArray text = line + '\n';
    if (::write(fd, text.constData(), size_t(text.size())) != text.size())
        qFatal("cannot write the log");
}

std::vector<qint32> Ids(ConnectStore& store) {
    std::vector<qint32> ids;
    store.QueryAllConnections();
    for (DbQuery& q = store.queryRead(); !q.eof(); q.next())
        ids.push_back(store.ReadConnectionRow()->myid);
    store.queryRead().close();
    return ids;
}

int Run(const QString& dir) {
    ConnectStore store(dir);
    int pw = OpenEither(store);
    if (pw < 0)
        return 3;
    const int log = ::open(QFile::encodeName(dir + QStringLiteral("log")).constData(),
                           O_WRONLY | O_APPEND | O_CREAT, 0600);
    // The set's changes have a log of their own: "pending OLD NEW", "done NEW".
    const int setLog = ::open(QFile::encodeName(dir + QStringLiteral("setlog")).constData(),
                              O_WRONLY | O_APPEND | O_CREAT, 0600);
    auto* random = QRandomGenerator::global();
    QString msg;
    CredentialSets sets(store);
    if (sets.all().empty() && !sets.add({0, QStringLiteral("域"), QStringLiteral("CORP\\ops"),
                                         QStringLiteral("set-0"), 0},
                                        &msg))
        qFatal("set: %s", qPrintable(msg));
    for (;;) {
        std::vector<qint32> ids = Ids(store);
        const int n = int(ids.size());
        const CredentialSet set = sets.all().front();
        // Adds twice as often as deletes, so the table grows over the rounds.
        switch (random->bounded(6)) {
        case 5: { // the set's password: every member row with it
            const QString next = QStringLiteral("set-%1").arg(random->bounded(1000000));
            Log(setLog, "pending " + set.password.toUtf8() + ' ' + next.toUtf8());
            if (!sets.change(set.id, set.user, next, &msg))
                qFatal("set change: %s", qPrintable(msg));
            Log(setLog, "done " + next.toUtf8());
            break;
        }
        case 0:
        case 4: { // add, every other one a member of the set
            ConnectInfoRecord r;
            if (random->bounded(2))
                r.credset = set.id;
            r.biaoshi = QStringLiteral("服务器 %1").arg(random->bounded(100000));
            r.ip = QStringLiteral("10.0.0.1");
            r.mima = QString(random->bounded(1, 2000), u'密');
            Log(log,
                QByteArray("pending ") + QByteArray::number(n) + ' ' + QByteArray::number(n + 1));
            if (!store.InsertConnectionRow(r, n + 1, &msg))
                qFatal("insert: %s", qPrintable(msg));
            Log(log, "done " + QByteArray::number(n + 1));
            break;
        }
        case 1: // delete
            if (n == 0)
                break;
            Log(log,
                QByteArray("pending ") + QByteArray::number(n) + ' ' + QByteArray::number(n - 1));
            if (!store.DeleteConnectionRow(ids[random->bounded(n)], &msg))
                qFatal("delete: %s", qPrintable(msg));
            Log(log, "done " + QByteArray::number(n - 1));
            break;
        case 2: { // reorder: every row moves
            std::vector<ConnectStore::TabOrder> orders;
            for (int i = 0; i < n; ++i)
                orders.push_back({ids[i], int(random->bounded(n))});
            Log(log, QByteArray("pending ") + QByteArray::number(n) + ' ' + QByteArray::number(n));
            if (!store.UpdateConnectionOrder(orders))
                qFatal("reorder failed");
            Log(log, "done " + QByteArray::number(n));
            break;
        }
        case 3: { // password change, then the login with the new one
            Log(log, QByteArray("pending ") + QByteArray::number(n) + ' ' + QByteArray::number(n));
            const QString& next = kPasswords[1 - pw];
            const auto r = ChangeDbPassword(dir, kPasswords[pw], next, next);
            if (r != PasswordChangeResult::Changed)
                qFatal("password change: %d", int(r));
            pw = 1 - pw;
            if (!store.fun_ConnectDB(kPasswords[pw], &msg))
                qFatal("login after the change: %s", qPrintable(msg));
            Log(log, "done " + QByteArray::number(n));
            break;
        }
        }
    }
}

// "ok N", or what is wrong; exit code 0 only when whole.
int Check(const QString& dir) {
    ConnectStore store(dir);
    if (OpenEither(store) < 0) {
        std::printf("corrupt: opens with neither password\n");
        return 1;
    }
    DbQuery q(store.connection());
    q.setSql(QStringLiteral("pragma integrity_check"));
    q.open();
    const QString integrity = q.fieldText(0);
    q.close();
    if (integrity != QStringLiteral("ok")) {
        std::printf("corrupt: %s\n", qPrintable(integrity));
        return 1;
    }
    const int count = Count(store);
    QFile f(dir + QStringLiteral("log"));
    QList<QByteArray> last;
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        last = lines.last().split(' ');
    }
    bool expected = last.size() < 2; // nothing logged yet
    for (int i = 1; i < last.size(); ++i)
        expected = expected || last[i].toInt() == count;
    if (!expected) {
        std::printf("corrupt: %d rows, log says %s\n", count, last.join(' ').constData());
        return 1;
    }
    // Every member carries the set's user and password: all old or all new,
    // and the set's password is one its log allows.
    const auto sets = CredentialSets(store).all();
    if (sets.size() == 1) {
        const CredentialSet& set = sets.front();
        q.setSql(QStringLiteral("select count(*) n from connects c join credmembers m on "
                                "m.myid=c.myid where m.setid=:id and (c.yonghu<>:u or c.mima<>:p)"));
        q.bindInt(QStringLiteral("id"), set.id);
        q.bindText(QStringLiteral("u"), set.user);
        q.bindText(QStringLiteral("p"), set.password);
        q.open();
        const int stale = q.fieldInt(QStringLiteral("n"));
        q.close();
        if (stale != 0) {
            std::printf("corrupt: %d of %d members differ from their set\n", stale, set.members);
            return 1;
        }
        QFile sf(dir + QStringLiteral("setlog"));
        if (sf.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> words = sf.readAll().trimmed().split('\n').last().split(' ');
            if (words.size() > 1 && !words.mid(1).contains(set.password.toUtf8())) {
                std::printf("corrupt: set password %s, log says %s\n", qPrintable(set.password),
                            words.join(' ').constData());
                return 1;
            }
        }
        std::printf("ok %d members %d\n", count, set.members);
        return 0;
    }
    std::printf("ok %d\n", count);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[2]) + u'/';
    const QByteArray mode = argv[1];
    if (mode == "init") {
        ProvisionDataFiles(dir);
        return 0;
    }
    if (mode == "run")
        return Run(dir);
    if (mode == "check")
        return Check(dir);
    return 2;
}
