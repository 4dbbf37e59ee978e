#pragma once

#include "record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Remote desktop connection files (.rdp), the format Windows clients write.
// Only these settings are read: full address, username with domain,
// desktopwidth/desktopheight, session bpp, administrative session/connect to
// console, redirectdrives/printers/comports/smartcards. Everything else is
// ignored, and so is every line that begins with '/' (other clients read
// those as command-line options). Passwords are never read.
struct RdpImport {
    bool ok = false;
    QString error;                  // why nothing can be added, when !ok
    ConnectInfoRecord record;       // the editor's defaults where the file says nothing
    QStringList notes;              // what was changed or could not be taken
    bool encryptedPassword = false; // a "password 51:b:" blob was there
};

// The record a new connection starts from, as the editor shows it.
ConnectInfoRecord NewConnectionDefaults();

// Sets the desktop size within the editor's range, with a note when it had
// to change it.
void SetDesktopSize(ConnectInfoRecord& r, qint32 width, qint32 height, QStringList* notes);

// title: the record's title (callers use the file name).
RdpImport ParseRdp(const QByteArray& bytes, const QString& title);
// Reads at most kMaxRdpFileSize bytes: a larger file is not an .rdp file.
RdpImport ReadRdpFile(const QString& path);
inline constexpr qint64 kMaxRdpFileSize = 1024 * 1024;

// The connection as an .rdp file: UTF-16LE with a byte-order mark and CRLF
// line ends, as Windows writes it; never the password.
QByteArray RdpFileText(const ConnectInfoRecord& record);
// A file name for the record's title (no folder separators).
QString RdpFileName(const ConnectInfoRecord& record);
// Writes the file whole (beside, then renamed); false with *error.
bool WriteRdpFile(const QString& path, const ConnectInfoRecord& record, QString* error);

// "host", "host:port", "[v6]:port" or a bare IPv6 address; false when the
// port is not a number from 1 to 65535.
bool SplitAddress(const QString& address, QString* host, qint32* port);
QString JoinAddress(const QString& host, qint32 port);
