#include "viewsettings.h"

#include <QSettings>

const QString ViewSettings::kFileName = QStringLiteral("rdpview.ini");

namespace {
const QString kFit = QStringLiteral("fit");
} // namespace

ViewSettings::ViewSettings(const QString& appDir) : path_(appDir + kFileName) {
    QSettings s(path_, QSettings::IniFormat);
    s.beginGroup(kFit);
    for (const QString& key : s.childKeys()) {
        bool ok = false;
        const int myid = key.toInt(&ok);
        if (ok && s.value(key).toBool())
            fitted_.insert(myid);
    }
}

void ViewSettings::setFit(int myid, bool on) {
    if (fit(myid) == on)
        return;
    QSettings s(path_, QSettings::IniFormat);
    s.beginGroup(kFit);
    // Off is the default: no entry, so the file holds only fitted tabs.
    if (on) {
        fitted_.insert(myid);
        s.setValue(QString::number(myid), true);
    } else {
        fitted_.remove(myid);
        s.remove(QString::number(myid));
    }
}

void ViewSettings::move(int fromId, int toId) {
    const bool on = fit(fromId);
    forget(fromId);
    setFit(toId, on);
}
