#pragma once

#include <QMainWindow>

class ConnectStore;

// The main window.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(const QString& appDir, QWidget* parent = nullptr);
    ~TForm1() override;

    QString appDir() const { return appDir_; }
    ConnectStore& store() { return *store_; }

    // --- connection editor flows: defined in tform1_editor.cpp ---
    // --- menu drawing, toolbar toggle, About box: defined in tform1_finish.cpp ---
    // Draws the items of a menu (but its separators) through the two handlers.
    static void InstallMenuOwnerDraw(QMenu* menu);
    static void PopupMenuMeasureItem(QAction* item, QPainter* canvas, int& width, int& height);
    static void PopupMenuDrawItem(QAction* item, QPainter* canvas, const QRect& rect,
                                  bool highlighted);
    static QRect PopupMenuTextRect(const QRect& itemRect); // where the caption goes

private:
    QString appDir_;
    ConnectStore* store_;
};

extern TForm1* Form1;
