#include "freerdpclient.h"
#include "clipboardbridge.h"
#include "freerdpfullscreen.h"
#include "freerdpview.h"
#include "hostprocess.h"
#include "remotecursor.h"
#include "sessionhost.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace {
constexpr int kZygoteDelayMs = 1000;
} // namespace

FreeRdpClient::FreeRdpClient(QWidget* parent) : RdpClient(parent) {
    // Tabs come before their sessions: the zygote gets ready meanwhile, a
    // moment after the first tab, so it does not compete with their load (a
    // connect before that starts it at once).
    static bool asked = false;
    if (!std::exchange(asked, true))
        QTimer::singleShot(kZygoteDelayMs, QCoreApplication::instance(),
                           [] { hostprocess::PrestartZygote(); });
}

FreeRdpClient::~FreeRdpClient() {
    // End the session before any widget it reports to goes away, and the view
    // before the session it sends input to. Never waits on the host.
    if (host_)
        host_->shutdown();
    delete view_;
    delete fullScreenWindow_;
}

bool FreeRdpClient::sessionActive() const {
    return host_ && host_->running();
}

pid_t FreeRdpClient::hostPid() const {
    return host_ && host_->running() ? host_->pid() : -1;
}

int FreeRdpClient::earlyWakes() const {
    return host_ ? host_->earlyWakes() : -1;
}

int FreeRdpClient::connectSleeps() const {
    return host_ ? host_->connectSleeps() : -1;
}

QImage FreeRdpClient::frame() const {
    return host_ ? host_->snapshot() : QImage();
}

const QImage& FreeRdpClient::frameView() const {
    static const QImage none;
    return host_ ? host_->frameView() : none;
}

void FreeRdpClient::Connect() {
    if (host_ && host_->running())
        return; // already connecting or connected
    if (!host_) {
        host_ = new SessionHost(this);
        connect(host_, &SessionHost::connected, this, &FreeRdpClient::onConnected);
        connect(host_, &SessionHost::ended, this, &FreeRdpClient::onEnded);
        connect(host_, &SessionHost::frameChanged, this, [this](const QRect& r) {
            view_->update(r);
            emit frameUpdated(r);
        });
        connect(host_, &SessionHost::resized, this, [this] { placeView(); });
        connect(host_, &SessionHost::pointerChanged, this,
                [this](const PointerShape& shape) { view_->setCursor(CursorFromShape(shape)); });
        // The server moves the pointer (a dialog's default button, a game):
        // only while the user works in this session.
        connect(host_, &SessionHost::pointerMoved, this, [this](const QPoint& p) {
            if (view_->hasFocus() && view_->rect().contains(p))
                QCursor::setPos(view_->mapToGlobal(p));
        });
        connect(host_, &SessionHost::reconnecting, this,
                [this](int attempt) { setReconnecting(true, attempt); });
        connect(host_, &SessionHost::clipboardOffered, this, [this](clip::Kinds kinds) {
            if (clipboard_)
                clipboard_->remoteOffers(kinds);
        });
        connect(host_, &SessionHost::clipboardData, this,
                [this](clip::Kind kind, const QByteArray& data) {
                    if (clipboard_)
                        clipboard_->remoteData(kind, data);
                });
        connect(host_, &SessionHost::clipboardAsked, this, [this](clip::Kind kind) {
            if (clipboard_)
                clipboard_->localRequested(kind);
            else
                host_->clipboardAnswer(kind, -1, 0); // every request gets an answer
        });
        scroller_ = new QScrollArea(this);
        scroller_->setObjectName(QStringLiteral("FreeRdpScroller"));
        scroller_->setFrameShape(QFrame::NoFrame);
        scroller_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        scroller_->setFocusPolicy(Qt::NoFocus); // keys belong to the session
        scroller_->setWidgetResizable(false);
        QPalette black = scroller_->palette();
        black.setColor(QPalette::Window, Qt::black);
        scroller_->setPalette(black);
        scroller_->viewport()->setPalette(black);
        scroller_->viewport()->setAutoFillBackground(true);
        view_ = new FreeRdpView(host_, scroller_);
        scroller_->setWidget(view_);
        scroller_->hide();
        // Focus given to the client (a tab switch, a click) goes to the session.
        setFocusProxy(view_);
        connect(view_, &FreeRdpView::fullScreenToggle, this,
                [this] { setFullScreen(!fullScreen_); });
        placeView();
    }
    // Before anything can answer: a fast failure never overtakes it.
    emit OnConnecting(this);
    host_->start(s_, onScreen());
}

void FreeRdpClient::Disconnect() {
    if (host_)
        host_->stop();
}

