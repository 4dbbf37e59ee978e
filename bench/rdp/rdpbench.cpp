// Measures the FreeRDP client against any RDP server:
//   rdpbench --server HOST --port N --user U --password P [--domain D]
//            [--width W --height H --depth BPP] [--seconds S] [--png FILE]
//            [--expect FILE]
// prints "name: value" lines and exits non-zero when it could not connect.
// Helper modes for run.sh:
//   rdpbench --idle-clients N          memory of N never-connected clients
//   rdpbench --watch PID --expect FILE [--seconds S]
//            polls this display until it shows FILE (another client's
//            window), then reports that process's figures the same way
//   rdpbench --animate                 a small animated window (server side)
#include "freerdpclient.h"
#include "hostprocess.h"
#include "rdpcertificate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Milliseconds since a process started, on the kernel's clock (10 ms steps),
// so our figures and another process's are measured the same way.
double msSinceStart(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 overall
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return (up - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

double cpuSeconds(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

qint64 statusKb(const QString& pid, const char* key) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void print(const char* name, double value) {
    std::printf("%s: %.3f\n", name, value);
    std::fflush(stdout);
}

// Share of pixels within a small tolerance of the expected image.
double matchShare(const QImage& frame, const QImage& expected) {
    if (frame.isNull() || expected.isNull())
        return 0;
    const QImage a = frame.convertToFormat(QImage::Format_RGB32);
    const QImage b = expected.convertToFormat(QImage::Format_RGB32);
    const int w = qMin(a.width(), b.width());
    const int h = qMin(a.height(), b.height());
    qint64 same = 0;
    for (int y = 0; y < h; y += 2) {
        auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < w; x += 2) {
            if (qAbs(qRed(p[x]) - qRed(q[x])) <= 12 && qAbs(qGreen(p[x]) - qGreen(q[x])) <= 12 &&
                qAbs(qBlue(p[x]) - qBlue(q[x])) <= 12)
                ++same;
        }
    }
    return double(same) / (double((w + 1) / 2) * ((h + 1) / 2));
}

constexpr double kVisible = 0.95; // the animated corner may differ

int idleClients(int n) {
    QWidget holder;
    holder.resize(800, 600);
    FreeRdpClient warm(&holder); // first instance pays for class set-up
    holder.show();
    QApplication::processEvents();
    malloc_trim(0);
    const qint64 rssBefore = statusKb(QStringLiteral("self"), "VmRSS:");
    const size_t heapBefore = mallinfo2().uordblks;
    std::vector<FreeRdpClient*> clients;
    for (int i = 0; i < n; ++i) {
        auto* c = new FreeRdpClient(&holder);
        c->setServer(QStringLiteral("127.0.0.1"));
        c->setUserName(QStringLiteral("user"));
        c->setClearTextPassword(QStringLiteral("password"));
        c->setGeometry(0, 0, 800, 600);
        c->show();
        clients.push_back(c);
    }
    QApplication::processEvents();
    const qint64 rssAfter = statusKb(QStringLiteral("self"), "VmRSS:");
    const size_t heapAfter = mallinfo2().uordblks;
    print("idle_clients", n);
    print("idle_clients_heap_kb", double(heapAfter - heapBefore) / 1024.0);
    print("idle_clients_rss_kb", double(rssAfter - rssBefore));
    return 0;
}

int animate() {
    // Frameless, at the top-left corner: a bar sweeping at 30 frames/s.
    auto* w = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    w->setGeometry(0, 0, 160, 120);
    int step = 0;
    struct Painter : QObject {
        QWidget* w;
        int* step;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                QPainter p(w);
                p.fillRect(w->rect(), QColor(20, 20, 20));
                p.fillRect((*step * 8) % 160, 0, 24, 120, QColor(240, 200, 40));
                return true;
            }
            return false;
        }
    } painter;
    painter.w = w;
    painter.step = &step;
    w->installEventFilter(&painter);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, w, [&] {
        ++step;
        w->update();
    });
    tick.start(33);
    w->show();
    std::printf("animating\n");
    std::fflush(stdout);
    return QApplication::exec();
}

