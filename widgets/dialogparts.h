#pragma once

class QDialog;
class QLabel;
class QLineEdit;
class QPixmap;
class QPushButton;
class QString;
class QWidget;

// Parts the dialogs are built from.
namespace DialogParts {
// A fixed client size, single border with only the close box, centred on the
// desktop, 宋体 at 15 px (a CJK serif face stands in where 宋体 is missing).
void Shape(QDialog* dialog, int clientWidth, int clientHeight);
// A dialog's title bar with only the close box (no minimise or maximise).
void CloseBoxOnly(QWidget* dialog, bool resizable = false);
// A password edit: '*' for every character.
QLineEdit* PasswordEdit(QWidget* parent, const QString& name, int left, int top, int width,
                        int maxLength);
// A label sized to its text.
QLabel* Label(QWidget* parent, const QString& name, const QString& text, int left, int top);
// A 101 x 33 push button.
QPushButton* Button(QWidget* parent, const QString& name, const QString& text, int left, int top);
// A 64 x 64 picture.
QLabel* Picture(QWidget* parent, const QPixmap& pixmap, int left, int top);
} // namespace DialogParts
