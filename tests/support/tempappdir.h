#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh application folder with the engine library and the initial
// database written the way start-up writes them.
class TempAppDir {
public:
    explicit TempAppDir(bool provision = true);
    QString path() const { return dir_.path() + u'/'; } // with one trailing separator
    QString dbPath() const;
    QString enginePath() const;

private:
    QTemporaryDir dir_;
};

// Runs a shell command as an unprivileged user, so permission bits apply
// even when the tests run as root. Returns the exit code.
int RunUnprivileged(const QStringList& argv, QString* output = nullptr);
// A user id unprivileged commands run as.
QString UnprivilegedUser();

// Runs SQL on a database file through the engine, outside the store; returns
// the first column of every row. Throws DbError.
QStringList RawSql(const QString& enginePath, const QString& dbPath, const QString& password,
                   const QString& sql);
// Whether the folder's rdp.db opens with the password.
bool Opens(const TempAppDir& dir, const QString& password);
// SHA-256 of a file, to show it was not changed.
QByteArray FileHash(const QString& path);
// The permission bits of a file (0600...), -1 when there is none.
int FileMode(const QString& path);
