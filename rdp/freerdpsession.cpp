/*
 * Runs one RDP connection on its own worker thread and hands its results to the UI thread.
 * FreeRdpSession builds the FreeRDP instance from the settings and starts a worker that shares a
 * FreeRdpCore with it. The worker connects, serves FreeRDP's event loop, copies painted regions
 * into a QImage under frameLock, and posts connected, frame, resize, certificate and ended reports
 * back through toUi, which stops posting once the session lets go. Input flows the other way
 * through a locked queue and an event the worker waits on. Stopping aborts the core, then joins
 * the worker or detaches it to finish and free the instance alone.
 */
#include "freerdpsession.h"
#include "freerdpredirect.h"
#include "freerdpwait.h"

#include <QPainter>
#include <QTimer>

#include <freerdp/addin.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/error.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/input.h>
#include <freerdp/primitives.h>
#include <winpr/handle.h>
#include <winpr/synch.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

// Everything the worker thread touches. Shared by the session and the worker,
// so a worker stuck in a blocking FreeRDP call can be left to finish on its
// own after its session is gone.
struct FreeRdpCore : std::enable_shared_from_this<FreeRdpCore> {
    // Key: scancode in a, pressed (1) or released (0) in b. Mouse: flags in a, clamped x and y in
    // b and c. FocusIn: lock states in a.
    struct Input {
        enum Kind { Key, Mouse, FocusIn } kind;
        quint32 a;
        quint16 b;
        quint16 c;
    };
    // One certificate question between the worker and the UI thread.
    struct Prompt {
        std::mutex lock;
        std::condition_variable cv;
        // Once done or aborted is set, give() no longer changes the answer, so a late click after
        // an abort cannot replace the Reject default.
        bool done = false;
        bool aborted = false;
        RdpCertificateAnswer answer = RdpCertificateAnswer::Reject;
        void give(RdpCertificateAnswer a);
        void abort();
    };

    ~FreeRdpCore();

    // UI thread.
    void abort();
    void post(Input in);
    // Worker thread.
    void run();
    bool serve();
    int endReason(bool up, bool lost) const;
    void drainInput();
    void workerFrameChanged(const QRect& r, const uchar* data, int stride);
    void workerResized(int width, int height, const uchar* data, int stride);
    DWORD workerVerifyCertificate(const RdpCertificateInfo& info);
    // Runs f on the UI thread with the session, unless the session is gone.
    template <class F> void toUi(F f);

    // Held while queuing in toUi, so release() cannot clear owner between the check and the post.
    std::mutex ownerLock;
    FreeRdpSession* owner = nullptr; // null once the session let go

    // Serializes abort() against the worker clearing instance at the end of run(), so
    // freerdp_abort_connect never sees a freed instance.
    std::mutex instanceLock;
    freerdp* instance = nullptr; // the worker frees it when it ends
    HANDLE stopEvent = nullptr;
    HANDLE inputEvent = nullptr;
    std::thread worker;
    // Set from the UI thread, read by the worker between waits; it also makes endReason report
    // Local whatever else went wrong.
    std::atomic<bool> stopping{false};
    std::atomic<bool> certRejected{false};
    std::mutex doneLock;
    std::condition_variable doneCv;
    // Set only after the instance is freed; release() waits on it to choose between join and
    // detach.
    bool done = false;

    std::mutex inputLock;
    std::deque<Input> input;

    std::mutex frameLock;
    // The UI's copy of the GDI buffer, written by the worker and read by paint, snapshot and
    // desktopSize, all under frameLock.
    QImage frame;
    QRect dirty;
    // Keeps at most one reportFrame queued, so a burst of paints costs one UI call.
    bool updatePosted = false;

    std::mutex promptLock;
    std::shared_ptr<Prompt> prompt;
};

