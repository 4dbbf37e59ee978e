#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class ClickLabel;
class QLabel;
class QTextEdit;

// The About box.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QTextEdit* Memo1;
    ClickLabel* Label_1; // contact line: hidden, the project has no address
    ClickLabel* Label_2; // homepage line: the local README

    // The README beside an installed or built program; empty when none.
    static QString ReadmePath();

    // How an address is opened; tests replace it. Default: QDesktopServices.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener);
    static bool openUrl(const QUrl& url);

public slots:
    void Label_2Click();

private:
    QString readme_;
};
