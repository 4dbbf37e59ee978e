#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the protection password; opens nothing itself. The caller reads
// this_IsOk and Edit_Yuanmima after the modal loop.
class TLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit_Yuanmima;
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Image1;
    bool this_IsOk = false;

public slots:
    void Button1Click();
    void Button2Click();
};
