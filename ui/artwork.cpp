#include "artwork.h"

#include <QPainter>

// Placeholder drawings until the real set lands: a labelled square per picture.
namespace {
QPixmap Placeholder(int size, QColor colour, const QString& label)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 6.0, size / 6.0);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(qMax(6, size / 3));
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, label);
    return pm;
}
} // namespace

namespace Artwork {
QPixmap ImageList1(int index) { return Placeholder(16, index == 0 ? Qt::darkGreen : Qt::darkGray, {}); }
QPixmap ImageList2(int index) { return Placeholder(64, QColor(40, 110, 180), QString::number(index)); }
QPixmap ImageList3(int) { return Placeholder(16, Qt::blue, QStringLiteral("?")); }
QPixmap ImageList4(int) { return Placeholder(32, QColor(40, 110, 180), {}); }
QPixmap Keys() { return Placeholder(64, QColor(200, 160, 40), QStringLiteral("K")); }
QPixmap Padlock() { return Placeholder(64, QColor(120, 120, 120), QStringLiteral("P")); }
QPixmap AboutPicture() { return Placeholder(128, QColor(40, 110, 180), QStringLiteral("RDP")); }
QPixmap ArrowUp() { return Placeholder(20, Qt::darkGray, QStringLiteral("^")); }
QPixmap ArrowDown() { return Placeholder(20, Qt::darkGray, QStringLiteral("v")); }
} // namespace Artwork
