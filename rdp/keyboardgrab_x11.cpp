// The keyboard grab: Qt's own through the platform (on X11 its xcb plugin
// makes it an active keyboard grab), flushed at once on X11: a release left
// in the connection's buffer kept the keyboard from everyone else until the
// next request went out.
#include "keyboardgrab.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

bool SetKeyboardGrab(QWidget* window, bool on) {
    QWindow* handle = window ? window->window()->windowHandle() : nullptr;
    if (!handle)
        return false;
    const bool done = handle->setKeyboardGrabEnabled(on);
#if QT_CONFIG(xcb)
    // Offscreen platforms may answer as X11 without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection())
        xcb_flush(x11->connection());
#endif
    return done;
}
