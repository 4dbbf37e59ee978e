#pragma once

#include <QWidget>
#include <functional>

// Drives a modal dialog for real: once the next modal widget is up, runs the
// action on it (which typically clicks a button). Call before exec().
void WhenModal(std::function<void(QWidget* modal)> action, int timeoutMs = 5000);

// Finds a child by object name and type, failing loudly when missing.
template <typename T> T* Child(QObject* parent, const QString& name) {
    T* w = parent->findChild<T*>(name);
    if (!w)
        qFatal("no child %s", qPrintable(name));
    return w;
}

// Types text as a person would, CJK included (an input-method commit).
void TypeText(QWidget* edit, const QString& text);
