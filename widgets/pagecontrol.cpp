#include "pagecontrol.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <vector>

namespace {
// Geometry of the strip, in pixels.
constexpr int kStripHeight = 30;
constexpr int kTabTop = 2;
constexpr int kTabHeight = 28;
constexpr int kLeftInset = 24; // room for the toolbar toggle over the strip's corner
constexpr int kSlant = 6;
constexpr int kOverlap = -6; // negative: a gap between neighbours
constexpr int kMargin = 5;
constexpr int kImageMargin = 5;
constexpr int kImageSize = 16;
constexpr int kCloseSize = 12;
constexpr int kCloseGap = 3;
constexpr int kButtonWidth = 18;

QFont StripFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    return font;
}
} // namespace

// The row of tabs: drawn, hit-tested and laid out here. Positions are kept
// as running sums and rebuilt only when something on the strip changed, so a
// control with thousands of pages stays cheap to extend and to paint.
class TabStrip : public QWidget {
public:
    explicit TabStrip(PageControl* pc) : QWidget(pc), pc_(pc) {
        setFont(StripFont());
        setMouseTracking(true);
    }

    // The tab at index (and every one after it) may have moved or changed
    // its width.
    void invalidateFrom(int index) {
        valid_ = qMin(valid_, qMax(1, index + 1));
        update();
    }

    // Left edge of every tab relative to the first, and the total, rebuilt
    // from the first tab that changed: appending a tab costs one step.
    void ensureLayout() const {
        const int n = pc_->PageCount();
        if (valid_ >= n + 1 && static_cast<int>(xs_.size()) == n + 1)
            return;
        xs_.resize(static_cast<size_t>(n) + 1);
        xs_[0] = 0;
        for (int i = qMax(0, valid_ - 1); i < n; ++i)
            xs_[static_cast<size_t>(i) + 1] = xs_[static_cast<size_t>(i)] + tabWidth(i) - kOverlap;
        valid_ = n + 1;
        first_ = qBound(0, first_, qMax(0, n - 1));
    }

    int tabWidth(int index) const {
        TabSheet* s = pc_->pages_.at(index);
        if (s->textWidth_ < 0)
            s->textWidth_ = fontMetrics().horizontalAdvance(s->caption_);
        int w = 2 * kSlant + kMargin + kImageSize + kImageMargin + s->textWidth_ + kMargin;
        if (s == pc_->active_)
            w += kCloseSize + kCloseGap;
        return w;
    }

    QRect tabRect(int index) const {
        ensureLayout();
        if (index < 0 || index >= pc_->PageCount())
            return {};
        const int x =
            kLeftInset + xs_[static_cast<size_t>(index)] - xs_[static_cast<size_t>(first_)];
        return QRect(x, kTabTop, tabWidth(index), kTabHeight);
    }

    QRect closeRect() const {
        const int i = pc_->ActivePageIndex();
        if (i < 0)
            return {};
        const QRect r = tabRect(i);
        if (r.right() < 0 || r.left() >= width())
            return {};
        return QRect(r.right() - kSlant - kMargin - kCloseSize + 1,
                     r.top() + (r.height() - kCloseSize) / 2, kCloseSize, kCloseSize);
    }

    bool overflows() const {
        ensureLayout();
        return kLeftInset + xs_.back() + kOverlap > width() || first_ > 0;
    }

    void scrollBy(int delta) {
        ensureLayout();
        first_ = qBound(0, first_ + delta, qMax(0, pc_->PageCount() - 1));
        update();
    }

    void ensureVisible(int index) {
        ensureLayout();
        if (index < 0)
            return;
        if (index < first_)
            first_ = index;
        while (first_ < index && tabRect(index).right() >= width())
            ++first_;
        update();
    }

    int indexAt(const QPoint& p) const {
        ensureLayout();
        const int n = pc_->PageCount();
        for (int i = first_; i < n; ++i) {
            const QRect r = tabRect(i);
            if (r.left() > p.x())
                break;
            if (r.contains(p))
                return i;
        }
        return -1;
    }

    // The gap a dragged tab would land in: 0 .. PageCount().
    int slotAt(const QPoint& p) const {
        ensureLayout();
        const int n = pc_->PageCount();
        for (int i = first_; i < n; ++i) {
            const QRect r = tabRect(i);
            if (p.x() < r.center().x())
                return i;
        }
        return n;
    }

