#pragma once

#include <QtGlobal>
#include <functional>

// Milliseconds of a monotonic clock as an unsigned 32-bit count: it wraps
// every 2^32 ms (about 49.7 days), and callers subtract modulo 2^32.
quint32 GetTickCount();

// Replaces the clock (tests); an empty function restores it.
void SetTickSource(std::function<quint32()> source);
