#include "modal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QTimer>
#include <memory>

void WhenModal(std::function<void(QWidget*)> action, int timeoutMs)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=]() {
        if (QWidget* w = QApplication::activeModalWidget()) {
            action(w);
            return;
        }
        if (clock->elapsed() > timeoutMs)
            qFatal("no modal widget appeared");
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

void TypeText(QWidget* edit, const QString& text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(edit, &e);
}