    bool dragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent*) override {
        ensureLayout();
        QPainter p(this);
        p.fillRect(rect(), PageControl::BackgroundColor());
        p.setPen(PageControl::FlatColor());
        p.drawLine(0, height() - 1, width(), height() - 1);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = pc_->PageCount();
        int activeIndex = -1;
        for (int i = first_; i < n; ++i) {
            const QRect r = tabRect(i);
            if (r.left() >= width())
                break;
            if (pc_->pages_.at(i) == pc_->active_)
                activeIndex = i; // drawn last, over its neighbours
            else
                paintTab(p, i, r, false);
        }
        if (activeIndex >= 0)
            paintTab(p, activeIndex, tabRect(activeIndex), true);
        if (dragging_ && dropSlot_ >= 0) {
            const int x = dropSlot_ < n ? tabRect(dropSlot_).left() + kSlant / 2
                                        : tabRect(n - 1).right() - kSlant / 2;
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(QRect(x - 1, kTabTop, 2, kTabHeight), Qt::black);
            QPolygon arrow;
            arrow << QPoint(x - 4, 0) << QPoint(x + 4, 0) << QPoint(x, 5);
            p.setBrush(Qt::black);
            p.setPen(Qt::NoPen);
            p.drawPolygon(arrow);
        }
    }

    void paintTab(QPainter& p, int index, const QRect& r, bool active) {
        TabSheet* s = pc_->pages_.at(index);
        const qreal bottom = active ? height() : height() - 1;
        QPainterPath shape;
        shape.moveTo(r.left() + 0.5, bottom);
        shape.lineTo(r.left() + kSlant + 0.5, r.top() + 0.5);
        shape.lineTo(r.right() - kSlant + 0.5, r.top() + 0.5);
        shape.lineTo(r.right() + 0.5, bottom);
        if (active) {
            p.fillPath(shape, Qt::white);
        } else {
            QLinearGradient g(0, r.top(), 0, r.bottom());
            g.setColorAt(0, QColor(246, 248, 252));
            g.setColorAt(1, QColor(226, 232, 245));
            p.fillPath(shape, g);
        }
        p.setPen(PageControl::FlatColor());
        p.drawPath(shape);
        if (active) {
            p.fillRect(QRectF(r.left() + kSlant + 1, r.top() + 1, r.width() - 2 * kSlant - 1, 3),
                       PageControl::HighlightBarColor());
        }
        int x = r.left() + kSlant + kMargin;
        if (s->imageIndex_ >= 0) {
            const QPixmap pm = pc_->Image(s->imageIndex_);
            if (!pm.isNull())
                p.drawPixmap(x, r.top() + (r.height() - kImageSize) / 2 + 1, kImageSize, kImageSize,
                             pm);
        }
        x += kImageSize + kImageMargin;
        p.setPen(Qt::black);
        p.drawText(QRect(x, r.top() + 1, s->textWidth_ + 1, r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s->caption_);
        if (active) {
            const QRect c = closeRect();
            if (!c.isEmpty()) {
                p.setPen(PageControl::FlatColor());
                p.setBrush(hoverClose_ ? PageControl::FlatColor() : PageControl::BackgroundColor());
                p.drawRoundedRect(QRectF(c).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
                p.setPen(QPen(hoverClose_ ? Qt::white : QColor(70, 90, 120), 1.5));
                p.drawLine(QPointF(c.left() + 3.5, c.top() + 3.5),
                           QPointF(c.right() - 2.5, c.bottom() - 2.5));
                p.drawLine(QPointF(c.right() - 2.5, c.top() + 3.5),
                           QPointF(c.left() + 3.5, c.bottom() - 2.5));
            }
        }
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(e);
        const QPoint pos = e->position().toPoint();
        if (closeRect().contains(pos)) {
            pressedClose_ = true;
            return;
        }
        const int i = indexAt(pos);
        pressIndex_ = i;
        pressPos_ = pos;
        if (i >= 0)
            pc_->setActivePage(pc_->Pages(i));
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint pos = e->position().toPoint();
        const bool hover = closeRect().contains(pos);
        if (hover != hoverClose_) {
            hoverClose_ = hover;
            update();
        }
        if (!(e->buttons() & Qt::LeftButton) || pressIndex_ < 0)
            return;
        if (!dragging_ && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance())
            dragging_ = true;
        if (dragging_) {
            const int slot = slotAt(pos);
            if (slot != dropSlot_) {
                dropSlot_ = slot;
                update();
            }
        }
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return QWidget::mouseReleaseEvent(e);
        const QPoint pos = e->position().toPoint();
        const bool close = pressedClose_ && closeRect().contains(pos);
        const bool drop = dragging_ && dropSlot_ >= 0 && pressIndex_ >= 0;
        const int from = pressIndex_;
        const int slot = dropSlot_;
        pressedClose_ = false;
        dragging_ = false;
        pressIndex_ = -1;
        dropSlot_ = -1;
        update();
        if (drop && from < pc_->PageCount())
            pc_->MoveTab(from, slot > from ? slot - 1 : slot);
        if (close)
            pc_->CloseActiveTab(); // the control decides; this widget outlives the close
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()) >= 0)
            emit pc_->OnDblClick();
    }

    void leaveEvent(QEvent*) override {
        if (hoverClose_) {
            hoverClose_ = false;
            update();
        }
    }

    void wheelEvent(QWheelEvent* e) override {
        if (overflows())
            scrollBy(e->angleDelta().y() > 0 ? -1 : 1);
    }

