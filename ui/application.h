#pragma once

#include <QApplication>

// The default error report: an error that no operation handles ends up here,
// is shown with an error icon, and the program goes on.
class VelmoraApplication : public QApplication {
    Q_OBJECT
public:
    VelmoraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    static void ReportError(const QString& text);
};
