#include "quickswitcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace {
constexpr QChar kApart = u'\n'; // between an entry's fields: no match runs across
constexpr int kWidth = 460;
constexpr int kRowsShown = 12;
} // namespace

QString SwitchIndex::fold(const QString& text) {
    QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    folded.remove(kApart);
    return folded;
}

void SwitchIndex::reset(const std::vector<SwitchEntry>& entries) {
    keys_.clear();
    keys_.reserve(entries.size());
    for (const SwitchEntry& e : entries)
        keys_.push_back(fold(e.title) + kApart + fold(e.address) + kApart + fold(e.user));
}

std::vector<int> SwitchIndex::match(const QString& query) const {
    const QString q = fold(query);
    std::vector<int> out;
    out.reserve(keys_.size());
    for (int i = 0; i < int(keys_.size()); ++i)
        if (keys_[size_t(i)].contains(q))
            out.push_back(i);
    return out;
}

QuickSwitcher::QuickSwitcher(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("QuickSwitcher"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    Edit_Find = new QLineEdit(this);
    Edit_Find->setObjectName(QStringLiteral("Edit_Find"));
    Edit_Find->setClearButtonEnabled(true);
    List_Found = new QListWidget(this);
    List_Found->setObjectName(QStringLiteral("List_Found"));
    List_Found->setFocusPolicy(Qt::NoFocus);
    List_Found->setUniformItemSizes(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    column->addWidget(Edit_Find);
    column->addWidget(List_Found);
    Edit_Find->installEventFilter(this);
    connect(Edit_Find, &QLineEdit::textChanged, this, &QuickSwitcher::Filter);
    connect(List_Found, &QListWidget::itemActivated, this, [this] { Choose(false); });
    hide();
}

void QuickSwitcher::open(std::vector<SwitchEntry> entries, qint32 current, const QRect& area) {
    entries_ = std::move(entries);
    index_.reset(entries_);
    List_Found->clear();
    for (const SwitchEntry& e : entries_) {
        // ● marks a connected one.
        QString text = (e.connected ? QStringLiteral("● ") : QStringLiteral("    ")) + e.title;
        if (!e.address.isEmpty())
            text += QStringLiteral("    ") + e.address;
        if (!e.user.isEmpty())
            text += QStringLiteral("    ") + e.user;
        auto* item = new QListWidgetItem(text, List_Found);
        item->setData(Qt::UserRole, e.id);
        if (e.id == current)
            List_Found->setCurrentItem(item);
    }
    {
        const QSignalBlocker quiet(Edit_Find);
        Edit_Find->clear();
    }
    const int rowHeight = qMax(List_Found->sizeHintForRow(0), fontMetrics().height() + 2);
    const int listHeight = rowHeight * qBound(1, int(entries_.size()), kRowsShown) + 6;
    List_Found->setFixedHeight(listHeight);
    const int width = qMin(kWidth, qMax(200, area.width() - 20));
    resize(width, sizeHint().height());
    move(area.left() + (area.width() - width) / 2, area.top() + 4);
    show();
    raise();
    Edit_Find->setFocus();
    if (QListWidgetItem* item = List_Found->currentItem())
        List_Found->scrollToItem(item);
}

std::vector<qint32> QuickSwitcher::listed() const {
    std::vector<qint32> ids;
    for (int i = 0; i < List_Found->count(); ++i)
        if (!List_Found->item(i)->isHidden())
            ids.push_back(List_Found->item(i)->data(Qt::UserRole).toInt());
    return ids;
}

void QuickSwitcher::Filter(const QString& query) {
    const std::vector<int> found = index_.match(query);
    List_Found->setUpdatesEnabled(false);
    size_t next = 0;
    for (int i = 0; i < List_Found->count(); ++i) {
        const bool hit = next < found.size() && found[next] == i;
        next += hit;
        List_Found->setRowHidden(i, !hit);
    }
    // The current row stays if it still matches; the first match otherwise.
    QListWidgetItem* current = List_Found->currentItem();
    if ((!current || current->isHidden()) && !found.empty())
        List_Found->setCurrentRow(found.front());
    else if (found.empty())
        List_Found->setCurrentRow(-1);
    List_Found->setUpdatesEnabled(true);
}

void QuickSwitcher::Choose(bool connect) {
    QListWidgetItem* item = List_Found->currentItem();
    if (!item || item->isHidden())
        return;
    const qint32 id = item->data(Qt::UserRole).toInt();
    hide();
    emit chosen(id, connect);
}

bool QuickSwitcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit_Find && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The list moves over the rows shown only.
            QCoreApplication::sendEvent(List_Found, event);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Choose(key->modifiers() & Qt::ControlModifier);
            return true;
        case Qt::Key_Escape:
            hide();
            return true;
        default:
            break;
        }
    }
    if (watched == Edit_Find && event->type() == QEvent::FocusOut) {
        // Gone when the user goes on elsewhere in the window; a switch to
        // another window or a menu leaves it for the return.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* now = QApplication::focusWidget();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            (!now || !isAncestorOf(now)))
            hide();
    }
    return QFrame::eventFilter(watched, event);
}
