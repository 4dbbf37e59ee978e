#pragma once

#include <QSet>
#include <QWidget>

class SessionHost;

// Paints a session's shared framebuffer 1:1 and sends keyboard and mouse input
// to it. Lives in its client, or in the full-screen window while that is up.
class FreeRdpView : public QWidget {
    Q_OBJECT
public:
    FreeRdpView(SessionHost* session, QWidget* parent);

    // Lock key states as the view last saw them (the wire's Sync* bits).
    quint16 lockStates() const { return locks_; }
    void releaseKeys();

signals:
    // Ctrl+Alt+Enter: the user asks to toggle full screen.
    void fullScreenToggle();

protected:
    bool event(QEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab goes to the server
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void key(QKeyEvent* e, bool down);
    void button(QMouseEvent* e, bool down);

    SessionHost* session_;
    QSet<quint32> down_; // scan codes sent down, released on focus loss
    quint16 locks_;
    int wheelRest_ = 0;
};
