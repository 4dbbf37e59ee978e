#include "tform1.h"

#include "connectstore.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(const QString& appDir, QWidget* parent)
    : QMainWindow(parent), appDir_(appDir), store_(new ConnectStore(appDir))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Korvessa Velmora v2014-02 "));
    resize(917, 547);
}

TForm1::~TForm1() { delete store_; }
