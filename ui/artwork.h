#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, one consistent set. Indexes follow the image lists
// the windows use.
namespace Artwork {

// 16 x 16: 0 monitor with a lit screen (connected), 1 dark screen (not connected).
QPixmap ImageList1(int index);
// 64 x 64 toolbar and menu pictures: 0 closed padlock, 1 page with plus, 2 page
// with tick, 3 open padlock, 4 green arrow right, 5 two monitors, 6 circular
// arrows, 7 exclamation mark, 8 green play sign, 9 blue play sign, 10 red
// minus sign, 11 list with ticks.
QPixmap ImageList2(int index);
// 16 x 16: 0 blue question mark.
QPixmap ImageList3(int index);
// 32 x 32: 0 computer with a network globe.
QPixmap ImageList4(int index);

QPixmap Keys();         // 64 x 64, login dialog
QPixmap Padlock();      // 64 x 64, password dialog
QPixmap AboutPicture(); // 128 x 128, monitor with a green remote-desktop badge
QPixmap ArrowUp();      // 20 x 20, toolbar toggle
QPixmap ArrowDown();    // 20 x 20

} // namespace Artwork
