#pragma once

#include <QDialog>
#include <QList>

class QPushButton;
class QTreeWidget;
class QWidget;

// Picks the tabs to connect: one row per tab, by address. The caller fills
// ListView1, runs the dialog, then reads this_IsOk and this_SelectArray.
class TSelectForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectForm(QWidget* parent = nullptr);

    QTreeWidget* ListView1;
    QWidget* Panel1;
    QPushButton* Button1; // select all / none
    QPushButton* Button2; // OK
    QPushButton* Button3; // cancel

    bool this_Check = true; // what the next select-all press gives every row
    bool this_IsOk = false;
    QList<bool> this_SelectArray; // filled on OK: one entry per row

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
