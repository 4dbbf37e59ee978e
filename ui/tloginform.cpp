#include "tloginform.h"

#include "artwork.h"
#include "msgbox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "fonts.h"

namespace DialogParts {

void Shape(QDialog* dialog, int clientWidth, int clientHeight) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(clientWidth, clientHeight);
    dialog->setFont(SimSunFont(15, dialog->font()));
    // Placed here, so the dialog does not centre itself on its parent instead.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(), QSize(clientWidth, clientHeight));
        r.moveCenter(screen->availableGeometry().center());
        dialog->move(r.topLeft());
    }
}

QLineEdit* PasswordEdit(QWidget* parent, const QString& name, int left, int top, int width,
                        int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    edit->setMaxLength(maxLength);
    edit->setGeometry(left, top, width, edit->sizeHint().height());
    return edit;
}

QLabel* Label(QWidget* parent, const QString& name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton* Button(QWidget* parent, const QString& name, const QString& text, int left, int top) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(left, top, 101, 33);
    return button;
}

QLabel* Picture(QWidget* parent, const QPixmap& pixmap, int left, int top) {
    auto* image = new QLabel(parent);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(left, top, 64, 64);
    image->setPixmap(pixmap);
    return image;
}

} // namespace DialogParts

TLoginForm::TLoginForm(QWidget* parent) : QDialog(parent) {
    using namespace DialogParts;
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("登录"));
    Shape(this, 416, 165);

    Label1 = Label(this, QStringLiteral("Label1"),
                   QStringLiteral("请输入保护密码(初始密码:480917)"), 113, 32);
    Edit_Yuanmima = PasswordEdit(this, QStringLiteral("Edit_Yuanmima"), 113, 53, 264, 50);
    Button1 = Button(this, QStringLiteral("Button1"), QStringLiteral("确定"), 169, 117);
    Button2 = Button(this, QStringLiteral("Button2"), QStringLiteral("取消"), 276, 117);
    Button1->setDefault(true);
    Image1 = Picture(this, Artwork::Keys(), 16, 32);

    setTabOrder(Edit_Yuanmima, Button1);
    setTabOrder(Button1, Button2);
    Edit_Yuanmima->setFocus();

    connect(Button1, &QPushButton::clicked, this, &TLoginForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TLoginForm::Button2Click);
}

void TLoginForm::Button1Click() {
    // Taken as typed: blanks count as a password.
    if (Edit_Yuanmima->text().isEmpty()) {
        MsgBox::information(this, QStringLiteral("请输入保护密码！"));
        Edit_Yuanmima->setFocus();
        return;
    }
    this_IsOk = true;
    accept();
}

void TLoginForm::Button2Click() {
    reject();
}