namespace {

// FreeRDP allocates this with calloc: plain data plus the way back to us.
struct VelmoraContext {
    // base comes first: FreeRDP allocates ContextSize bytes and passes them as an rdpContext, and
    // coreOf casts that pointer back.
    rdpContext base;
    FreeRdpCore* core;
};

FreeRdpCore* coreOf(rdpContext* context) { return reinterpret_cast<VelmoraContext*>(context)->core; }

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Runs on the worker before the transport connects: loads the channels the
// settings ask for (and no others). Undone by freerdp_context_free.
BOOL onPreConnect(freerdp* instance)
{
    return freerdp_client_load_addins(instance->context->channels, instance->context->settings);
}

// Runs on the worker once the connection is up: the software GDI with 32-bit
// pixels, and our paint hooks. Undone in onPostDisconnect.
BOOL onBeginPaint(rdpContext* context)
{
    // Empties the invalid region before each paint batch, so onEndPaint sees only what this batch
    // drew.
    context->gdi->primary->hdc->hwnd->invalid->null = TRUE;
    return TRUE;
}

BOOL onEndPaint(rdpContext* context)
{
    rdpGdi* gdi = context->gdi;
    HGDI_RGN invalid = gdi->primary->hdc->hwnd->invalid;
    if (invalid->null)
        return TRUE;
    // Passes the whole primary buffer with the invalid rectangle; workerFrameChanged clips it to
    // the frame.
    coreOf(context)->workerFrameChanged(QRect(invalid->x, invalid->y, invalid->w, invalid->h),
                                           gdi->primary_buffer, int(gdi->stride));
    gdi->primary->hdc->hwnd->ninvalid = 0;
    return TRUE;
}

BOOL onDesktopResize(rdpContext* context)
{
    rdpGdi* gdi = context->gdi;
    rdpSettings* settings = context->settings;
    // On failure FALSE goes back to FreeRDP and the frame keeps its old size.
    if (!gdi_resize(gdi, freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth),
                    freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight)))
        return FALSE;
    coreOf(context)->workerResized(int(gdi->width), int(gdi->height), gdi->primary_buffer,
                                      int(gdi->stride));
    return TRUE;
}

BOOL onPostConnect(freerdp* instance)
{
    // Four bytes per pixel, the size every row copy into the RGB32 frame assumes.
    if (!gdi_init(instance, PIXEL_FORMAT_BGRX32))
        return FALSE;
    // Hooks are installed only after gdi_init, since each reaches into context->gdi.
    instance->update->BeginPaint = onBeginPaint;
    instance->update->EndPaint = onEndPaint;
    instance->update->DesktopResize = onDesktopResize;
    rdpGdi* gdi = instance->context->gdi;
    // Gives the UI a frame of the negotiated size before any paint.
    coreOf(instance->context)
        ->workerResized(int(gdi->width), int(gdi->height), gdi->primary_buffer, int(gdi->stride));
    return TRUE;
}

// Runs on the worker from freerdp_disconnect: frees what onPostConnect made.
void onPostDisconnect(freerdp* instance)
{
    // gdi is set only by gdi_init, so a connect that never got that far leaves nothing to free.
    if (instance->context->gdi)
        gdi_free(instance);
}

// Runs on the worker during the TLS handshake when the certificate is not in
// the known-hosts store. 1 = trust and store, 2 = trust this time, 0 = reject.
DWORD onVerifyCertificate(freerdp* instance, const char* host, UINT16 port,
                          const char* commonName, const char* subject, const char* issuer,
                          const char* fingerprint, DWORD)
{
    // Null strings become empty QStrings; the call blocks this worker until the UI answers or the
    // session aborts.
    RdpCertificateInfo info;
    info.host = text(host);
    info.port = port;
    info.commonName = text(commonName);
    info.subject = text(subject);
    info.issuer = text(issuer);
    info.fingerprint = text(fingerprint);
    return coreOf(instance->context)->workerVerifyCertificate(info);
}

DWORD onVerifyChangedCertificate(freerdp* instance, const char* host, UINT16 port,
                                 const char* commonName, const char* subject, const char* issuer,
                                 const char* fingerprint, const char* oldSubject,
                                 const char* oldIssuer, const char* oldFingerprint, DWORD)
{
    RdpCertificateInfo info;
    info.host = text(host);
    info.port = port;
    info.commonName = text(commonName);
    info.subject = text(subject);
    info.issuer = text(issuer);
    info.fingerprint = text(fingerprint);
    info.changed = true;
    info.oldSubject = text(oldSubject);
    info.oldIssuer = text(oldIssuer);
    info.oldFingerprint = text(oldFingerprint);
    return coreOf(instance->context)->workerVerifyCertificate(info);
}

