// TForm1: the owner-drawn tab menu, the toolbar toggle and the About box.
#include "tform1.h"

#include "artwork.h"
#include "fonts.h"
#include "pagecontrol.h"
#include "statusbar.h"
#include "taboutform.h"
#include "timageform.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QToolBar>

namespace {

constexpr int kMenuItemWidth = 400;
// Right of the caption: room for a submenu's arrow.
constexpr int kMenuArrowRoom = 32;
constexpr int kMenuPicture = 64;
constexpr int kMenuTextLeft = 80;
const QColor kMenuHighlight(60, 148, 212);

// Draws the items of one menu through TForm1's measure and draw handlers;
// separators and everything else keep the usual look.
class OwnerDrawMenuStyle : public QProxyStyle {
public:
    explicit OwnerDrawMenuStyle(QMenu* menu) : menu_(menu) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || widget != menu_ || !item ||
            item->menuItemType == QStyleOptionMenuItem::Separator)
            return s;
        int width = s.width();
        // The framework's height for an item with a picture of the menu's
        // image list: the text's height, but at least the picture's.
        int height = qMax(s.height(), kMenuPicture + 2);
        TForm1::PopupMenuMeasureItem(ActionOf(*item), nullptr, width, height);
        return {width, height};
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || widget != menu_ || !item ||
            item->menuItemType == QStyleOptionMenuItem::Separator) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The canvas as the framework hands it to a handler: the menu's
        // background brush, its text colour and its font.
        const bool highlighted = item->state & State_Selected;
        const bool enabled = item->state & State_Enabled;
        painter->save();
        painter->setBrush(item->palette.brush(QPalette::Window));
        painter->setPen(
            item->palette.color(enabled ? QPalette::Active : QPalette::Disabled,
                                highlighted ? QPalette::HighlightedText : QPalette::WindowText));
        painter->setFont(item->font);
        TForm1::PopupMenuDrawItem(ActionOf(*item, true), painter, item->rect, highlighted);
        painter->restore();
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
            QStyleOption arrow(*item);
            arrow.rect = QRect(item->rect.right() - kMenuArrowRoom + 8, item->rect.top(),
                               kMenuArrowRoom - 16, item->rect.height());
            proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
        }
    }

private:
    // The option does not name its action: find it by caption and, when
    // drawing (the places are known by then), by place among equal captions.
    QAction* ActionOf(const QStyleOptionMenuItem& item, bool byPlace = false) const {
        const QString caption = item.text.section(u'\t', 0, 0);
        QAction* found = nullptr;
        for (QAction* action : menu_->actions()) {
            if (action->isSeparator() || action->text() != caption)
                continue;
            if (!byPlace || menu_->actionGeometry(action) == item.rect)
                return action;
            if (!found)
                found = action;
        }
        return found;
    }

    QMenu* menu_;
};

QPixmap MenuPicture(const QAction* item) {
    bool ok = false;
    const int index = item->property("ImageIndex").toInt(&ok);
    if (ok && index >= 0)
        return Artwork::ImageList2(index);
    return item->icon().pixmap(kMenuPicture, kMenuPicture);
}

} // namespace

void TForm1::InstallMenuOwnerDraw() {
    InstallMenuOwnerDraw(PopupMenu1);
    for (QMenu* submenu : PopupMenu1->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        InstallMenuOwnerDraw(submenu);
}

void TForm1::InstallMenuOwnerDraw(QMenu* menu) {
    // Not the menu's QObject child: those go before the menu stops painting.
    auto* style = new OwnerDrawMenuStyle(menu);
    menu->setStyle(style);
    QObject::connect(menu, &QObject::destroyed, [style] { delete style; });
}

// 400 pixels, or as wide as a longer caption (a translation) needs, so no
// caption is cut.
void TForm1::PopupMenuMeasureItem(QAction* item, QPainter* canvas, int& width, int& height) {
    Q_UNUSED(canvas);
    Q_UNUSED(height); // the framework's height fits the pictures
    width = kMenuItemWidth;
    if (item) {
        // A command's keys stand at the right, a space's width from the caption.
        const QString keys = item->property("KeyText").toString();
        const int keysWidth = keys.isEmpty() ? 0 : PopupMenuTextWidth(keys + u' ', item->font());
        width = qMax(width, kMenuTextLeft + PopupMenuTextWidth(item->text(), item->font()) +
                                keysWidth + kMenuArrowRoom);
    }
}

int TForm1::PopupMenuTextWidth(const QString& caption, const QFont& menuFont) {
    return QFontMetrics(ConsolasFont(22, menuFont))
        .size(Qt::TextSingleLine | Qt::TextShowMnemonic, caption)
        .width();
}

QRect TForm1::PopupMenuTextRect(const QRect& itemRect) {
    return itemRect.adjusted(kMenuTextLeft, 0, 0, 0);
}

void TForm1::PopupMenuDrawItem(QAction* item, QPainter* canvas, const QRect& rect,
                               bool highlighted) {
    if (highlighted)
        canvas->setBrush(kMenuHighlight);
    canvas->fillRect(rect, canvas->brush());
    canvas->setFont(ConsolasFont(22, canvas->font()));
    if (!item)
        return;
    canvas->drawText(PopupMenuTextRect(rect),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                     item->text());
    if (const QString keys = item->property("KeyText").toString(); !keys.isEmpty())
        canvas->drawText(rect.adjusted(0, 0, -kMenuArrowRoom, 0),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, keys);
    canvas->drawPixmap(rect.topLeft(), MenuPicture(item));
    // The check items, which have no picture, show their state in its place.
    if (item->isCheckable() && item->isChecked()) {
        canvas->save();
        canvas->setRenderHint(QPainter::Antialiasing);
        canvas->setPen(QPen(canvas->pen().color(), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPoint o = rect.topLeft() + QPoint(0, (rect.height() - kMenuPicture) / 2);
        canvas->drawPolyline(QPolygon({o + QPoint(18, 34), o + QPoint(28, 44), o + QPoint(46, 22)}));
        canvas->restore();
    }
}

// The arrow lies over the top-left corner of the tab strip.
void TForm1::AttachToolbarToggle() {
    if (ImageForm) {
        ImageForm->setToolbar(ToolBar1);
        ImageForm->Image1->setParent(RzPageControl1);
        ImageForm->Image1->move(1, 2);
        ImageForm->Image1->show();
        ImageForm->Image1->raise();
    }
    // Any button pressed over the last pane opens the About box.
    connect(RzGlyphStatus2, &StatusPane::MouseDown, this, &TForm1::RzGlyphStatus2MouseDown,
            Qt::UniqueConnection);
}

void TForm1::RzGlyphStatus2MouseDown(QMouseEvent* event) {
    Q_UNUSED(event);
    TAboutForm about(this);
    about.exec();
}