int watch(const QString& pid, const QImage& expected, int seconds) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 30000) {
        const QImage shot =
            screen->grabWindow(0, 0, 0, expected.width(), expected.height()).toImage();
        if (matchShare(shot, expected) >= kVisible) {
            print("visible_ms", msSinceStart(pid));
            QThread::sleep(seconds);
            print("cpu_seconds", cpuSeconds(pid));
            print("peak_rss_kb", double(statusKb(pid, "VmHWM:")));
            return 0;
        }
        QThread::msleep(20);
    }
    std::fprintf(stderr, "the display never showed the expected screen\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({
        {"server", "RDP server host", "host"},
        {"port", "RDP port", "port", "3389"},
        {"user", "user name", "user"},
        {"password", "password", "password"},
        {"domain", "domain", "domain"},
        {"width", "desktop width", "px", "1024"},
        {"height", "desktop height", "px", "768"},
        {"depth", "colour depth", "bpp", "32"},
        {"seconds", "seconds to measure after the desktop is visible", "s", "5"},
        {"png", "save the last frame", "file"},
        {"expect", "the server's screen as PNG: visible means the frame shows it", "file"},
        {"idle-clients", "memory of N never-connected clients", "n"},
        {"watch", "report another process's figures from this display", "pid"},
        {"animate", "show a small animated window"},
    });
    cli.addHelpOption();
    cli.process(app);

    if (cli.isSet("idle-clients"))
        return idleClients(cli.value("idle-clients").toInt());
    if (cli.isSet("animate"))
        return animate();
    const QImage expected = cli.isSet("expect") ? QImage(cli.value("expect")) : QImage();
    if (cli.isSet("watch"))
        return watch(cli.value("watch"), expected, cli.value("seconds").toInt());

    if (!cli.isSet("server") || !cli.isSet("user")) {
        std::fprintf(stderr, "--server and --user are required\n");
        return 2;
    }
    hostprocess::SetProgram(QStringLiteral(VELMORA_RDPHOST));
    // Headless: trust the certificate for this run only, like /cert:ignore.
    SetRdpCertificatePrompt([](RdpClient*, const RdpCertificateInfo&,
                               std::function<void(RdpCertificateAnswer)> answer) -> QWidget* {
        answer(RdpCertificateAnswer::AcceptOnce);
        return nullptr;
    });

    FreeRdpClient client;
    client.setServer(cli.value("server"));
    client.setRDPPort(cli.value("port").toInt());
    client.setUserName(cli.value("user"));
    client.setClearTextPassword(cli.value("password"));
    client.setDomain(cli.value("domain"));
    client.setDesktopWidth(cli.value("width").toInt());
    client.setDesktopHeight(cli.value("height").toInt());
    client.setColorDepth(cli.value("depth").toInt());
    client.resize(client.settings().DesktopWidth, client.settings().DesktopHeight);
    client.show();

    const int seconds = cli.value("seconds").toInt();
    const QString self = QStringLiteral("self");
    bool connected = false;
    bool firstFrame = false;
    bool visible = false;
    int frames = 0;
    int exitCode = 0;
    QRegion painted;
    QTimer measure; // runs for the given seconds once the desktop is visible
    measure.setSingleShot(true);

    QObject::connect(&client, &RdpClient::OnConnected, &app, [&] {
        connected = true;
        print("connected_ms", msSinceStart(self));
    });
    QObject::connect(&client, &FreeRdpClient::frameUpdated, &app, [&](const QRect& r) {
        ++frames;
        if (!firstFrame) {
            firstFrame = true;
            print("first_frame_ms", msSinceStart(self));
        }
        if (visible)
            return;
        painted += r;
        const QSize size = client.frame().size();
        // Without a reference picture: most of the desktop painted by the server.
        qint64 area = 0;
        for (const QRect& p : painted)
            area += qint64(p.width()) * p.height();
        const bool done = expected.isNull()
                              ? area >= qint64(size.width()) * size.height() * kVisible
                              : matchShare(client.frame(), expected) >= kVisible;
        if (done) {
            visible = true;
            print("visible_ms", msSinceStart(self));
            frames = 0;
            measure.start(seconds * 1000);
        }
    });
    QObject::connect(&client, &RdpClient::OnDisconnected, &app, [&](RdpClient*, int reason) {
        std::fprintf(stderr, "disconnected, reason %d\n", reason);
        exitCode = connected ? 3 : 1;
        app.exit(exitCode);
    });
    QObject::connect(&measure, &QTimer::timeout, &app, [&] {
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        print("cpu_seconds", double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                                 double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6);
        print("peak_rss_kb", double(use.ru_maxrss));
        print("frames_per_second", double(frames) / qMax(1, seconds));
        if (cli.isSet("png") && !client.frame().save(cli.value("png")))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(cli.value("png")));
        app.exit(0);
    });
    QTimer::singleShot(30000, &app, [&] {
        if (!visible) {
            std::fprintf(stderr, connected ? "desktop never became visible\n"
                                           : "no connection within 30 s\n");
            app.exit(connected ? 3 : 1);
        }
    });

    print("connect_call_ms", msSinceStart(self));
    try {
        client.Connect();
    } catch (const RdpError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    const int rc = app.exec();
    client.Disconnect();
    return rc;
}
