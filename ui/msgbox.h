#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

// Every message of the program goes through here, so tests can read what was
// shown and answer questions without a person.
namespace MsgBox {

// Notice: caption "系统提示", information icon, OK.
void information(QWidget* owner, const QString& text);
// Question: OK and Cancel, question icon; true only on OK.
bool question(QWidget* owner, const QString& text);
// Error report: error icon, OK.
void error(QWidget* owner, const QString& caption, const QString& text);

// --- test seam ---
struct Shown {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};
// While on, nothing is shown: messages are recorded and questions take the
// queued answers (OK when the queue is empty).
void setTestMode(bool on);
void setNextAnswer(bool ok);
QList<Shown> shown();
QStringList shownTexts();
void clearShown();

} // namespace MsgBox
