#include "appdir.h"
#include "application.h"
#include "coredump.h"
#include "hostprocess.h"
#include "provision.h"
#include "qttranslations.h"
#include "tform1.h"
#include "timageform.h"

#include <QMessageBox>

int main(int argc, char** argv) {
#ifdef NDEBUG
    DisableCoreDumps();
#endif
    VelmoraApplication app(argc, argv);
    InstallQtTranslations(app); // without it Qt's buttons stay English
    const QString appDir = GetAppDir();
    try {
        ProvisionDataFiles(appDir);
    } catch (const std::exception& e) {
        // No window exists yet: the box has no owner, and the program ends.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        QString::fromUtf8(e.what()), QMessageBox::Ok);
        box.exec();
        return 1;
    }
    hostprocess::SetAppFolder(appDir); // what session hosts must never see
    TForm1 form(appDir);
    Form1 = &form;
    TImageForm imageForm;
    ImageForm = &imageForm;
    form.show();
    return app.exec();
}
