#pragma once

#include <QList>
#include <QRect>

// One monitor of a session: its area in device pixels and whether the
// server is to treat it as the primary one.
struct Monitor {
    QRect area;
    bool primary = false;
    bool operator==(const Monitor&) const = default;
};

// The monitors as the server is to get them: the primary at 0,0 (the first
// when none is marked), and the columns and rows no monitor covers taken out,
// so a chosen set of monitors that are not neighbours leaves no gap in the
// remote desktop. FreeRDP sends the array as given.
QList<Monitor> ServerLayout(QList<Monitor> monitors);
// The smallest rectangle holding them all.
QRect Bounds(const QList<Monitor>& monitors);
