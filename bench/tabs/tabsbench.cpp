// Loading stored connections into tabs after login, with the program's own
// client factory: time and memory per tab.
//
//   tabsbench N     prints one "name: value" line per figure
#include "connectstore.h"
#include "pacing.h"
#include "pagecontrol.h"
#include "provision.h"
#include "tform1.h"

#include <ctime>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
long long HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

long long RssBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

long long PeakRssBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<long long>(u.ru_maxrss) * 1024;
}

void Print(const char* name, double value, const char* format = "%.2f") {
    std::printf("%s: ", name);
    std::printf(format, value);
    std::printf("\n");
}

// This process's CPU time: on a shared machine the wall clock also counts
// other programs' turns.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QStringList RawSql(const QString& appDir, const QString& sql) {
    ConnectStore store(appDir);
    QString msg;
    if (!store.fun_ConnectDB(QStringLiteral("480917"), &msg))
        qFatal("open failed: %s", qPrintable(msg));
    DbQuery q(store.connection());
    q.setSql(sql);
    QStringList out;
    for (q.open(); !q.eof(); q.next())
        out << q.fieldText(0);
    return out;
}

void StoreRows(const QString& appDir, int n) {
    ConnectStore store(appDir);
    QString msg;
    if (!store.fun_ConnectDB(QStringLiteral("480917"), &msg))
        qFatal("open failed: %s", qPrintable(msg));
    const QByteArray sql =
        QStringLiteral(
            "insert into connects(orderid,biaoshi,ip,duankou,yonghu,mima,changdu,kuandu,yanse,"
            "isconsole,ys_cipan,ys_dayinji,ys_chuankou,ys_zhinengka,edittime) "
            "with recursive n(i) as (select 0 union all select i+1 from n where i+1 < %1) "
            "select i + 1, '服务器 ' || i, '10.' || (i/65536) || '.' || ((i/256)%256) || '.' || "
            "(i%256),"
            " 3389, 'administrator', 'secret', 1024, 768, 16, 0, 1, 0, 0, 0,"
            " '2014-02-01 10:00:00' from n")
            .arg(n)
            .toUtf8();
    store.connection().execSql(sql.constData());
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const QString appDir = dir.path() + u'/';
    ProvisionDataFiles(appDir);
    StoreRows(appDir, n);

    TForm1 form(appDir);
    form.show();
    QApplication::processEvents();

    // How much of the load is the event processing (mostly painting the
    // window with the new tab active). The hook sees every yield; like the
    // window's own, it processes events at most every 20 ms.
    qint64 eventsNs = 0;
    QElapsedTimer sinceEvents;
    Pacing::SetHooks(
        [&eventsNs, &sinceEvents] {
            if (sinceEvents.isValid() && sinceEvents.elapsed() < 20)
                return;
            QElapsedTimer e;
            e.start();
            QCoreApplication::processEvents();
            eventsNs += e.nsecsElapsed();
            sinceEvents.start();
        },
        {});

    const long long heap0 = HeapBytes();
    const long long rss0 = RssBytes();
    QElapsedTimer t;
    t.start();
    QString msg;
    if (!form.store().fun_ConnectDB(QStringLiteral("480917"), &msg))
        qFatal("login failed: %s", qPrintable(msg));
    const double keyMs = t.nsecsElapsed() / 1e6;
    t.restart();
    // The rest of the login flow, then the first paint of the result.
    form.LoadAllConnections();
    form.RzPageControl1->setActivePageIndex(0);
    form.SetCommandButtonsVisible(true);
    QApplication::processEvents();
    const double loadMs = t.nsecsElapsed() / 1e6;
    Pacing::SetHooks({}, {});
    const long long heap1 = HeapBytes();
    const long long rss1 = RssBytes();
    if (form.RzPageControl1->PageCount() != n)
        qFatal("%d tabs instead of %d", form.RzPageControl1->PageCount(), n);

    // What closing the window does, in two parts: the tab order (every row
    // moved by one place, so every row is written) in one transaction, then
    // every tab and record freed.
    t.restart();
    form.SaveTabOrder();
    const double saveMs = t.nsecsElapsed() / 1e6;
    // Rows were stored in tab order with ids 1, 2, 3, ...
    const QStringList moved =
        RawSql(appDir, QStringLiteral("select count(*) from connects where orderid = myid - 1"));
    if (moved.value(0).toInt() != n)
        qFatal("tab order not stored: %s of %d rows", qPrintable(moved.value(0)), n);
    // The reference: a transaction (a flush) per row, as before, over a
    // sample of rows; the figure is the whole order at that rate.
    const int sample = qMin(n, 200);
    t.restart();
    for (int i = 0; i < sample; ++i)
        form.store().UpdateConnectionOrder(form.TabRecord(form.RzPageControl1->Pages(i))->myid,
                                           i + 1);
    const double perRowMs = t.nsecsElapsed() / 1e6 / sample;
    t.restart();
    const double cpu0 = CpuMs();
    form.ClearAllConnections();
    const double clearMs = t.nsecsElapsed() / 1e6;
    const double clearCpuMs = CpuMs() - cpu0;

    Print("tabs", n, "%.0f");
    Print("key_derivation_ms", keyMs);
    Print("load_after_key_ms", loadMs);
    Print("load_us_per_tab", loadMs * 1000.0 / n);
    Print("events_us_per_tab", eventsNs / 1000.0 / n);
    Print("heap_bytes_per_tab", double(heap1 - heap0) / n, "%.0f");
    Print("rss_bytes_per_tab", double(rss1 - rss0) / n, "%.0f");
    Print("peak_rss_mb", PeakRssBytes() / 1048576.0);
    Print("save_order_ms", saveMs);
    Print("save_order_per_row_transactions_ms", perRowMs * n);
    Print("clear_ms", clearMs);
    Print("clear_cpu_ms", clearCpuMs);
    return 0;
}
