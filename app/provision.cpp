#include "provision.h"

#include "engine.h"
#include "record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Writes a whole resource to a new file; the file appears only when complete,
// so a failed write never leaves a truncated library or database behind.
void WriteResource(const QString& resource, const QString& path) {
    QFile in(resource);
    if (!in.open(QIODevice::ReadOnly))
        throw ProvisionError("Cannot read the embedded resource " + resource.toStdString());
    const QByteArray bytes = in.readAll();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw ProvisionError(QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(path), out.errorString())
                                 .toStdString());
}

} // namespace

void ProvisionDataFiles(const QString& appDir) {
    const QString libraryPath = appDir + kEngineFileName;
    const QString databasePath = appDir + DBFileName;
    if (!QFileInfo::exists(libraryPath))
        WriteResource(QStringLiteral(":/ResourceFiles_DLL"), libraryPath);
    if (!QFileInfo::exists(databasePath)) {
        try {
            WriteResource(QStringLiteral(":/ResourceFiles_DB"), databasePath);
        } catch (const ProvisionError&) {
            // Ignored: the login then reports the missing file.
        }
    }
}
