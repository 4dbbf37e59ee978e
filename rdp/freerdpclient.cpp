#include "freerdpclient.h"
#include "freerdpfullscreen.h"
#include "freerdpview.h"
#include "sessionhost.h"

#include <QResizeEvent>

FreeRdpClient::FreeRdpClient(QWidget* parent) : RdpClient(parent) {}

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
        connect(host_, &SessionHost::resized, this, [this] { view_->update(); });
        view_ = new FreeRdpView(host_, this);
        view_->hide();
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
    connected_ = true;
    // Over the tab's overlay label, which shows only while not connected.
    view_->show();
    view_->raise();
    emit OnConnected(this);
}

void FreeRdpClient::onEnded(int reason) {
    leaveFullScreen(true);
    connected_ = false;
    view_->releaseKeys();
    view_->hide();
    emit OnDisconnected(this, reason);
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
    fullScreenWindow_->setView(view_, s_.Server);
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
    view_->setParent(this);
    placeView();
    if (connected_) {
        view_->show();
        view_->raise();
    }
    updateOnScreen();
    if (notify)
        QMetaObject::invokeMethod(
            this, [this] { emit OnLeaveFullScreenMode(this); }, Qt::QueuedConnection);
}

void FreeRdpClient::placeView() {
    if (view_ && !fullScreen_)
        view_->setGeometry(rect());
}

void FreeRdpClient::resizeEvent(QResizeEvent* e) {
    placeView();
    RdpClient::resizeEvent(e);
}
