// The session host's own setup: FreeRDP's config folder made private, and the
// confinement that keeps a compromised host away from the store.
#include "configfolder.h"
#include "confine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sched.h>
#include <stdlib.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

void writeFile(const QString& path, mode_t mode) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Runs f in a forked child and returns its exit status (its own checks as
// bits), so confining it never touches the test process.
template <class F> int inChild(F f) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(f());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool opens(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

} // namespace

class TestHostSetup : public QObject {
    Q_OBJECT
private slots:
    void folderFromEnvironment() {
        const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
        const QByteArray home = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", "/x/config");
        QCOMPARE(FreeRdpConfigFolder(), std::string("/x/config/freerdp"));
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", "/home/someone");
        QCOMPARE(FreeRdpConfigFolder(), std::string("/home/someone/.config/freerdp"));
        qputenv("XDG_CONFIG_HOME", xdg);
        qputenv("HOME", home);
    }

    // Made private whatever the umask; what exists is tightened, links are
    // not followed, an existing folder keeps its mode.
    void folderIsPrivate_data() {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
    }

    void folderIsPrivate() {
        QFETCH(int, mask);
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("new/config"));
        const QString folder = base + QStringLiteral("/freerdp");
        const mode_t old = ::umask(mode_t(mask));
        const std::string why = PrepareFreeRdpConfigFolder(QFile::encodeName(folder).toStdString());
        ::umask(old);
        QVERIFY2(why.empty(), why.c_str());
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(base), mode_t(0700)); // parents we made, too

        writeFile(folder + QStringLiteral("/known_hosts2"), 0644);
        QVERIFY(QDir(folder).mkdir(QStringLiteral("server")));
        writeFile(folder + QStringLiteral("/server/host_3389.pem"), 0666);
        const QString outside = dir.filePath(QStringLiteral("outside"));
        writeFile(outside, 0644);
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/known_hosts")));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);

        QVERIFY(PrepareFreeRdpConfigFolder(QFile::encodeName(folder).toStdString()).empty());
        QCOMPARE(modeOf(folder + QStringLiteral("/known_hosts2")), mode_t(0600));
        QCOMPARE(modeOf(folder + QStringLiteral("/server/host_3389.pem")), mode_t(0600));
        QCOMPARE(modeOf(outside), mode_t(0644));
        QCOMPARE(modeOf(folder), mode_t(0755));
    }

    // A folder that cannot be made is a reason, not a silent failure later.
    void folderFailureIsReported() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a-file"));
        writeFile(file, 0600);
        const std::string why =
            PrepareFreeRdpConfigFolder(QFile::encodeName(file + "/freerdp").toStdString());
        QVERIFY(!why.empty());
        QVERIFY2(why.find("a-file") != std::string::npos, why.c_str());
        QVERIFY(!PrepareFreeRdpConfigFolder("relative/freerdp").empty());
    }

    // A confined child cannot reach the application folder (the store beside
    // the program), but reads the system and uses FreeRDP's config folder.
    void confinedChildKeepsOutOfTheStore() {
        if (LandlockAbi() == 0)
            QSKIP("The kernel has no Landlock: the host runs unconfined here");
        QTemporaryDir app;
        QTemporaryDir config;
        const QString store = app.filePath(QStringLiteral("rdp.db"));
        writeFile(store, 0600);
        const std::string configPath = QFile::encodeName(config.path()).toStdString();
        const int failed = inChild([&] {
            std::string why;
            Confinement box;
            box.readWrite = {configPath};
            if (!ConfineProcess(box, &why))
                return 1;
            int bits = 0;
            if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1)
                bits |= 2;
            if (opens(store, O_RDONLY) || opens(store, O_WRONLY))
                bits |= 4;
            if (opens(app.filePath(QStringLiteral("new")), O_WRONLY | O_CREAT) ||
                opens(app.path(), O_RDONLY | O_DIRECTORY))
                bits |= 8;
            if (!opens(QStringLiteral("/usr/bin/env"), O_RDONLY) ||
                !opens(QStringLiteral("/etc/passwd"), O_RDONLY))
                bits |= 16;
            if (!opens(config.filePath(QStringLiteral("known_hosts2")), O_RDWR | O_CREAT) ||
                !opens(QStringLiteral("/dev/null"), O_WRONLY) ||
                !opens(QStringLiteral("/dev/urandom"), O_RDONLY))
                bits |= 32;
            if (opens(QStringLiteral("/usr/velmora-should-not-exist"), O_WRONLY | O_CREAT))
                bits |= 64;
            return bits;
        });
        QCOMPARE(failed, 0);
        QVERIFY(QFile::exists(config.filePath(QStringLiteral("known_hosts2"))));
        QVERIFY(!QFile::exists(app.filePath(QStringLiteral("new"))));
    }

    // The system call filter alone, in a child: each denial fails with its
    // error, and what a session needs (threads, its own signals, IP sockets)
    // still works. The child returns the first check that failed.
    void filterDenies() {
        const int failed = inChild([] {
            std::string why;
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !SyscallFilter(&why))
                return 1;
            auto denied = [](long rc, int err) { return rc == -1 && errno == err; };
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            const char c = '#';
            const bool checks[] = {
                master >= 0 && denied(::ioctl(master, TIOCSTI, &c), EPERM),
                denied(::kill(getppid(), 0), EPERM),
                denied(::kill(-1, 0), EPERM),
                ::kill(getpid(), 0) == 0,
                denied(::chmod("/tmp", 01777), EPERM),
                denied(::unshare(CLONE_NEWNS), EPERM),
                denied(::mount("none", "/mnt", "tmpfs", 0, nullptr), EPERM),
                denied(::socket(AF_PACKET, SOCK_RAW, 0), EAFNOSUPPORT),
                denied(::syscall(SYS_keyctl, 0, 0, 0, 0, 0), EPERM),
                ::close(::socket(AF_INET, SOCK_STREAM, 0)) == 0,
                [] {
                    bool ran = false;
                    std::thread([&ran] { ran = true; }).join();
                    return ran;
                }(),
            };
            for (size_t i = 0; i < sizeof checks; ++i)
                if (!checks[i])
                    return int(i) + 2;
            return 0;
        });
        QCOMPARE(failed, 0);
    }

    // Without Landlock, or with it, no-new-privileges always holds.
    void noNewPrivileges() {
        const int failed = inChild([] {
            std::string why;
            if (!ConfineProcess(Confinement(), &why))
                return 1;
            return prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? 0 : 2;
        });
        QCOMPARE(failed, 0);
    }
};

QTEST_GUILESS_MAIN(TestHostSetup)
#include "tst_hostsetup.moc"
