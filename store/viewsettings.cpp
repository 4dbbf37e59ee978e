#include "viewsettings.h"

#include <QCoreApplication>
#include <QSettings>

const QString ViewSettings::kFileName = QStringLiteral("rdpview.ini");

namespace {
const QString kFit = QStringLiteral("fit");
const QString kFullScreen = QStringLiteral("fullscreen");
const QString kAsk = QStringLiteral("askcredentials");
const QString kWeak = QStringLiteral("weaksandbox");
const QString kHostKey = QStringLiteral("keys/host");

void Read(QSettings& s, const QString& group, QSet<int>* ids) {
    s.beginGroup(group);
    for (const QString& key : s.childKeys()) {
        bool ok = false;
        const int myid = key.toInt(&ok);
        if (ok && s.value(key).toBool())
            ids->insert(myid);
    }
    s.endGroup();
}

// Off is the default: no entry, so the file holds only what is on.
void Write(QSettings& s, const QString& group, QSet<int>* ids, int myid, bool on) {
    if (ids->contains(myid) == on)
        return;
    const QString key = group + u'/' + QString::number(myid);
    if (on) {
        ids->insert(myid);
        s.setValue(key, true);
    } else {
        ids->remove(myid);
        s.remove(key);
    }
}

QString Saved(QSettings& s) {
    s.sync();
    if (s.status() == QSettings::NoError)
        return {};
    return QCoreApplication::translate("Velmora", "无法保存显示设置到 %1：只在本次运行中有效。")
        .arg(s.fileName());
}
} // namespace

ViewSettings::ViewSettings(const QString& appDir) : path_(appDir + kFileName) {
    QSettings s(path_, QSettings::IniFormat);
    Read(s, kFit, &fitted_);
    Read(s, kFullScreen, &fullScreen_);
    Read(s, kAsk, &ask_);
    Read(s, kWeak, &weak_);
    hostKey_ = s.value(kHostKey, 0).toUInt();
}

ConnectionView ViewSettings::view(int myid) const {
    return {fitted_.contains(myid), fullScreen_.contains(myid), ask_.contains(myid),
            weak_.contains(myid)};
}

QString ViewSettings::setFit(int myid, bool on) {
    ConnectionView v = view(myid);
    v.fit = on;
    return setView(myid, v);
}

QString ViewSettings::setView(int myid, const ConnectionView& view) {
    return setViews({{myid, view}});
}

QString ViewSettings::setViews(const std::vector<std::pair<int, ConnectionView>>& views) {
    bool changed = false;
    for (const auto& [myid, v] : views)
        changed = changed || view(myid) != v;
    if (!changed)
        return {};
    QSettings s(path_, QSettings::IniFormat);
    for (const auto& [myid, v] : views) {
        Write(s, kFit, &fitted_, myid, v.fit);
        Write(s, kFullScreen, &fullScreen_, myid, v.fullScreen);
        Write(s, kAsk, &ask_, myid, v.askCredentials);
        Write(s, kWeak, &weak_, myid, v.weakSandbox);
    }
    return Saved(s);
}

QString ViewSettings::move(int fromId, int toId) {
    const ConnectionView v = view(fromId);
    return setViews({{fromId, {}}, {toId, v}});
}

QString ViewSettings::setHostKey(quint32 code) {
    if (code == hostKey_)
        return {};
    hostKey_ = code;
    QSettings s(path_, QSettings::IniFormat);
    if (code == 0)
        s.remove(kHostKey);
    else
        s.setValue(kHostKey, code);
    return Saved(s);
}