private:
    PageControl* pc_;
    mutable std::vector<int> xs_{0};
    mutable int valid_ = 1; // xs_[0 .. valid_ - 1] hold

    mutable int first_ = 0;
    int pressIndex_ = -1;
    QPoint pressPos_;
    bool dragging_ = false;
    int dropSlot_ = -1;
    bool pressedClose_ = false;
    bool hoverClose_ = false;
};

// ---------------------------------------------------------------- TabSheet

// Born hidden in the page area, where it is shown when it becomes active: a
// sheet made as a window first would keep a window's extra data for good, and
// one moved out of the hidden holder is first searched for among all the
// others (a load of many tabs grew with the square of their number).
TabSheet::TabSheet(PageControl* pageControl)
    : QWidget(pageControl->area_), pageControl_(pageControl) {
    hide();
    pageControl_->attach(this);
}

TabSheet::~TabSheet() {
    if (pageControl_)
        pageControl_->detach(this);
}

void TabSheet::setCaption(const QString& caption) {
    caption_ = caption;
    textWidth_ = -1;
    if (pageControl_) {
        pageControl_->strip_->invalidateFrom(index_);
        pageControl_->pagesChanged();
    }
}

void TabSheet::setImageIndex(int index) {
    if (imageIndex_ == index)
        return;
    imageIndex_ = index;
    if (pageControl_)
        pageControl_->strip_->update();
}

int TabSheet::PageIndex() const {
    return pageControl_ ? index_ : -1;
}

void TabSheet::AlignClient(QWidget* widget) {
    aligned_.append(widget);
    widget->setGeometry(rect());
}

void TabSheet::resizeEvent(QResizeEvent* event) {
    for (const QPointer<QWidget>& w : std::as_const(aligned_))
        if (w)
            w->setGeometry(rect());
    QWidget::resizeEvent(event);
    emit OnResize(this);
}

// ------------------------------------------------------------- PageControl

PageControl::PageControl(QWidget* parent) : QWidget(parent) {
    strip_ = new TabStrip(this);
    strip_->setObjectName(QStringLiteral("TabStrip"));
    // A plain parent rather than a stacked layout: switching pages must not
    // touch the other pages, however many there are.
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("PageArea"));
    area_->setAutoFillBackground(true);
    QPalette white = area_->palette();
    white.setColor(QPalette::Window, Qt::white);
    area_->setPalette(white);
    // The other pages wait in a parent that is never shown, so painting and
    // switching cost the same with five pages or five thousand.
    holder_ = new QWidget(this);
    holder_->setObjectName(QStringLiteral("HiddenPages"));
    holder_->hide();

    auto makeButton = [this](const QString& name, Qt::ArrowType arrow) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setArrowType(arrow);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    auto* left = makeButton(QStringLiteral("ScrollLeftButton"), Qt::LeftArrow);
    auto* right = makeButton(QStringLiteral("ScrollRightButton"), Qt::RightArrow);
    connect(left, &QToolButton::clicked, this, [this] { strip_->scrollBy(-1); });
    connect(right, &QToolButton::clicked, this, [this] { strip_->scrollBy(1); });
    left->hide();
    right->hide();

    menuButton_ = makeButton(QStringLiteral("TabMenuButton"), Qt::DownArrow);
    menuButton_->setToolTip(QString());
    tabMenu_ = new QMenu(this);
    tabMenu_->setObjectName(QStringLiteral("TabMenu"));
    menuButton_->setMenu(tabMenu_);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    connect(tabMenu_, &QMenu::aboutToShow, this, &PageControl::fillTabMenu);
}

