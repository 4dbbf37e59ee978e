#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
constexpr int kWaitMs = 3000;
}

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
        // The whole message is there once the other start has closed.
        const auto done = [this, socket] {
            QStringList files;
            for (const QByteArray& line : socket->readAll().split('\n'))
                if (!line.isEmpty())
                    files << QFile::decodeName(line);
            socket->deleteLater();
            emit FilesReceived(files);
        };
        if (socket->state() == QLocalSocket::UnconnectedState)
            done();
        else
            connect(socket, &QLocalSocket::disconnected, this, done);
    }
}
