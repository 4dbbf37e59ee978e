#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;

// Holds the mouse clicks meant for a window while it changes state, and
// gives them back once it is ready. The login flow needs it: the clicks
// queued behind the one that closes the login dialog are delivered before
// the flow goes on, to a window whose command buttons are still hidden, and
// those made while the tabs load would find them hidden too: the first click
// on a toolbar button right after login was lost.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* window);
    ~InputHold() override; // gives back what it still holds

    void start();
    // Gives the held clicks back, in order, to whatever lies at their place
    // once the window's pending layouts are done (posted: they run after the
    // caller returns to the event loop).
    void release();
    int held() const { return int(held_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Click {
        int type;
        QPointF global;
        int button;
        int buttons;
        int modifiers;
    };
    QPointer<QWidget> window_;
    QList<Click> held_;
    bool holding_ = false;
};
