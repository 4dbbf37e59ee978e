#include "sessionhost.h"
#include "certificatequestions.h"
#include "rdpaddress.h"

#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

QString settingsProblem(const RdpSettings& s) {
    if (s.DesktopWidth < 200 || s.DesktopWidth > 8192 || s.DesktopHeight < 200 ||
        s.DesktopHeight > 8192)
        return QStringLiteral("Invalid desktop size %1 x %2")
            .arg(s.DesktopWidth)
            .arg(s.DesktopHeight);
    if (s.ColorDepth != 8 && s.ColorDepth != 15 && s.ColorDepth != 16 && s.ColorDepth != 24 &&
        s.ColorDepth != 32)
        return QStringLiteral("Invalid colour depth %1").arg(s.ColorDepth);
    return QString();
}

sessionmsg::Settings toMessage(const RdpSettings& s, bool onScreen) {
    sessionmsg::Settings m;
    m.server = RdpAddressHost(s.Server).toStdString();
    m.port = s.RDPPort;
    m.domain = s.Domain.toStdString();
    m.user = s.UserName.toStdString();
    m.password = s.ClearTextPassword.toStdString();
    m.width = s.DesktopWidth;
    m.height = s.DesktopHeight;
    m.depth = s.ColorDepth;
    m.console = s.ConnectToServerConsole != 0;
    m.drives = s.RedirectDrives != 0;
    m.printers = s.RedirectPrinters != 0;
    m.ports = s.RedirectPorts != 0;
    m.smartCards = s.RedirectSmartCards != 0;
    m.keepAliveMs = s.keepAliveInterval;
    m.visible = onScreen;
    return m;
}

int& pingOverride() {
    static int ms = 0;
    return ms;
}

QString text(sessionmsg::Reader& r) {
    return QString::fromStdString(r.str());
}

} // namespace

SessionHost::SessionHost(RdpClient* client)
    : QObject(client), client_(client), buf_(new char[sessionmsg::kMaxMessage]) {}

SessionHost::~SessionHost() {
    shutdown();
}

void SessionHost::setPingInterval(int ms) {
    pingOverride() = qMax(0, ms);
}

void SessionHost::start(const RdpSettings& s, bool onScreen) {
    if (running())
        return;
    ++serial_;
    earlyWakes_ = -1;
    connectSleeps_ = -1;
    onScreen_ = onScreen;
    auto fail = [this](int reason, const QString& why) {
        qWarning("Remote desktop session not started: %s", qPrintable(why));
        failing_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, reason, serial = serial_] {
                if (serial != serial_ || !failing_)
                    return;
                failing_ = false;
                emit ended(reason);
            },
            Qt::QueuedConnection);
    };
    if (const QString why = RdpAddressProblem(s.Server, s.RDPPort); !why.isEmpty())
        return fail(RdpReason::BadAddress, why);
    if (const QString why = settingsProblem(s); !why.isEmpty())
        return fail(RdpReason::InternalError, why);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(RdpReason::InternalError, QStringLiteral("no socket pair"));
    QString error;
    hostprocess::Child child;
    const bool spawned = hostprocess::Spawn(pair[1], &child, &error);
    ::close(pair[1]);
    if (!spawned) {
        ::close(pair[0]);
        return fail(RdpReason::InternalError, error);
    }
    fd_ = pair[0];
    child_ = child;
    sessionmsg::Writer start = sessionmsg::EncodeStart(toMessage(s, onScreen));
    const bool sent = sessionmsg::Send(fd_, start, -1, true);
    start.wipe();
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SessionHost::onReadable);
    if (!sent) { // gone already: the notifier sees the close
        qWarning("Remote desktop session host did not take its settings");
    }
}

bool SessionHost::post(const sessionmsg::Writer& w, int passFd) {
    return fd_ >= 0 && sessionmsg::Send(fd_, w, passFd, true);
}

void SessionHost::stop() {
    if (fd_ < 0)
        return;
    closePrompt();
    stopPings(); // ending anyway, within its own grace
    post(sessionmsg::Writer(sessionmsg::Stop));
    if (!stopTimer_) {
        stopTimer_ = new QTimer(this);
        stopTimer_->setSingleShot(true);
        connect(stopTimer_, &QTimer::timeout, this, [this] { finish(RdpReason::Local); });
    }
    if (!stopTimer_->isActive())
        stopTimer_->start(kStopGraceMs);
}

void SessionHost::shutdown() {
    failing_ = false;
    close();
}

void SessionHost::close(int killGraceMs) {
    closePrompt();
    stopPings();
    if (stopTimer_)
        stopTimer_->stop();
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_); // the host exits when it sees this
        fd_ = -1;
    }
    hostprocess::Retire(child_, killGraceMs);
    child_ = hostprocess::Child();
    frame_.release();
}

