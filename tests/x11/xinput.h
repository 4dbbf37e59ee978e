#pragma once

#include <QPoint>

// Real input through the X server (XTest), for tests that run on Xvfb with
// Qt's xcb platform: events take the path a person's do, window manager
// grabs and Qt's event queue included.
namespace xinput {
bool available();
void click(const QPoint& global);
void key(unsigned keysymOrCode, bool down); // an X key code
void flush();
// True when another client could grab the keyboard now (it lets go at once).
bool keyboardFree();
// A window's 32-bit CARDINAL property as another client reads it; -1 when
// it has none.
long cardinal(unsigned long window, const char* name);
} // namespace xinput
