#pragma once

#include "freerdpfullscreen.h"
#include "rdpclient.h"

#include <QPointer>

class FreeRdpSession;
class FreeRdpView;

// The real client over libfreerdp2. A client that never connected holds only
// its settings: the session, its FreeRDP context and the framebuffer exist
// from Connect() until the session ends.
class FreeRdpClient : public RdpClient {
    Q_OBJECT
public:
    explicit FreeRdpClient(QWidget* parent = nullptr);
    ~FreeRdpClient() override;

    qint16 Connected() const override { return connected_ ? 1 : 0; }
    void Connect() override;
    void Disconnect() override;
    void setFullScreen(bool on) override;
    bool FullScreen() const override { return fullScreen_; }

    // True from Connect() until the disconnected event.
    bool sessionActive() const;
    // The last frame received, for tests and the benchmark; null when none.
    QImage frame() const;
    // The full-screen window, once full screen was used in this session.
    UIMainClass* fullScreenWindow() const { return fullScreenWindow_; }

    // Initialises FreeRDP's shared parts (codec routines, channel table) now
    // rather than on the first connect.
    static void warmUp();

signals:
    // Every screen update, after the widget repainted (tests, benchmark).
    void frameUpdated(const QRect& area);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void onConnected();
    void onEnded(int reason);
    void leaveFullScreen(bool notify);
    void placeView();

    FreeRdpSession* session_ = nullptr;
    FreeRdpView* view_ = nullptr;
    QPointer<UIMainClass> fullScreenWindow_;
    bool connected_ = false;
    bool fullScreen_ = false;
};
