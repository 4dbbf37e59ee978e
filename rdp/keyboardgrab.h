#pragma once

class QWidget;

// The whole keyboard for a window, or let go of it: the one place that asks
// the platform. On X11 (Qt's xcb platform) an active keyboard grab, so the
// window manager's own keys (Alt+Tab, Super, Alt+F4) come to the window
// instead. False when the platform could not grab (another client holds the
// keyboard, or a platform without grabs).
bool SetKeyboardGrab(QWidget* window, bool on);
