#pragma once

#include <QWidget>

// Never shown: holds the toolbar toggle pictures the main window borrows.
class TImageForm : public QWidget {
    Q_OBJECT
public:
    explicit TImageForm(QWidget* parent = nullptr);
};

extern TImageForm* ImageForm;