// Never ask on a terminal: the stored credentials are all there is.
BOOL onAuthenticate(freerdp*, char**, char**, char**) { return TRUE; }

} // namespace

// call_once makes this cheap to call before every start; the first caller does the registration
// and codec choice.
void InitFreeRdpOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Channels are built into libfreerdp-client; tell the loader where.
        freerdp_register_addin_provider(freerdp_channels_load_static_addin_entry, 0);
        // Picks the SIMD codec routines once, not on the first frame, and
        // without FreeRDP's autodetect benchmark (0.3-1.3 s of CPU measured
        // here); there is no GPU path in this build to choose anyway.
        primitives_set_hints(PRIMITIVES_ONLY_CPU);
        primitives_get();
    });
}

namespace {

class SettingsWriter {
public:
    explicit SettingsWriter(rdpSettings* s) : s_(s) {}
    void str(size_t id, const QString& v)
    {
        // The temporary from toUtf8() lives to the end of the full expression, which covers the
        // call.
        if (!freerdp_settings_set_string(s_, id, v.toUtf8().constData()))
            fail(id);
    }
    void u32(size_t id, quint32 v)
    {
        if (!freerdp_settings_set_uint32(s_, id, v))
            fail(id);
    }
    void flag(size_t id, bool v)
    {
        if (!freerdp_settings_set_bool(s_, id, v ? TRUE : FALSE))
            fail(id);
    }

private:
    [[noreturn]] static void fail(size_t id)
    {
        throw RdpError(QStringLiteral("Cannot apply connection setting %1").arg(id));
    }
    rdpSettings* s_;
};

void applySettings(rdpSettings* settings, const RdpSettings& s)
{
    // Everything is checked before anything is written: a 100 x 768 desktop throws with both
    // numbers in the message.
    if (s.Server.isEmpty())
        throw RdpError(QStringLiteral("No server address"));
    if (s.RDPPort < 1 || s.RDPPort > 65535)
        throw RdpError(QStringLiteral("Invalid port %1").arg(s.RDPPort));
    if (s.DesktopWidth < 200 || s.DesktopWidth > 8192 || s.DesktopHeight < 200 ||
        s.DesktopHeight > 8192)
        throw RdpError(QStringLiteral("Invalid desktop size %1 x %2")
                           .arg(s.DesktopWidth)
                           .arg(s.DesktopHeight));
    if (s.ColorDepth != 8 && s.ColorDepth != 15 && s.ColorDepth != 16 && s.ColorDepth != 24 &&
        s.ColorDepth != 32)
        throw RdpError(QStringLiteral("Invalid colour depth %1").arg(s.ColorDepth));

    SettingsWriter w(settings);
    w.str(FreeRDP_ServerHostname, s.Server);
    w.u32(FreeRDP_ServerPort, quint32(s.RDPPort));
    w.str(FreeRDP_Username, s.UserName);
    w.str(FreeRDP_Password, s.ClearTextPassword);
    // An empty domain is left unset rather than written as an empty string.
    if (!s.Domain.isEmpty())
        w.str(FreeRDP_Domain, s.Domain);
    w.u32(FreeRDP_DesktopWidth, quint32(s.DesktopWidth));
    w.u32(FreeRDP_DesktopHeight, quint32(s.DesktopHeight));
    w.u32(FreeRDP_ColorDepth, quint32(s.ColorDepth));
    w.flag(FreeRDP_ConsoleSession, s.ConnectToServerConsole != 0);

    // Whatever the server offers: NLA, TLS or standard RDP security.
    w.flag(FreeRDP_NlaSecurity, true);
    w.flag(FreeRDP_TlsSecurity, true);
    w.flag(FreeRDP_RdpSecurity, true);
    w.flag(FreeRDP_NegotiateSecurityLayer, true);
    // Certificates go through our prompt and FreeRDP's known-hosts store.
    w.flag(FreeRDP_IgnoreCertificate, false);
    w.flag(FreeRDP_AutoAcceptCertificate, false);

    if (s.keepAliveInterval > 0) {
        // Milliseconds to whole seconds, at least one: 2500 ms gives 2, 300 ms gives 1, used for
        // both the first probe delay and the interval.
        const quint32 seconds = qMax(1, s.keepAliveInterval / 1000);
        w.flag(FreeRDP_TcpKeepAlive, true);
        w.u32(FreeRDP_TcpKeepAliveDelay, seconds);
        w.u32(FreeRDP_TcpKeepAliveInterval, seconds);
    } else {
        w.flag(FreeRDP_TcpKeepAlive, false);
    }

    w.flag(FreeRDP_SoftwareGdi, true);
    w.flag(FreeRDP_AutoReconnectionEnabled, false);
    // Only the channels a session uses: each costs connect time. The
    // clipboard stays off entirely (a half-working one breaks some servers);
    // no graphics pipeline, so no H.264 and no dynamic channels.
    w.flag(FreeRDP_RedirectClipboard, false);
    w.flag(FreeRDP_AudioPlayback, false);
    w.flag(FreeRDP_AudioCapture, false);
    w.flag(FreeRDP_SupportGraphicsPipeline, false);
    w.flag(FreeRDP_SupportDisplayControl, false);
    w.flag(FreeRDP_SupportDynamicChannels, false);
    // FreeRDP loads the device and sound channels for these whether or not
    // anything is redirected; none of them is needed for a desktop session.
    w.flag(FreeRDP_SupportHeartbeatPdu, false);
    w.flag(FreeRDP_SupportMultitransport, false);
    w.flag(FreeRDP_NetworkAutoDetect, false);

    // Last, and it can throw too; start() frees the instance on any exception from applySettings.
    ApplyRedirection(settings, s);
}

} // namespace


