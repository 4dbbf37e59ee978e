#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every file and folder the user picks goes through here, so tests can
// answer without a person.
namespace FilePick {

// Files to open; none when cancelled.
QStringList openFiles(QWidget* owner, const QString& caption, const QString& filter);
// A file to write, starting from the suggested path; empty when cancelled.
QString saveFile(QWidget* owner, const QString& caption, const QString& suggested,
                 const QString& filter);
// An existing folder; empty when cancelled.
QString folder(QWidget* owner, const QString& caption);

// --- test seam: while answers are queued, each pick takes the next one
// (an empty list is a cancel) and nothing is shown.
void setNextAnswer(const QStringList& paths);

} // namespace FilePick
