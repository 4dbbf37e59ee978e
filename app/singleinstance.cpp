#include "singleinstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace {
constexpr int kWaitMs = 3000;
constexpr qsizetype kMaxPathBytes = 4096; // PATH_MAX
} // namespace

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent)
    : QObject(parent), name_(SocketName(dataDir)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::SocketName(const QString& dataDir) {
    // Qt makes the runtime folder the user's own (0700) or falls back to one.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(dataDir)),
                                                     QCryptographicHash::Sha256);
    return runtime + QStringLiteral("/velmora-") + QString::fromLatin1(hash.toHex().left(16));
}

SingleInstance::Message SingleInstance::ParseMessage(const QByteArray& bytes) {
    Message m;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        // Only what a start sends: absolute paths of files that exist now.
        // stat, not open: a FIFO is told apart without waiting on it.
        const QString path = QFile::decodeName(line);
        const bool usable = m.files.size() < kMaxFiles && line.size() <= kMaxPathBytes &&
                            !line.contains('\0') && line.startsWith('/') &&
                            QFileInfo(path).isFile();
        if (usable)
            m.files << path;
        else
            ++m.refused;
    }
    return m;
}

bool SingleInstance::HandOff(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    // One absolute path per line, then the end of the stream.
    QByteArray message;
    for (const QString& f : files)
        message += QFile::encodeName(QFileInfo(f).absoluteFilePath()) + '\n';
    socket.write(message);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMs);
    return true;
}

bool SingleInstance::Listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A socket left by a window that died: nobody answered HandOff.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

void SingleInstance::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (reading_.size() >= kMaxConnections) {
            // A flood: what it carries is refused unread.
            socket->abort();
            socket->deleteLater();
            Refuse(1);
            continue;
        }
        reading_.insert(socket, QByteArray());
        // Qt reads no further ahead than this.
        socket->setReadBufferSize(kMaxMessage + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        // The whole message is there once the other start has closed.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            Read(socket);
            Finish(socket, true);
        });
        QTimer::singleShot(kReadDeadlineMs, socket, [this, socket] { Finish(socket, false); });
        Read(socket);
        if (socket->state() == QLocalSocket::UnconnectedState)
            Finish(socket, true);
    }
}

void SingleInstance::Read(QLocalSocket* socket) {
    const auto it = reading_.find(socket);
    if (it == reading_.end())
        return; // finished already
    *it += socket->read(kMaxMessage + 1 - it->size());
    if (it->size() > kMaxMessage)
        Finish(socket, false);
}

void SingleInstance::Finish(QLocalSocket* socket, bool complete) {
    if (!reading_.contains(socket))
        return; // told already
    const QByteArray bytes = reading_.take(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (!complete || bytes.size() > kMaxMessage) {
        // Too long, or never ended: none of it is taken, not even a part.
        Refuse(qMax<int>(1, int(bytes.count('\n'))));
        return;
    }
    const Message m = ParseMessage(bytes);
    if (m.refused > 0)
        Refuse(m.refused);
    emit FilesReceived(m.files);
}

// One summary for whatever was refused, never a box per line.
void SingleInstance::Refuse(int count) {
    refused_ += count;
    if (telling_ || scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &SingleInstance::Tell);
}

void SingleInstance::Tell() {
    scheduled_ = false;
    telling_ = true;
    while (refused_ > 0) {
        const int n = std::exchange(refused_, 0);
        emit Refused(QCoreApplication::translate(
                         "SingleInstance",
                         "另一次启动交来的 %1 项没有打开：只接受已有的普通文件的绝对路径，"
                         "一次最多 %2 个，共 %3 KB 以内。")
                         .arg(n)
                         .arg(kMaxFiles)
                         .arg(kMaxMessage / 1024));
    }
    telling_ = false;
}
