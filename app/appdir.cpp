#include "appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString AppDirOf(const QString& executablePath) {
    // Trim blanks and control characters at both ends, as the path came from the system.
    qsizetype b = 0, e = executablePath.size();
    while (b < e && executablePath.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && executablePath.at(e - 1).unicode() <= 0x20)
        --e;
    QString path = executablePath.mid(b, e - b);
    path.replace(u'\\', u'/');
    const qsizetype slash = path.lastIndexOf(u'/');
    QString dir = slash < 0 ? QString() : path.left(slash + 1); // a root keeps its separator
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString GetAppDir() {
    // The full path, never cut: a cut path would point at the wrong folder.
    return AppDirOf(QCoreApplication::applicationFilePath());
}

QString InstalledHostFor(const QString& appDir) {
    if (QFile::exists(appDir + QStringLiteral("velmora-rdphost")))
        return {};
    const QString host =
        QDir::cleanPath(appDir + QStringLiteral(VELMORA_HOST_FROM_BIN "/velmora-rdphost"));
    return QFile::exists(host) ? host : QString();
}

QString DataDirFor(const QString& appDir, const QString& dataHome) {
    // Writable alone does not make a portable copy: root may write /usr/bin.
    if (InstalledHostFor(appDir).isEmpty() &&
        ::access(QFile::encodeName(appDir).constData(), W_OK) == 0)
        return appDir;
    QString dir = QDir::cleanPath(dataHome + QStringLiteral("/velmora"));
    // Parents as usual; the folder itself only the user's (mkdir is
    // narrowed by the umask, never widened).
    QDir().mkpath(QFileInfo(dir).path());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return dir + u'/';
}

QString GetDataDir() {
    return DataDirFor(GetAppDir(),
                      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString PinFolder(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return dir;
    return QStringLiteral("/proc/self/fd/%1/").arg(fd); // open for good
}
