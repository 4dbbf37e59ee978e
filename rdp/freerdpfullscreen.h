#pragma once

#include <QWidget>

class QLabel;

// The full-screen window of a session: a top-level window that is a child
// object of its client, holding the session view and a small bar to restore
// it. Its class name and object name are both "UIMainClass", the name the tab
// layer searches the widget tree for.
class UIMainClass : public QWidget {
    Q_OBJECT
public:
    explicit UIMainClass(QWidget* client);

    void setView(QWidget* view, const QString& title);
    QWidget* takeView();
    QWidget* restoreBar() const { return bar_; }
    // Screen area the bar keeps clear of (the toolbar of the window the
    // session came from): a click meant for a command there never lands on
    // the bar, nor one on the bar on the command.
    void setAvoid(const QRect& globalArea);

signals:
    void restoreRequested();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void place();

    QWidget* view_ = nullptr;
    QRect avoid_;
    QWidget* bar_;
    QLabel* title_;
};