// notify_all runs even when the answer is ignored, so a waiting worker always rechecks its
// condition.
void FreeRdpCore::Prompt::give(RdpCertificateAnswer a)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!done && !aborted) {
        done = true;
        answer = a;
    }
    cv.notify_all();
}

void FreeRdpCore::Prompt::abort()
{
    std::lock_guard<std::mutex> guard(lock);
    aborted = true;
    cv.notify_all();
}

// Can run on the detached worker when it drops the last reference after the session is gone.
FreeRdpCore::~FreeRdpCore()
{
    if (stopEvent)
        CloseHandle(stopEvent);
    if (inputEvent)
        CloseHandle(inputEvent);
}

// The lambda keeps the core alive through shared_from_this and uses owner as the Qt context, so
// the queued call is dropped if that session object is destroyed first.
template <class F> void FreeRdpCore::toUi(F f)
{
    std::lock_guard<std::mutex> guard(ownerLock);
    if (!owner)
        return;
    QMetaObject::invokeMethod(
        owner, [self = shared_from_this(), owner = owner, f] { f(owner, self.get()); },
        Qt::QueuedConnection);
}

// stopping is set before any wake so the worker sees it; freerdp_abort_connect breaks FreeRDP's
// own waits, the stop event breaks serve's wait, and the prompt abort frees a worker blocked on a
// certificate. release() calls this again after stop(), which does no harm.
void FreeRdpCore::abort()
{
    stopping = true;
    {
        std::lock_guard<std::mutex> guard(instanceLock);
        if (instance)
            freerdp_abort_connect(instance);
    }
    SetEvent(stopEvent);
    std::lock_guard<std::mutex> guard(promptLock);
    if (prompt)
        prompt->abort();
}

