#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Re-enciphers rdp.db in appDir under a new password. The caller reads
// this_IsOk after the modal loop: true means the file is now keyed with the
// new password.
class TEditPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditPasswordForm(const QString& appDir, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit_Yuanmima;
    QLineEdit* Edit_xinmima;
    QLineEdit* Edit_xinmima2;
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Image1;
    bool this_IsOk = false;

public slots:
    void Button1Click();
    void Button2Click();

private:
    QString appDir_;
};
