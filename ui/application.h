#pragma once

#include <QApplication>
#include <exception>

// The default error report: an error that no operation handles ends up here,
// is shown with an error icon, and the program goes on.
class VelmoraApplication : public QApplication {
    Q_OBJECT
public:
    VelmoraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    static void ReportError(const QString& text);
};

// Runs the work of a slot. Qt does not support an exception unwinding
// through its event dispatch (a button's click, a timer), so an error that
// no operation handles is reported here, at the slot boundary, with the same
// report as the application's default.
template <typename Work> void RunGuarded(Work&& work) noexcept {
    try {
        work();
    } catch (const std::exception& e) {
        VelmoraApplication::ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        VelmoraApplication::ReportError(QStringLiteral("Unknown error"));
    }
}
