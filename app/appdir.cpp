#include "appdir.h"

#include <QCoreApplication>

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
