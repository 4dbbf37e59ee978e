#pragma once

#include <QFrame>
#include <QString>
#include <vector>

class QLineEdit;
class QListWidget;

// One connection as the quick switcher lists it.
struct SwitchEntry {
    qint32 id = 0; // the connection's myid
    QString title;
    QString address;
    QString user;
    bool connected = false;
};

// The entries' texts folded once (NFKC, then case folding: "Ａ１" finds "a1",
// Chinese as it is); a query is answered by one walk over them.
class SwitchIndex {
public:
    void reset(const std::vector<SwitchEntry>& entries);
    // The entries whose title, address or user contains the query, in order.
    std::vector<int> match(const QString& query) const;
    static QString fold(const QString& text);

private:
    std::vector<QString> keys_; // title, address and user, apart
};

// A small box over the tabs: typing filters the connections, the arrows
// move, Enter picks one (Ctrl+Enter: and connect it), Escape closes.
class QuickSwitcher : public QFrame {
    Q_OBJECT
public:
    explicit QuickSwitcher(QWidget* parent);

    // Shows at the top centre of area (in the parent's coordinates) with all
    // entries listed and the one with id current selected.
    void open(std::vector<SwitchEntry> entries, qint32 current, const QRect& area);
    // The ids listed now, in order.
    std::vector<qint32> listed() const;

    QLineEdit* Edit_Find;
    QListWidget* List_Found;

signals:
    void chosen(qint32 id, bool connect);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Filter(const QString& query);
    void Choose(bool connect);

    std::vector<SwitchEntry> entries_;
    SwitchIndex index_;
};
