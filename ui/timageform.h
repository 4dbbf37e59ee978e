#pragma once

#include <QLabel>
#include <QPointer>

// A picture or line that reports a click (press and release over it).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// Never shown: holds the toolbar toggle. Image1 moves onto the main window
// (AttachToolbarToggle); Image2 and Image3 only keep the down and up arrows.
class TImageForm : public QWidget {
    Q_OBJECT
public:
    explicit TImageForm(QWidget* parent = nullptr);

    ClickLabel* Image1;
    ClickLabel* Image2;
    ClickLabel* Image3;

    // The toolbar the toggle hides and shows; by default Form1's ToolBar1.
    void setToolbar(QWidget* toolbar) { toolbar_ = toolbar; }
    QWidget* toolbar() const;

public slots:
    void Image1Click();

private:
    QPointer<QWidget> toolbar_;
};

extern TImageForm* ImageForm;
