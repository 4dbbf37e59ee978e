#pragma once

#include <QString>

// The folder of an executable path, ending in exactly one separator.
QString AppDirOf(const QString& executablePath);
// The application folder: the running executable's folder.
QString GetAppDir();

// The session host of an installed copy (velmora in $prefix/bin, the host in
// $prefix/libexec/velmora), or an empty text for a build or portable copy,
// whose host sits beside the window.
QString InstalledHostFor(const QString& appDir);

// The data folder (the engine library and rdp.db), ending in one separator:
// the application folder for a portable copy the user may write; for an
// installed copy, or one in a folder the user may not write,
// dataHome/velmora/, made private to the user when missing.
// dataHome: $XDG_DATA_HOME or ~/.local/share.
QString DataDirFor(const QString& appDir, const QString& dataHome);
// This program's data folder: the one answer the window and its helpers use.
QString GetDataDir();

// The folder held open for the rest of the program, as a path through that
// open folder (/proc/self/fd/N/): files reached by it stay the ones in this
// folder even if it, or a folder above it, is renamed and another planted in
// its place (session hosts share the user's home). The path as given when
// the folder cannot be opened.
QString PinFolder(const QString& dir);