void SessionHost::finish(int reason, int killGraceMs) {
    if (fd_ < 0)
        return;
    close(killGraceMs);
    emit ended(reason);
}

// Only while connected: a connect in progress is legitimately blocked in
// FreeRDP (stop() covers that one), and so is a reconnect.
void SessionHost::startPings() {
    unanswered_ = 0;
    if (!pingTimer_) {
        pingTimer_ = new QTimer(this);
        connect(pingTimer_, &QTimer::timeout, this, &SessionHost::ping);
    }
    pingTimer_->start(pingOverride() > 0 ? pingOverride() : kPingMs);
}

void SessionHost::stopPings() {
    if (pingTimer_)
        pingTimer_->stop();
    unanswered_ = 0;
}

void SessionHost::ping() {
    if (unanswered_ >= kMissedPings) {
        qWarning("Remote desktop session host %d stopped answering; ending it", int(child_.pid));
        // Stuck or stopped, it cannot leave on its own: no grace.
        finish(RdpReason::HostNotResponding, 0);
        return;
    }
    // A full socket loses the ping: it counts as unanswered all the same.
    post(sessionmsg::Writer(sessionmsg::Ping).u32(++pingId_));
    ++unanswered_;
}

void SessionHost::onReadable() {
    QRect damage;
    // A bounded batch, so a flood from one host cannot starve the window.
    for (int i = 0; i < 256 && fd_ >= 0; ++i) {
        size_t size = 0;
        int passed = -1;
        const auto got = sessionmsg::Receive(fd_, buf_.get(), &size, &passed, true);
        if (got == sessionmsg::Received::Empty)
            break;
        if (got == sessionmsg::Received::Closed) {
            // No Ended first: the host crashed, was killed or broke the protocol.
            finish(RdpReason::InternalError);
            return;
        }
        if (!handle(buf_.get(), size, passed, &damage))
            return;
    }
    damage &= frame_.image().rect();
    if (!damage.isEmpty())
        emit frameChanged(damage);
}

bool SessionHost::handle(const char* data, size_t size, int passedFd, QRect* damage) {
    sessionmsg::Reader r(data, size);
    if (passedFd >= 0 && r.type() != sessionmsg::Frame && r.type() != sessionmsg::ClipboardData &&
        r.type() != sessionmsg::Pointer) {
        ::close(passedFd);
        passedFd = -1;
    }
    switch (r.type()) {
    case sessionmsg::Connected:
        if (!stopTimer_ || !stopTimer_->isActive()) { // not when ending anyway
            startPings();
            emit connected();
        }
        return true;
    case sessionmsg::Pong:
        // Any answer will do: a late one still shows the loop is turning.
        unanswered_ = 0;
        return true;
    case sessionmsg::Frame: {
        const quint32 w = r.u32();
        const quint32 h = r.u32();
        const quint32 stride = r.u32();
        if (!r.ok() && passedFd >= 0) {
            ::close(passedFd);
            passedFd = -1;
        }
        if (!frame_.map(passedFd, w, h, stride)) { // takes the descriptor
            qWarning("Remote desktop session host sent an unusable framebuffer");
            finish(RdpReason::OutOfMemory);
            return false;
        }
        emit resized(frame_.image().size());
        return true;
    }
    case sessionmsg::Damage: {
        const int x = r.i32();
        const int y = r.i32();
        const int w = r.i32();
        const int h = r.i32();
        // Within any frame's bounds before QRect adds them up (no overflow).
        constexpr int side = int(sessionmsg::kMaxSide);
        if (r.ok() && x >= 0 && y >= 0 && x < side && y < side && w > 0 && h > 0 && w <= side &&
            h <= side)
            *damage |= QRect(x, y, w, h);
        return true;
    }
    case sessionmsg::CertificateQuestion: {
        RdpCertificateInfo info;
        const quint32 id = r.u32();
        info.host = text(r);
        info.port = r.u16();
        info.commonName = text(r);
        info.subject = text(r);
        info.issuer = text(r);
        info.fingerprint = text(r);
        info.changed = r.u8() != 0;
        info.oldSubject = text(r);
        info.oldIssuer = text(r);
        info.oldFingerprint = text(r);
        info.flags = r.u32();
        if (r.ok())
            ask(info, id);
        return true;
    }
    case sessionmsg::Ended: {
        const int reason = r.i32();
        finish(r.ok() ? reason : RdpReason::InternalError);
        return false;
    }
    case sessionmsg::ClipboardOffered: {
        const quint8 kinds = r.u8();
        if (r.ok())
            emit clipboardOffered(clip::Kinds(kinds & (clip::Text | clip::Image)));
        return true;
    }
    case sessionmsg::ClipboardData: {
        const quint8 kind = r.u8();
        const quint32 bytes = r.u32();
        std::string data;
        if (!r.ok() || !sessionmsg::ReadBlob(passedFd, bytes, clip::MaxBytes, &data))
            data.clear(); // unreadable counts as nothing
        if (kind == clip::Text || kind == clip::Image)
            emit clipboardData(clip::Kind(kind), QByteArray(data.data(), qsizetype(data.size())));
        return true;
    }
    case sessionmsg::ClipboardAsk: {
        const quint8 kind = r.u8();
        if (r.ok())
            emit clipboardAsked(clip::Kind(kind));
        return true;
    }
    case sessionmsg::Pointer: {
        PointerShape shape;
        const quint8 kind = r.u8();
        shape.width = r.u16();
        shape.height = r.u16();
        shape.hotX = r.u16();
        shape.hotY = r.u16();
        const quint32 bytes = r.u32();
        const size_t most = size_t(PointerShape::MaxSide) * PointerShape::MaxSide * 4;
        if (!r.ok() || kind > PointerShape::Default ||
            !sessionmsg::ReadBlob(passedFd, bytes, most, &shape.argb))
            return true;
        shape.kind = PointerShape::Kind(kind);
        if (shape.valid())
            emit pointerChanged(shape);
        return true;
    }
    case sessionmsg::PointerPosition: {
        const int x = r.u16();
        const int y = r.u16();
        if (r.ok())
            emit pointerMoved(QPoint(x, y));
        return true;
    }
    case sessionmsg::Reconnecting: {
        stopPings(); // the host waits on the server again until Connected
        const quint32 n = r.u32();
        if (r.ok())
            emit reconnecting(int(qMin<quint32>(n, 1000)));
        return true;
    }
    case sessionmsg::WaitStats:
        earlyWakes_ = int(r.u32());
        connectSleeps_ = int(r.u32());
        return true;
    default:
        return true; // a newer host's message: not ours to know
    }
}