void FreeRdpClient::onConnected() {
    if (connected_) { // back after a drop: for the tab it never went away
        setReconnecting(false);
        return;
    }
    connected_ = true;
    SessionHost* host = host_;
    clipboard_ = new ClipboardBridge(
        {[host](clip::Kinds k) { host->clipboardOffer(k); },
         [host](clip::Kind k) { return host->clipboardRequest(k); },
         [host](clip::Kind k, int fd, uint32_t size) { host->clipboardAnswer(k, fd, size); },
         [this] { return view_->hasFocus(); }},
        this);
    // Over the tab's overlay label, which shows only while not connected.
    placeView();
    scroller_->show();
    scroller_->raise();
    emit OnConnected(this);
}

void FreeRdpClient::onEnded(int reason) {
    leaveFullScreen(true);
    connected_ = false;
    delete clipboard_;
    clipboard_ = nullptr;
    setReconnecting(false);
    view_->unsetCursor();
    view_->releaseKeys();
    scroller_->hide();
    emit OnDisconnected(this, reason);
}

void FreeRdpClient::setReconnecting(bool on, int attempt) {
    if (on && !reconnectLabel_) {
        // On the session's scroll area, not the client: the window takes the
        // client's last label for its overlay, which must stay its own.
        reconnectLabel_ = new QLabel(scroller_);
        reconnectLabel_->setObjectName(QStringLiteral("ReconnectLabel"));
        reconnectLabel_->setStyleSheet(
            QStringLiteral("background: rgba(0, 0, 0, 170); color: white; padding: 6px 12px;"));
    }
    if (reconnectLabel_) {
        reconnectLabel_->setText(QStringLiteral("连接已断开，正在重新连接 (%1)...").arg(attempt));
        reconnectLabel_->adjustSize();
        reconnectLabel_->move((scroller_->width() - reconnectLabel_->width()) / 2, 8);
        reconnectLabel_->setVisible(on);
        reconnectLabel_->raise();
    }
    if (on != reconnecting_) {
        reconnecting_ = on;
        emit reconnectingChanged(on);
    }
}

bool FreeRdpClient::onScreen() const {
    return fullScreen_ || isVisible() || window()->isHidden();
}

void FreeRdpClient::updateOnScreen() {
    if (host_)
        host_->setOnScreen(onScreen());
}

void FreeRdpClient::showEvent(QShowEvent* e) {
    RdpClient::showEvent(e);
    updateOnScreen();
}

void FreeRdpClient::hideEvent(QHideEvent* e) {
    RdpClient::hideEvent(e);
    updateOnScreen();
}

void FreeRdpClient::setFullScreen(bool on) {
    if (!on) {
        leaveFullScreen(true);
        return;
    }
    if (fullScreen_ || !connected_)
        return;
    if (!fullScreenWindow_) {
        fullScreenWindow_ = new UIMainClass(this);
        connect(fullScreenWindow_, &UIMainClass::restoreRequested, this,
                [this] { leaveFullScreen(true); });
    }
    fullScreen_ = true;
    fullScreenWindow_->setView(scroller_, s_.Server);
    fullScreenWindow_->showFullScreen();
    fullScreenWindow_->activateWindow();
    view_->setFocus(Qt::OtherFocusReason);
    updateOnScreen();
}

void FreeRdpClient::leaveFullScreen(bool notify) {
    if (!fullScreen_)
        return;
    fullScreen_ = false;
    if (fullScreenWindow_) {
        fullScreenWindow_->takeView();
        // Stays alive, hidden, as the session's full-screen window.
        fullScreenWindow_->hide();
    }
    scroller_->setParent(this);
    placeView();
    if (connected_) {
        scroller_->show();
        scroller_->raise();
        if (reconnectLabel_)
            reconnectLabel_->raise();
    }
    updateOnScreen();
    if (notify)
        QMetaObject::invokeMethod(
            this, [this] { emit OnLeaveFullScreenMode(this); }, Qt::QueuedConnection);
}

void FreeRdpClient::placeView() {
    if (!view_)
        return;
    if (!fullScreen_)
        scroller_->setGeometry(rect());
    // The view is the desktop's size; the scroll area shows the part that
    // fits. Without SmoothScroll it stays cut off at the right and bottom.
    const QSize desktop = host_->desktopSize();
    view_->resize(desktop.isEmpty() ? scroller_->viewport()->size() : desktop);
    const Qt::ScrollBarPolicy bars =
        s_.SmoothScroll != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    scroller_->setHorizontalScrollBarPolicy(bars);
    scroller_->setVerticalScrollBarPolicy(bars);
    view_->update();
}

void FreeRdpClient::resizeEvent(QResizeEvent* e) {
    placeView();
    RdpClient::resizeEvent(e);
}
