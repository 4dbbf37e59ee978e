#include "timageform.h"

TImageForm* ImageForm = nullptr;

TImageForm::TImageForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageForm"));
}
