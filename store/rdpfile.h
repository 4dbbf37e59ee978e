#pragma once

#include "record.h"
#include "viewsettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Remote desktop connection files (.rdp), the format Windows clients write.
// Read: full address and server port, username with domain, desktopwidth/
// desktopheight, session bpp, administrative session/connect to console,
// redirectdrives/drivestoredirect/printers/comports/smartcards, and for how
// the session starts screen mode id, smart sizing/dynamic resolution and
// prompt for credentials. A key that is absent means what Windows' client
// does without it. Settings that change how the connection works but that
// are not carried here (a gateway, RemoteApp, a start program...) are named
// in the notes. Every line that begins with '/' is ignored (other clients
// read those as command-line options). Passwords are never read.
struct RdpImport {
    bool ok = false;
    QString error;                  // why nothing can be added, when !ok
    ConnectInfoRecord record;       // Windows' defaults where the file says nothing
    ConnectionView view;            // how the session is shown and started
    QStringList notes;              // what was changed or could not be taken
    bool encryptedPassword = false; // a "password 51:b:" blob was there
};

// The record a new connection starts from, as the editor shows it.
ConnectInfoRecord NewConnectionDefaults();
// What Windows' client uses for the keys a file leaves out.
ConnectInfoRecord RdpFileDefaults();

// Sets the desktop size within the editor's range, with a note when it had
// to change it.
void SetDesktopSize(ConnectInfoRecord& r, qint32 width, qint32 height, QStringList* notes);

// Makes an imported record fit to be stored: control characters out of
// every text (a password holding one is dropped, to be typed again), texts
// within their limits. False, with a note, when the connection cannot be
// used at all (its address is not an address).
bool CleanImportedRecord(ConnectInfoRecord& r, QStringList* notes);
inline constexpr qsizetype kMaxTitleLength = 256;
inline constexpr qsizetype kMaxFieldLength = 512; // address, user, password

// title: the record's title (callers use the file name).
RdpImport ParseRdp(const QByteArray& bytes, const QString& title);
// Reads at most kMaxRdpFileSize bytes of a regular file: anything else is
// not an .rdp file.
RdpImport ReadRdpFile(const QString& path);
inline constexpr qint64 kMaxRdpFileSize = 1024 * 1024;

// The connection as an .rdp file: UTF-16LE with a byte-order mark and CRLF
// line ends, as Windows writes it; never the password, never a control
// character inside a value.
QByteArray RdpFileText(const ConnectInfoRecord& record, const ConnectionView& view = {});
// A file name for the record's title that is safe anywhere: no folder
// separators, no leading dot, colon or dash, no control characters, none of
// the characters Windows refuses, of a sane length.
QString RdpFileName(const ConnectInfoRecord& record);
// Writes the file whole (beside, then renamed); false with *error.
bool WriteRdpFile(const QString& path, const ConnectInfoRecord& record, const ConnectionView& view,
                  QString* error);

// "host", "host:port", "[v6]:port" or a bare IPv6 address; false when the
// port is not a number from 1 to 65535. *hasPort: the text named a port.
bool SplitAddress(const QString& address, QString* host, qint32* port, bool* hasPort = nullptr);
QString JoinAddress(const QString& host, qint32 port);