// The connected session until it stops (true) or is lost (false).
bool FreeRdpCore::serve()
{
    rdpContext* context = instance->context;
    // Queued before the loop starts, so it reaches the UI ahead of every frame the loop produces.
    toUi([](FreeRdpSession* s, FreeRdpCore* c) { s->reportConnected(c); });
    // Some servers (FreeRDP's shadow server among them) send the screen
    // only when it changes; ask for all of it once.
    rdpSettings* settings = context->settings;
    // RECTANGLE_16 is left, top, right, bottom, so the desktop width and height are the right and
    // bottom edges.
    const RECTANGLE_16 all = {
        0, 0, UINT16(freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth)),
        UINT16(freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight))};
    if (freerdp_settings_get_bool(settings, FreeRDP_RefreshRect))
        context->update->RefreshRect(context, 1, &all);

    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    while (!stopping) {
        // Two slots stay free for the stop and input events; zero handles is treated as a lost
        // session.
        DWORD count = freerdp_get_event_handles(context, handles, MAXIMUM_WAIT_OBJECTS - 2);
        if (count == 0)
            return false;
        handles[count++] = stopEvent;
        handles[count++] = inputEvent;
        // The stop event is manual-reset, so once set every later wait returns at once and
        // stopping is checked next.
        if (WaitForMultipleObjects(count, handles, FALSE, INFINITE) == WAIT_FAILED)
            return false;
        if (stopping)
            break;
        // Input is sent on every wake, whichever handle fired, before FreeRDP handles its own
        // events.
        drainInput();
        if (!freerdp_check_event_handles(context) || freerdp_shall_disconnect(instance))
            return false;
    }
    return true;
}

void FreeRdpCore::run()
{
    bool up = false;
    bool lost = false;
    {
        FreeRdpWaitScope waitForServer(instance);
        // A connect that completes after abort() counts as not up, so serve() is skipped.
        up = freerdp_connect(instance) && !stopping;
        if (up)
            lost = !serve();
    }
    // Read before freerdp_disconnect, while the instance still holds its error info and last
    // error.
    const int reason = endReason(up, lost);
    freerdp_disconnect(instance);
    freerdp* gone = nullptr;
    {
        // Swapped under instanceLock so a concurrent abort() sees either the live instance or
        // null.
        std::lock_guard<std::mutex> guard(instanceLock);
        std::swap(gone, instance);
    }
    freerdp_context_free(gone);
    freerdp_free(gone);
    {
        std::lock_guard<std::mutex> guard(frameLock);
        // Frees the image now rather than with the last reference to the core.
        frame = QImage();
    }
    {
        std::lock_guard<std::mutex> guard(doneLock);
        done = true;
    }
    doneCv.notify_all();
    // Posted last; the worker has nothing left to do, so reportEnded's join returns at once.
    toUi([reason](FreeRdpSession* s, FreeRdpCore* c) { s->reportEnded(c, reason); });
}

// A local stop wins, then a rejected certificate, then for a session that was up and lost the
// server's error info; otherwise the last error is mapped. A wrong password gives LogonFailed; a
// server logoff mid-session gives ByServer; an unknown error gives ConnectionLost if up,
// ProtocolError if not.
int FreeRdpCore::endReason(bool up, bool lost) const
{
    if (stopping)
        return RdpReason::Local;
    if (certRejected)
        return RdpReason::CertificateRejected;
    if (up && lost) {
        switch (freerdp_error_info(instance)) {
        case ERRINFO_RPC_INITIATED_DISCONNECT:
        case ERRINFO_RPC_INITIATED_LOGOFF:
        case ERRINFO_IDLE_TIMEOUT:
        case ERRINFO_LOGON_TIMEOUT:
        case ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION:
        case ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER:
        case ERRINFO_LOGOFF_BY_USER:
            return RdpReason::ByServer;
        default:
            return RdpReason::ConnectionLost;
        }
    }
    switch (freerdp_get_last_error(instance->context)) {
    case FREERDP_ERROR_AUTHENTICATION_FAILED:
    case FREERDP_ERROR_CONNECT_LOGON_FAILURE:
    case FREERDP_ERROR_CONNECT_WRONG_PASSWORD:
    case FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS:
    case FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED:
    case FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT:
    case FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED:
    case FREERDP_ERROR_CONNECT_ACCOUNT_RESTRICTION:
    case FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED:
    case FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE:
    case FREERDP_ERROR_CONNECT_PASSWORD_CERTAINLY_EXPIRED:
    case FREERDP_ERROR_CONNECT_LOGON_TYPE_NOT_GRANTED:
    case FREERDP_ERROR_CONNECT_ACCESS_DENIED:
    case FREERDP_ERROR_INSUFFICIENT_PRIVILEGES:
        return RdpReason::LogonFailed;
    case FREERDP_ERROR_DNS_ERROR:
    case FREERDP_ERROR_DNS_NAME_NOT_FOUND:
        return RdpReason::DnsFailed;
    case FREERDP_ERROR_CONNECT_FAILED:
    case FREERDP_ERROR_CONNECT_TRANSPORT_FAILED:
        return RdpReason::ConnectFailed;
    case FREERDP_ERROR_TLS_CONNECT_FAILED:
    case FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED:
        return RdpReason::SecurityFailed;
    default:
        return up ? RdpReason::ConnectionLost : RdpReason::ProtocolError;
    }
}

