#include "fileguard.h"

#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <QSaveFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

// The folder's access list decides on Windows; the installer sets it.
bool RestrictToOwner(const QString&) {
    return false;
}
QString EngineTrustProblem(const QString&) {
    return {};
}
bool FolderIsUsers(const QString&) {
    return true;
}
QString WriteFileAtomically(const QString& path, const QByteArray& bytes, int) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return out.errorString();
    return {};
}

#else

namespace {

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString FolderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

} // namespace

bool RestrictToOwner(const QString& path) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0 || (st.st_mode & 077) == 0)
        return false;
    return ::chmod(name.constData(), st.st_mode & 0700) == 0;
}

QString EngineTrustProblem(const QString& libraryPath) {
    const QString folder = FolderOf(libraryPath);
    struct stat dir {};
    if (::stat(QFile::encodeName(folder).constData(), &dir) != 0)
        return QStringLiteral("无法读取程序目录的属性：%1").arg(SystemError());
    if (dir.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("程序目录可被其他用户写入，拒绝加载数据库引擎：%1").arg(folder);
    struct stat lib {};
    if (::stat(QFile::encodeName(libraryPath).constData(), &lib) != 0)
        return {}; // a missing library fails the load with its own reason
    if (lib.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("数据库引擎文件可被其他用户写入，拒绝加载：%1").arg(libraryPath);
    if (lib.st_uid != ::geteuid() && lib.st_uid != 0)
        return QStringLiteral("数据库引擎文件不属于当前用户，拒绝加载：%1").arg(libraryPath);
    return {};
}

bool FolderIsUsers(const QString& folder) {
    struct stat st {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && st.st_uid == ::geteuid();
}

QString WriteFileAtomically(const QString& path, const QByteArray& bytes, int mode) {
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // created 0600, whatever the umask
    if (fd < 0)
        return SystemError();
    auto fail = [&] {
        const QString why = SystemError();
        ::close(fd);
        ::unlink(temp.constData());
        return why;
    };
    if (::fchmod(fd, mode_t(mode)) != 0)
        return fail();
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail();
        done += n;
    }
    if (::fsync(fd) != 0)
        return fail();
    if (::close(fd) != 0) {
        const QString why = SystemError();
        ::unlink(temp.constData());
        return why;
    }
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = SystemError();
        ::unlink(temp.constData());
        return why;
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir =
            ::open(QFile::encodeName(FolderOf(path)).constData(), O_RDONLY | O_DIRECTORY);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

#endif
