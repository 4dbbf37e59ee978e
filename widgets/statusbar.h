#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

// A pane of the status bar: a text drawn in the bar's font and colours.
class StatusPane : public QWidget {
    Q_OBJECT
public:
    explicit StatusPane(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void setCaption(const QString& caption);
    Qt::Alignment Alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);

signals:
    void MouseDown(QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    virtual int textLeft() const { return 2; }

private:
    friend class StatusBar;
    void fitCaption();

    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    int baseWidth_ = -1; // the width the bar gave it; -1: takes the rest
};

// A pane with a picture before its text.
class GlyphStatus : public StatusPane {
    Q_OBJECT
public:
    explicit GlyphStatus(QWidget* parent = nullptr);

    int ImageIndex() const { return imageIndex_; }
    void setImageIndex(int index);
    // The picture list the index refers to.
    void setImages(std::function<QPixmap(int)> images);

protected:
    void paintEvent(QPaintEvent* event) override;
    int textLeft() const override;

private:
    int imageIndex_ = -1;
    std::function<QPixmap(int)> images_;
};

// The bar: fixed-width panes from the left, the last one takes the rest.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    // width < 0: the pane takes the remaining width.
    void AddPane(StatusPane* pane, int width);

    static QColor BarColor();  // 225, 233, 239
    static QColor TextColor(); // 6, 79, 145

protected:
    void paintEvent(QPaintEvent* event) override;
};