// The event is set after the push; drainInput resets it under the same lock before taking the
// queue, so an item pushed after a drain always leaves the event set for the next wait.
void FreeRdpCore::post(Input in)
{
    {
        std::lock_guard<std::mutex> guard(inputLock);
        input.push_back(in);
    }
    SetEvent(inputEvent);
}

void FreeRdpCore::drainInput()
{
    std::deque<Input> pending;
    {
        std::lock_guard<std::mutex> guard(inputLock);
        ResetEvent(inputEvent);
        // Swapping out the whole queue lets the UI keep posting while events go to FreeRDP without
        // the lock.
        pending.swap(input);
    }
    rdpInput* in = instance->context->input;
    for (const Input& e : pending) {
        switch (e.kind) {
        case Input::Key:
            if (e.a == 0x146) { // Pause has no break code: its own sequence, on press
                if (e.b)
                    freerdp_input_send_keyboard_pause_event(in);
            } else {
                freerdp_input_send_keyboard_event_ex(in, e.b ? TRUE : FALSE, e.a);
            }
            break;
        case Input::Mouse:
            // Coordinates arrive already clamped to 0-65535 by sendMouse.
            freerdp_input_send_mouse_event(in, quint16(e.a), e.b, e.c);
            break;
        case Input::FocusIn:
            freerdp_input_send_focus_in_event(in, quint16(e.a));
            break;
        }
    }
}

void FreeRdpCore::workerFrameChanged(const QRect& r, const uchar* data, int stride)
{
    bool postUpdate = false;
    {
        std::lock_guard<std::mutex> guard(frameLock);
        // A 10 x 3 area at (100, 50) copies rows 50-52, 40 bytes each, starting 400 bytes into the
        // row.
        const QRect area = r & frame.rect();
        if (area.isEmpty())
            return;
        const size_t bytes = size_t(area.width()) * 4;
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(frame.scanLine(y) + area.left() * 4,
                        data + qsizetype(y) * stride + area.left() * 4, bytes);
        // dirty grows to the bounding rectangle of everything painted since the UI last took it.
        dirty |= area;
        if (!updatePosted)
            postUpdate = updatePosted = true;
    }
    // Posted outside frameLock, so frameLock and ownerLock are never held together here.
    if (postUpdate)
        toUi([](FreeRdpSession* s, FreeRdpCore* c) { s->reportFrame(c); });
}

void FreeRdpCore::workerResized(int width, int height, const uchar* data, int stride)
{
    {
        std::lock_guard<std::mutex> guard(frameLock);
        // A new image drops the old one and clears dirty, so areas from the old size never reach
        // the UI.
        frame = QImage(width, height, QImage::Format_RGB32);
        dirty = QRect();
        // The new buffer as it stands; only the server's paints count as frames.
        for (int y = 0; y < height; ++y)
            std::memcpy(frame.scanLine(y), data + qsizetype(y) * stride, size_t(width) * 4);
    }
    toUi([](FreeRdpSession* s, FreeRdpCore* c) { s->reportResized(c); });
}

