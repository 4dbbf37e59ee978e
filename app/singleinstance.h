#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One window per data folder. The first start listens on a local socket in
// the user's runtime folder (private to the user, named after the data
// folder); a later start on the same folder hands its files over and ends.
// What arrives is bounded: a message of at most kMaxMessage bytes, read
// within kReadDeadlineMs, of at most kMaxFiles absolute paths of existing
// regular files; the rest is refused and told in one summary at a time.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    static constexpr int kMaxFiles = 100;
    static constexpr qint64 kMaxMessage = 64 * 1024;
    static constexpr int kReadDeadlineMs = 3000;
    static constexpr int kMaxConnections = 8; // being read at once

    // The socket's name for a data folder (a path in the runtime folder).
    static QString SocketName(const QString& dataDir);

    // One message: one path per line. The paths taken and how many lines
    // were refused (not absolute, not an existing regular file, too many).
    struct Message {
        QStringList files;
        int refused = 0;
    };
    static Message ParseMessage(const QByteArray& bytes);

    // True when a running window took the files (an empty list only asks it
    // to come forward): this start should end.
    bool HandOff(const QStringList& files);
    // Starts listening; false when the socket cannot be made (the window
    // then runs alone, as before).
    bool Listen();

signals:
    // A later start's files, absolute paths, possibly none.
    void FilesReceived(const QStringList& files);
    // What was refused since the last summary, in the user's words. Never
    // raised again while a slot of it still runs (a message box).
    void Refused(const QString& summary);

private:
    void Accept();
    void Read(QLocalSocket* socket);
    void Finish(QLocalSocket* socket, bool complete);
    void Refuse(int count);
    void Tell();

    QString name_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> reading_; // what each start sent so far
    int refused_ = 0;
    bool scheduled_ = false, telling_ = false;
};
