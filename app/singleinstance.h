#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

// One window per data folder. The first start listens on a local socket in
// the user's runtime folder (private to the user, named after the data
// folder); a later start on the same folder hands its files over and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's name for a data folder (a path in the runtime folder).
    static QString SocketName(const QString& dataDir);

    // True when a running window took the files (an empty list only asks it
    // to come forward): this start should end.
    bool HandOff(const QStringList& files);
    // Starts listening; false when the socket cannot be made (the window
    // then runs alone, as before).
    bool Listen();

signals:
    // A later start's files, absolute paths, possibly none.
    void FilesReceived(const QStringList& files);

private:
    void Accept();

    QString name_;
    QLocalServer* server_ = nullptr;
};