// Publishes a Prompt, asks the UI to show it, then blocks until give() or abort(). The stopping
// check under promptLock pairs with abort() taking that lock: either abort sees the prompt or the
// question is rejected at once.
DWORD FreeRdpCore::workerVerifyCertificate(const RdpCertificateInfo& info)
{
    auto p = std::make_shared<Prompt>();
    {
        std::lock_guard<std::mutex> guard(promptLock);
        if (stopping)
            return 0;
        prompt = p;
    }
    toUi([info](FreeRdpSession* s, FreeRdpCore* c) { s->showPrompt(c, info); });
    RdpCertificateAnswer answer = RdpCertificateAnswer::Reject;
    {
        std::unique_lock<std::mutex> lock(p->lock);
        p->cv.wait(lock, [&] { return p->done || p->aborted; });
        if (p->done)
            answer = p->answer;
    }
    {
        std::lock_guard<std::mutex> guard(promptLock);
        prompt.reset();
    }
    switch (answer) {
    case RdpCertificateAnswer::AcceptAlways:
        return 1;
    case RdpCertificateAnswer::AcceptOnce:
        return 2;
    case RdpCertificateAnswer::Reject:
        break;
    }
    // Recorded only when not stopping, so the user's rejection ends as CertificateRejected and an
    // aborted prompt as Local.
    if (!stopping)
        certRejected = true;
    return 0;
}

// --- the session, on the UI thread ---

FreeRdpSession::FreeRdpSession(RdpClient* client) : QObject(client), client_(client) {}

FreeRdpSession::~FreeRdpSession() { shutdown(); }

// Does nothing while a core exists. Failures before the worker starts throw and free what was
// made; after that the worker owns and frees the instance.
void FreeRdpSession::start(const RdpSettings& s)
{
    if (core_)
        return;
    InitFreeRdpOnce();

    freerdp* instance = freerdp_new();
    if (!instance)
        throw RdpError(QStringLiteral("Out of memory"));
    // Must cover the extra core pointer, since freerdp_context_new allocates the context at this
    // size.
    instance->ContextSize = sizeof(VelmoraContext);
    instance->PreConnect = onPreConnect;
    instance->PostConnect = onPostConnect;
    instance->PostDisconnect = onPostDisconnect;
    instance->Authenticate = onAuthenticate;
    instance->VerifyCertificateEx = onVerifyCertificate;
    instance->VerifyChangedCertificateEx = onVerifyChangedCertificate;
    if (!freerdp_context_new(instance)) {
        freerdp_free(instance);
        throw RdpError(QStringLiteral("Cannot create the RDP context"));
    }
    try {
        applySettings(instance->context->settings, s);
    } catch (...) {
        freerdp_context_free(instance);
        freerdp_free(instance);
        throw;
    }

    auto core = std::make_shared<FreeRdpCore>();
    core->owner = this;
    core->instance = instance;
    // Manual-reset and initially unset: the stop event stays set once signalled, the input event
    // is reset only in drainInput.
    core->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    core->inputEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A raw pointer; the worker lambda's shared_ptr keeps the core alive as long as run() can call
    // back through it.
    reinterpret_cast<VelmoraContext*>(instance->context)->core = core.get();
    core->worker = std::thread([core] { core->run(); });
    core_ = std::move(core);
}

// Normally the worker's reportEnded emits ended; if none arrives within two seconds the timer
// releases without waiting and emits Local itself. A repeated stop does not restart the countdown.
void FreeRdpSession::stop()
{
    if (!core_)
        return;
    core_->abort();
    if (promptWindow_) {
        promptWindow_->hide();
        promptWindow_->deleteLater();
    }
    // FreeRDP 2 cannot interrupt a blocking read during the connect sequence
    // (a server that accepts and then says nothing): give up on it.
    if (!stopTimer_) {
        stopTimer_ = new QTimer(this);
        stopTimer_->setSingleShot(true);
        connect(stopTimer_, &QTimer::timeout, this, [this] {
            if (!core_)
                return;
            // Detaches a worker still inside FreeRDP instead of blocking the UI thread.
            release(false);
            emit ended(RdpReason::Local);
        });
    }
    if (!stopTimer_->isActive())
        stopTimer_->start(2000);
}

// Ends without emitting ended, stopping the timer first so it cannot fire afterwards.
void FreeRdpSession::shutdown()
{
    if (stopTimer_)
        stopTimer_->stop();
    if (promptWindow_) {
        promptWindow_->hide();
        promptWindow_->deleteLater();
    }
    release(true);
}

