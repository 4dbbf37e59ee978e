#pragma once

#include "tform1.h"

#include <QMenu>
#include <QStyle>

// What keeps a menu of the window from showing whole on a screen of the given
// height: its height in one column (a menu taller than the screen wraps into
// columns), and every caption that its item would cut. Submenus too. Empty
// when it fits.
inline QString MenuMisfit(QMenu* menu, int screenHeight = 768) {
    QString out;
    menu->ensurePolished();
    int items = 0, top = INT_MAX, bottom = 0;
    for (QAction* a : menu->actions()) {
        if (!a->isVisible())
            continue;
        const QRect r = menu->actionGeometry(a);
        items += r.height();
        top = qMin(top, r.top());
        bottom = qMax(bottom, r.bottom());
        if (a->isSeparator())
            continue;
        // A submenu's item keeps room at its right for the arrow.
        const int room =
            TForm1::PopupMenuTextRect(r).width() - (a->menu() ? 24 : 0);
        if (TForm1::PopupMenuTextWidth(a->text(), menu->font()) > room)
            out += QStringLiteral("cut: %1 (%2 px); ").arg(a->text()).arg(room);
        if (a->menu())
            out += MenuMisfit(a->menu(), screenHeight);
    }
    // The frame around the items, as the menu lays itself out.
    const int frame = menu->sizeHint().height() - (bottom - top + 1);
    if (items + frame > screenHeight)
        out += QStringLiteral("%1 is %2 px tall; ").arg(menu->objectName()).arg(items + frame);
    return out;
}