PageControl::~PageControl() {
    // Sheets go first, last to first, without change events: the owner is
    // being torn down too.
    ++closing_;
    while (!pages_.isEmpty())
        delete pages_.takeLast();
    active_ = nullptr;
}

QColor PageControl::BackgroundColor() {
    return QColor(211, 218, 237);
}
QColor PageControl::FlatColor() {
    return QColor(148, 182, 206);
}
QColor PageControl::HighlightBarColor() {
    return QColor(128, 128, 255);
}

TabSheet* PageControl::Pages(int index) const {
    return index >= 0 && index < pages_.size() ? pages_.at(index) : nullptr;
}

int PageControl::ActivePageIndex() const {
    return active_ ? active_->index_ : -1;
}

void PageControl::setActivePage(TabSheet* page) {
    if (page && page->pageControl_ != this)
        return;
    if (page == active_)
        return;
    TabSheet* previous = active_;
    active_ = page;
    showActive(previous);
    // The active tab is wider: it carries the close button.
    if (previous)
        strip_->invalidateFrom(previous->index_);
    if (page)
        strip_->invalidateFrom(page->index_);
    strip_->ensureVisible(ActivePageIndex());
    pagesChanged();
    emit OnChange();
}

void PageControl::showActive(TabSheet* previous) {
    if (previous && previous != active_ && previous->pageControl_ == this) {
        // A few hundred pages per holder: taking a page out of its parent
        // searches that parent's children, and closing every tab one by one
        // (the window's teardown) did so over all of them.
        if (holder_->children().size() >= kPagesPerHolder) {
            holder_ = new QWidget(this);
            holder_->setObjectName(QStringLiteral("HiddenPages"));
            holder_->hide();
        }
        previous->setParent(holder_);
    }
    if (active_) {
        if (active_->parentWidget() != area_)
            active_->setParent(area_);
        active_->setGeometry(area_->rect());
        active_->show();
    }
}

void PageControl::setActivePageIndex(int index) {
    if (TabSheet* page = Pages(index))
        setActivePage(page);
}

bool PageControl::CloseActiveTab() {
    QPointer<TabSheet> sheet = active_;
    if (!sheet)
        return false;
    bool allow = false;
    emit OnClose(allow);
    if (!allow || !sheet)
        return false;
    const int k = sheet->index_;
    ++closing_;
    delete sheet.data();
    --closing_;
    // The page before the closed one, or the new first.
    setActivePage(Pages(k > 0 ? k - 1 : 0));
    if (!active_ && pages_.isEmpty())
        emit OnChange(); // no page left: still a change of the active page
    return true;
}

void PageControl::MoveTab(int from, int to) {
    if (from < 0 || from >= pages_.size() || to < 0 || to >= pages_.size() || from == to)
        return;
    pages_.move(from, to);
    renumber(qMin(from, to), qMax(from, to));
    strip_->invalidateFrom(qMin(from, to));
    pagesChanged();
}

void PageControl::setImages(std::function<QPixmap(int)> images) {
    images_ = std::move(images);
    strip_->update();
}

QPixmap PageControl::Image(int index) const {
    return images_ ? images_(index) : QPixmap();
}

QWidget* PageControl::tabStrip() const {
    return strip_;
}
QRect PageControl::TabRect(int index) const {
    return strip_->tabRect(index);
}
QRect PageControl::CloseButtonRect() const {
    return strip_->closeRect();
}

void PageControl::attach(TabSheet* sheet) {
    sheet->index_ = static_cast<int>(pages_.size());
    pages_.append(sheet);
    strip_->invalidateFrom(sheet->index_);
    sheet->setGeometry(area_->rect());
    pagesChanged();
}

