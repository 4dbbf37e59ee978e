// TForm1: connections in and out: .rdp files (opened, dropped, picked,
// exported) and the lists of other clients.
#include "tform1.h"

#include "application.h"
#include "connectstore.h"
#include "filepick.h"
#include "msgbox.h"
#include "pagecontrol.h"
#include "peerimport.h"
#include "rdpfile.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

QString NotLoggedIn() {
    return TForm1::tr("读取本地信息失败，请先登录！");
}

QString RdpFilter() {
    return TForm1::tr("远程桌面连接 (*.rdp);;所有文件 (*)");
}

// A name in the folder that no file has yet: "name.rdp", "name (2).rdp"...
QString FreeName(const QDir& dir, const QString& fileName) {
    const QFileInfo f(fileName);
    QString name = fileName;
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1 (%2).%3").arg(f.completeBaseName()).arg(n).arg(f.suffix());
    return dir.filePath(name);
}

QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace

void TForm1::BringToFront() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TForm1::OpenConnectionFiles(const QStringList& paths) {
    pendingFiles_ << paths;
    OpenPendingFiles();
}

// Files wait while the store is closed (the login comes first) and while
// one of them is being edited; each gets its editor in turn.
void TForm1::OpenPendingFiles() {
    if (openingFiles_ || !store().isOpen())
        return;
    openingFiles_ = true;
    while (!pendingFiles_.isEmpty() && store().isOpen())
        ImportConnectionFile(pendingFiles_.takeFirst());
    openingFiles_ = false;
}

void TForm1::ImportConnectionFile(const QString& path) {
    const RdpImport in = ReadRdpFile(path);
    const QString name = QFileInfo(path).fileName();
    if (!in.ok) {
        MsgBox::information(this, name + QStringLiteral("：") + in.error);
        return;
    }
    if (!in.notes.isEmpty())
        MsgBox::information(this, name + QStringLiteral("：\n") + in.notes.join(u'\n'));
    AddConnectionFromEditor(&in.record);
}

void TForm1::ImportConnectionFilesClick() {
    const QStringList files = FilePick::openFiles(this, tr("导入连接"), RdpFilter());
    if (!files.isEmpty())
        OpenConnectionFiles(files);
}

void TForm1::ExportActiveConnectionClick() {
    if (!store().isOpen()) {
        MsgBox::information(this, NotLoggedIn());
        return;
    }
    const ConnectInfoRecord* r = TabRecord(RzPageControl1->ActivePage());
    if (!r) {
        MsgBox::information(this, tr("没有可导出的连接！"));
        return;
    }
    const ConnectInfoRecord record = *r; // the dialog runs events
    const QString path = FilePick::saveFile(
        this, tr("导出连接"), QDir::home().filePath(RdpFileName(record)), RdpFilter());
    if (path.isEmpty())
        return;
    QString error;
    if (!WriteRdpFile(path, record, &error))
        MsgBox::information(this, tr("导出失败：") + error);
}

void TForm1::ExportAllConnectionsClick() {
    if (!store().isOpen()) {
        MsgBox::information(this, NotLoggedIn());
        return;
    }
    std::vector<ConnectInfoRecord> records;
    for (int i = 0; i < RzPageControl1->PageCount(); ++i)
        if (const ConnectInfoRecord* r = TabRecord(RzPageControl1->Pages(i)))
            records.push_back(*r);
    if (records.empty()) {
        MsgBox::information(this, tr("没有可导出的连接！"));
        return;
    }
    const QString folder = FilePick::folder(this, tr("导出全部连接到文件夹"));
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const ConnectInfoRecord& r : records) {
        QString error;
        if (!WriteRdpFile(FreeName(dir, RdpFileName(r)), r, &error)) {
            MsgBox::information(this, tr("导出失败：") + error);
            return;
        }
    }
    MsgBox::information(this, tr("已导出 %1 个连接到 %2").arg(records.size()).arg(folder));
}

void TForm1::ImportRemminaClick() {
    AddImported(ReadRemminaFolder(RemminaFolder()), QStringLiteral("Remmina"));
}

void TForm1::ImportMremoteNgClick() {
    const QString file =
        FilePick::openFiles(this, tr("选择 mRemoteNG 的连接文件"),
                            tr("mRemoteNG 连接文件 (confCons.xml *.xml);;所有文件 (*)"))
            .value(0);
    if (!file.isEmpty())
        AddImported(ReadMremoteNg(file), QStringLiteral("mRemoteNG"));
}

// One question listing what will be added, then one transaction for all.
void TForm1::AddImported(const PeerImport& in, const QString& source) {
    if (!store().isOpen()) {
        MsgBox::information(this, NotLoggedIn());
        return;
    }
    if (!in.error.isEmpty()) {
        MsgBox::information(this, in.error);
        return;
    }
    if (in.records.empty()) {
        QStringList text{tr("%1 中没有可导入的远程桌面连接。").arg(source)};
        MsgBox::information(this, (text + in.notes).join(u'\n'));
        return;
    }
    constexpr int kListed = 30; // a box taller than the screen helps nobody
    QStringList text{tr("将从 %1 添加 %2 个连接：").arg(source).arg(in.records.size())};
    for (size_t i = 0; i < in.records.size() && i < kListed; ++i) {
        const ConnectInfoRecord& r = in.records[i];
        text << QStringLiteral("  %1  %2  %3")
                    .arg(r.biaoshi, JoinAddress(r.ip, r.duankou), r.yonghu);
    }
    if (in.records.size() > kListed)
        text << tr("  ……以及另外 %1 个").arg(in.records.size() - kListed);
    if (!in.notes.isEmpty())
        text << QString() << in.notes;
    if (!MsgBox::question(this, text.join(u'\n')))
        return;
    QString message;
    const auto ids =
        store().InsertConnectionRows(in.records, RzPageControl1->PageCount() + 1, &message);
    if (!ids) {
        MsgBox::information(this, message);
        return;
    }
    for (const qint32 id : *ids)
        LoadConnectionById(id);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // Not inside the drop: the editor is modal and the source waits on us.
    QMetaObject::invokeMethod(
        this, [this, files] { RunGuarded([&] { OpenConnectionFiles(files); }); },
        Qt::QueuedConnection);
}