// core_ is taken first, so later reports from this core fail the identity check, and owner is
// cleared so the worker posts nothing more. A worker done within the wait is joined; otherwise it
// is detached to free the instance, events and core alone.
void FreeRdpSession::release(bool wait)
{
    std::shared_ptr<FreeRdpCore> core = std::move(core_);
    if (!core)
        return;
    {
        std::lock_guard<std::mutex> guard(core->ownerLock);
        core->owner = nullptr;
    }
    core->abort();
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(core->doneLock);
        if (wait)
            core->doneCv.wait_for(lock, std::chrono::seconds(2), [&] { return core->done; });
        done = core->done;
    }
    if (done)
        core->worker.join();
    else
        core->worker.detach(); // it frees the context and the core when FreeRDP returns
}

void FreeRdpSession::reportConnected(FreeRdpCore* core)
{
    // No connected after a stop or from a released core.
    if (core == core_.get() && !core->stopping)
        emit connected();
}

void FreeRdpSession::reportEnded(FreeRdpCore* core, int reason)
{
    if (core != core_.get())
        return;
    if (stopTimer_)
        stopTimer_->stop();
    release(true); // the worker is past its last FreeRDP call: joins at once
    emit ended(reason);
}

void FreeRdpSession::reportFrame(FreeRdpCore* core)
{
    if (core != core_.get())
        return;
    QRect area;
    {
        std::lock_guard<std::mutex> guard(core->frameLock);
        area = core->dirty;
        core->dirty = QRect();
        // Clearing updatePosted with dirty lets the worker post again for the next paint.
        core->updatePosted = false;
    }
    if (!area.isEmpty())
        emit frameChanged(area);
}

void FreeRdpSession::reportResized(FreeRdpCore* core)
{
    if (core == core_.get())
        emit resized(desktopSize());
}

void FreeRdpSession::showPrompt(FreeRdpCore* core, const RdpCertificateInfo& info)
{
    if (core != core_.get())
        return;
    std::shared_ptr<FreeRdpCore::Prompt> p;
    {
        std::lock_guard<std::mutex> guard(core->promptLock);
        p = core->prompt;
    }
    // The prompt may have been answered or aborted since the worker posted; then no window is
    // shown.
    if (!p)
        return;
    {
        std::lock_guard<std::mutex> guard(p->lock);
        if (p->aborted)
            return;
    }
    // The callback holds the Prompt by shared_ptr, so a late answer lands on a prompt the worker
    // no longer waits on.
    promptWindow_ =
        CurrentRdpCertificatePrompt()(client_, info, [p](RdpCertificateAnswer a) { p->give(a); });
}

void FreeRdpSession::sendKey(quint32 scancode, bool down)
{
    if (core_)
        core_->post({FreeRdpCore::Input::Key, scancode, quint16(down), 0});
}

void FreeRdpSession::sendMouse(quint16 flags, int x, int y)
{
    // x = -5 is sent as 0, 70000 as 65535.
    if (core_)
        core_->post({FreeRdpCore::Input::Mouse, flags, quint16(qBound(0, x, 0xFFFF)),
                     quint16(qBound(0, y, 0xFFFF))});
}

void FreeRdpSession::sendFocusIn(quint16 lockStates)
{
    if (core_)
        core_->post({FreeRdpCore::Input::FocusIn, lockStates, 0, 0});
}

// The draw runs under frameLock, holding the worker off; false means no core or no frame yet.
bool FreeRdpSession::paint(QPainter& p, const QRect& area)
{
    if (!core_)
        return false;
    std::lock_guard<std::mutex> guard(core_->frameLock);
    if (core_->frame.isNull())
        return false;
    p.drawImage(area.topLeft(), core_->frame, area);
    return true;
}

QImage FreeRdpSession::snapshot() const
{
    if (!core_)
        return QImage();
    std::lock_guard<std::mutex> guard(core_->frameLock);
    // A deep copy, detached from the frame the worker keeps writing.
    return core_->frame.copy();
}

QSize FreeRdpSession::desktopSize() const
{
    if (!core_)
        return QSize();
    std::lock_guard<std::mutex> guard(core_->frameLock);
    // Empty before the first resize and after the worker has ended.
    return core_->frame.size();
}