void PageControl::detach(TabSheet* sheet) {
    const int k = sheet->index_;
    if (k < 0 || k >= pages_.size() || pages_.at(k) != sheet)
        return;
    pages_.removeAt(k);
    renumber(k, static_cast<int>(pages_.size()) - 1);
    strip_->invalidateFrom(k);
    sheet->pageControl_ = nullptr;
    sheet->index_ = -1;
    pagesChanged();
    if (active_ != sheet)
        return;
    active_ = nullptr;
    // A sheet freed directly, not through CloseActiveTab: the neighbour
    // takes over at once.
    if (!closing_)
        setActivePage(Pages(k > 0 ? k - 1 : 0));
}

void PageControl::renumber(int from, int to) {
    for (int i = qMax(0, from); i <= to && i < pages_.size(); ++i)
        pages_.at(i)->index_ = i;
}

void PageControl::setPlaceholder(QWidget* widget) {
    if (placeholder_ == widget)
        return;
    if (placeholder_)
        placeholder_->hide();
    placeholder_ = widget;
    if (widget && widget->parentWidget() != area_)
        widget->setParent(area_);
    placePlaceholder();
}

void PageControl::placePlaceholder() {
    if (!placeholder_)
        return;
    if (!pages_.isEmpty()) {
        placeholder_->hide();
        return;
    }
    const QSize size = placeholder_->sizeHint().boundedTo(area_->size());
    QRect r(QPoint(), size);
    r.moveCenter(area_->rect().center());
    placeholder_->setGeometry(r);
    placeholder_->show();
    placeholder_->raise();
}

void PageControl::pagesChanged() {
    placePlaceholder();
    const bool scroll = strip_->overflows();
    for (const char* name : {"ScrollLeftButton", "ScrollRightButton"})
        if (auto* b = findChild<QToolButton*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            if (b->isVisibleTo(this) != scroll) {
                b->setVisible(scroll);
                relayout();
            }
}

void PageControl::fillTabMenu() {
    tabMenu_->clear();
    for (TabSheet* page : std::as_const(pages_)) {
        QAction* a = tabMenu_->addAction(Image(page->ImageIndex()), page->Caption());
        a->setCheckable(true);
        a->setChecked(page == active_);
        QPointer<TabSheet> target = page;
        connect(a, &QAction::triggered, this, [this, target] {
            if (target)
                setActivePage(target);
        });
    }
}

void PageControl::resizeEvent(QResizeEvent* event) {
    relayout();
    QWidget::resizeEvent(event);
}

void PageControl::relayout() {
    const int w = width();
    int right = w;
    menuButton_->setGeometry(right - kButtonWidth, kTabTop + 4, kButtonWidth, kTabHeight - 8);
    right -= kButtonWidth;
    for (const char* name : {"ScrollRightButton", "ScrollLeftButton"}) {
        auto* b = findChild<QToolButton*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        if (b && b->isVisibleTo(this)) {
            b->setGeometry(right - kButtonWidth, kTabTop + 4, kButtonWidth, kTabHeight - 8);
            right -= kButtonWidth;
        }
    }
    strip_->setGeometry(0, 0, right, kStripHeight);
    area_->setGeometry(1, kStripHeight, qMax(0, w - 2), qMax(0, height() - kStripHeight - 1));
    if (active_)
        active_->setGeometry(area_->rect());
    strip_->ensureVisible(ActivePageIndex());
    placePlaceholder();
}

void PageControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), BackgroundColor());
    p.fillRect(QRect(0, kStripHeight - 1, width(), height() - kStripHeight + 1), Qt::white);
    p.setPen(FlatColor());
    p.drawRect(QRect(0, kStripHeight - 1, width() - 1, height() - kStripHeight));
}

void PageControl::contextMenuEvent(QContextMenuEvent* event) {
    // A right click inside a page belongs to what the page shows (a remote
    // session takes its own clicks), not to the control.
    if (area_->geometry().contains(event->pos()) && active_) {
        event->ignore();
        return;
    }
    bool handled = false;
    emit OnContextPopup(event->pos(), handled);
    if (!handled && PopupMenu)
        PopupMenu->popup(event->globalPos());
    event->accept();
}
