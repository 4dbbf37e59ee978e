#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class RdpClient;
class QTimer;

// The overview: every connected session as a thumbnail with its title, state
// and time connected; a click switches to its tab. While shown it repaints
// every kRepaintMs (a session on screen changes live); a session off screen
// keeps its last frame, and is let to send one fresh screen every kRefreshMs.
// A thumbnail is scaled again only when its session's frame changed.
class TOverviewForm : public QWidget {
    Q_OBJECT
public:
    struct Tile {
        QPointer<RdpClient> client;
        QString title;
        QString state;
        QString elapsed;
    };
    // The connected sessions, in tab order; asked at every repaint.
    using Source = std::function<QList<Tile>()>;

    TOverviewForm(Source source, QWidget* parent);

    static constexpr int kRepaintMs = 1000;
    static constexpr int kRefreshMs = 10000;

    // The tiles as last painted, and the one at a point (-1: none).
    const QList<Tile>& tiles() const { return tiles_; }
    int tileAt(const QPoint& p) const;
    QRect tileRect(int index) const;

signals:
    void activated(RdpClient* client);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void reload();
    void forget(); // every thumbnail
    void refreshOffScreen();
    const QImage& thumbnail(RdpClient* client, const QSize& size);

    struct Thumb {
        QImage image;
        bool stale = true; // the frame changed since it was scaled
        QMetaObject::Connection watch; // marks it stale
    };
    Source source_;
    QList<Tile> tiles_;
    QHash<RdpClient*, Thumb> thumbs_;
    QTimer* repaint_;
    QTimer* refresh_;
};
