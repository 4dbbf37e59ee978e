#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the user and password of a connection that stores no password,
// as it is connected. Remembering is off unless the user ticks it. The
// caller reads this_IsOk and the edits after the modal loop.
class TCredentialForm : public QDialog {
    Q_OBJECT
public:
    TCredentialForm(const QString& server, const QString& user, QWidget* parent = nullptr);

    QLabel* Label1; // which server asks
    QLineEdit* Edit_Yonghu;
    QLineEdit* Edit_Mima;
    QCheckBox* CheckBox_Baocun; // store the password with the connection
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Image1;
    bool this_IsOk = false;

    // Centred over the given widget (the tab it connects), kept on its screen.
    void placeOver(const QWidget* widget);
};