void SessionHost::ask(const RdpCertificateInfo& info, quint32 id) {
    closePrompt();
    QPointer<SessionHost> self(this);
    const quint64 serial = serial_;
    prompt_ = AskRdpCertificate(client_, info, [self, serial, id](RdpCertificateAnswer a) {
        if (!self || self->serial_ != serial || self->fd_ < 0)
            return; // the session ended first
        const sessionmsg::CertificateReply reply =
            a == RdpCertificateAnswer::AcceptAlways ? sessionmsg::AcceptAlways
            : a == RdpCertificateAnswer::AcceptOnce ? sessionmsg::AcceptOnce
                                                    : sessionmsg::Reject;
        self->post(sessionmsg::Writer(sessionmsg::CertificateAnswer).u32(id).u8(reply));
    });
}

void SessionHost::closePrompt() {
    prompt_.reset(); // closes the prompt unless another tab waits on it
}

void SessionHost::sendKey(quint32 scancode, bool down) {
    post(sessionmsg::Writer(sessionmsg::Key).u32(scancode).u8(down ? 1 : 0));
}

void SessionHost::sendMouse(quint16 flags, int x, int y) {
    post(sessionmsg::Writer(sessionmsg::Mouse)
             .u16(flags)
             .u16(quint16(qBound(0, x, 0xFFFF)))
             .u16(quint16(qBound(0, y, 0xFFFF))));
}

void SessionHost::sendFocusIn(quint16 lockStates) {
    post(sessionmsg::Writer(sessionmsg::FocusIn).u16(lockStates));
}

void SessionHost::clipboardOffer(clip::Kinds kinds) {
    post(sessionmsg::Writer(sessionmsg::ClipboardOffer).u8(kinds));
}

void SessionHost::clipboardRequest(clip::Kind kind) {
    post(sessionmsg::Writer(sessionmsg::ClipboardRequest).u8(kind));
}

void SessionHost::clipboardAnswer(clip::Kind kind, const QByteArray& data) {
    sessionmsg::Writer w(sessionmsg::ClipboardAnswer);
    w.u8(kind);
    const int fd = data.isEmpty() || size_t(data.size()) > clip::MaxBytes
                       ? -1
                       : sessionmsg::BlobFd(data.constData(), size_t(data.size()));
    // Without its bytes the answer still goes: the server must hear back.
    w.u32(fd >= 0 ? quint32(data.size()) : 0);
    post(w, fd);
    if (fd >= 0)
        ::close(fd);
}

void SessionHost::setOnScreen(bool on) {
    if (on == onScreen_)
        return;
    onScreen_ = on;
    post(sessionmsg::Writer(sessionmsg::Visible).u8(on ? 1 : 0));
}

bool SessionHost::paint(QPainter& p, const QRect& area) const {
    if (frame_.image().isNull())
        return false;
    p.drawImage(area.topLeft(), frame_.image(), area);
    return true;
}
