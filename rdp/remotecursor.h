#pragma once

#include "channeldata.h"

#include <QCursor>

// The view's cursor for the server's pointer: its image and hot spot, a
// blank cursor when the server hides it, the arrow for the default.
QCursor CursorFromShape(const PointerShape& shape);
