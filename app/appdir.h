#pragma once

#include <QString>

// The folder of an executable path, ending in exactly one separator.
QString AppDirOf(const QString& executablePath);
// The application folder: the running executable's folder.
QString GetAppDir();
