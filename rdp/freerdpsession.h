#pragma once

#include "rdpcertificate.h"
#include "rdpclient.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class QPainter;
class QTimer;
struct FreeRdpCore;

// Why a session ended, as the disconnected event reports it. The values follow
// the remote desktop control's reason codes where one fits.
namespace RdpReason {
constexpr int Local = 1;                  // Disconnect() or the client went away
constexpr int ByServer = 3;               // the server logged the session off or ended it
constexpr int ProtocolError = 4;          // anything else
constexpr int DnsFailed = 260;            // the host name did not resolve
constexpr int ConnectFailed = 516;        // no connection to the port
constexpr int LogonFailed = 2055;         // wrong user name or password
constexpr int ConnectionLost = 2308;      // the connection broke
constexpr int SecurityFailed = 2820;      // no security layer both sides accept
constexpr int CertificateRejected = 4360; // the server certificate was not trusted
} // namespace RdpReason

// Initialises FreeRDP's process-wide parts once (channel table, codec routines).
void InitFreeRdpOnce();

// One remote desktop session at a time: a FreeRDP context and a worker thread
// that connects and runs the event loop, both made by start() and gone when
// ended() is reported. Lives on the UI thread; what the worker reports arrives
// as queued calls. The framebuffer copy is only read under its lock.
class FreeRdpSession : public QObject {
    Q_OBJECT
public:
    explicit FreeRdpSession(RdpClient* client);
    ~FreeRdpSession() override; // ends the session; never waits long

    // Creates the context and starts the worker. Throws RdpError on bad settings.
    void start(const RdpSettings& s);
    // Asks the worker to end; returns at once. ended() follows, within a
    // couple of seconds even if FreeRDP is stuck in a blocking read.
    void stop();
    // Ends the session now, without ended(): aborts and joins, or leaves a
    // worker stuck in FreeRDP to finish on its own.
    void shutdown();
    bool running() const { return core_ != nullptr; }

    // Input from the UI thread, handed to the worker.
    void sendKey(quint32 scancode, bool down);
    void sendMouse(quint16 flags, int x, int y);
    void sendFocusIn(quint16 lockStates);

    // Paints part of the framebuffer copy at its own place; false when none.
    bool paint(QPainter& p, const QRect& area);
    QImage snapshot() const;
    QSize desktopSize() const;

    // Worker to UI thread, used by the core.
    void reportConnected(FreeRdpCore* core);
    void reportEnded(FreeRdpCore* core, int reason);
    void reportFrame(FreeRdpCore* core);
    void reportResized(FreeRdpCore* core);
    void showPrompt(FreeRdpCore* core, const RdpCertificateInfo& info);

signals:
    void connected();
    void ended(int reason);
    void frameChanged(const QRect& r);
    void resized(const QSize& s);

private:
    void release(bool wait);

    RdpClient* client_;
    std::shared_ptr<FreeRdpCore> core_;
    QPointer<QWidget> promptWindow_;
    QTimer* stopTimer_ = nullptr;
};
