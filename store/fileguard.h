#pragma once

#include <QByteArray>
#include <QString>

// The modes and owners of the files the store depends on, in one place (the
// only platform calls about files). rdp.db holds every stored password, and
// the engine library receives every key: both must be the user's alone.

// Mode bits for files only the user may read and write.
constexpr int kPrivateFileMode = 0600;

// Takes group and other bits off a file (it is the user's own file); true
// when it had any. Nothing happens to a missing file.
bool RestrictToOwner(const QString& path);

// Why the engine library must not be loaded, or an empty text when it may:
// its folder or the library writable by group or others, or the library not
// owned by the user or root.
QString EngineTrustProblem(const QString& libraryPath);

// Whether the folder belongs to the user running the program.
bool FolderIsUsers(const QString& folder);

// Writes a whole file with the given mode (never widened by the umask): the
// bytes go to a file beside it, reach the disk, then replace the file in one
// rename, so a reader sees the old file or the new one, never a part.
// Returns an empty text, or why it failed.
QString WriteFileAtomically(const QString& path, const QByteArray& bytes, int mode);
