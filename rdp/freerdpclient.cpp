#include "freerdpclient.h"
#include "freerdpfullscreen.h"
#include "freerdpsession.h"
#include "freerdpview.h"

#include <QResizeEvent>


FreeRdpClient::FreeRdpClient(QWidget* parent) : RdpClient(parent) {}

FreeRdpClient::~FreeRdpClient()
{
    // End the session before any widget it reports to goes away, and the view
    // before the session it sends input to.
    if (session_)
        session_->shutdown();
    delete view_;
    delete fullScreenWindow_;
}

void FreeRdpClient::warmUp() { InitFreeRdpOnce(); }

bool FreeRdpClient::sessionActive() const { return session_ && session_->running(); }

QImage FreeRdpClient::frame() const { return session_ ? session_->snapshot() : QImage(); }

void FreeRdpClient::Connect()
{
    if (session_ && session_->running())
        return; // already connecting or connected
    if (!session_) {
        session_ = new FreeRdpSession(this);
        connect(session_, &FreeRdpSession::connected, this, &FreeRdpClient::onConnected);
        connect(session_, &FreeRdpSession::ended, this, &FreeRdpClient::onEnded);
        connect(session_, &FreeRdpSession::frameChanged, this, [this](const QRect& r) {
            view_->update(r);
            emit frameUpdated(r);
        });
        connect(session_, &FreeRdpSession::resized, this, [this] { view_->update(); });
        view_ = new FreeRdpView(session_, this);
        view_->hide();
        // Focus given to the client (a tab switch, a click) goes to the session.
        setFocusProxy(view_);
        connect(view_, &FreeRdpView::fullScreenToggle, this,
                [this] { setFullScreen(!fullScreen_); });
        placeView();
    }
    session_->start(s_); // throws on bad settings; nothing started then
    QMetaObject::invokeMethod(
        this, [this] { emit OnConnecting(this); }, Qt::QueuedConnection);
}

void FreeRdpClient::Disconnect()
{
    if (session_)
        session_->stop();
}

void FreeRdpClient::onConnected()
{
    connected_ = true;
    // Over the tab's overlay label, which shows only while not connected.
    view_->show();
    view_->raise();
    emit OnConnected(this);
}

void FreeRdpClient::onEnded(int reason)
{
    leaveFullScreen(true);
    connected_ = false;
    view_->releaseKeys();
    view_->hide();
    emit OnDisconnected(this, reason);
}

void FreeRdpClient::setFullScreen(bool on)
{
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
}

void FreeRdpClient::leaveFullScreen(bool notify)
{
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
    if (notify)
        QMetaObject::invokeMethod(
            this, [this] { emit OnLeaveFullScreenMode(this); }, Qt::QueuedConnection);
}

void FreeRdpClient::placeView()
{
    if (view_ && !fullScreen_)
        view_->setGeometry(rect());
}

void FreeRdpClient::resizeEvent(QResizeEvent* e)
{
    placeView();
    RdpClient::resizeEvent(e);
}
