#pragma once

#include "credentialsets.h"
#include "record.h"
#include "viewsettings.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// Connections kept by other remote desktop clients, as records to add. Only
// RDP connections, only the fields a record has.
struct PeerImport {
    QString error; // nothing could be read at all
    std::vector<ConnectInfoRecord> records;
    std::vector<ConnectionView> views; // one per record: how its session starts
    QStringList notes; // per connection or per file: what could not be taken or was skipped
    // Credentials the source shares between connections; a record's credset
    // counts in these from 1 (0: its own).
    std::vector<CredentialSet> sets;
};

// Remmina's profiles: every *.remmina file of the folder whose protocol is
// RDP. Remmina enciphers passwords with a secret of its own per user:
// passwords stay empty.
QString RemminaFolder(); // $XDG_DATA_HOME/remmina
PeerImport ReadRemminaFolder(const QString& folder);
inline constexpr qint64 kMaxRemminaProfileSize = 1024 * 1024;
// One profile's keys of its [remmina] group.
QHash<QString, QString> RemminaKeys(const QByteArray& text);
// One profile; false when it is not an RDP profile or cannot be used.
bool ParseRemminaProfile(const QByteArray& text, const QString& fileTitle,
                         ConnectInfoRecord* record, ConnectionView* view, QStringList* notes);

// mRemoteNG's connection file (confCons.xml): every RDP node, in file order.
// Passwords are deciphered when the file uses mRemoteNG's default key;
// with a key of the user's own they stay empty.
// Values a folder sets with its connections' Inherit... flags on are
// taken from the folder. A folder whose user and password its connections
// inherit becomes a credential set of those connections. (Remmina's
// profiles share nothing: each holds its own credentials.)
PeerImport ParseMremoteNg(const QByteArray& xml);
PeerImport ReadMremoteNg(const QString& path);
inline constexpr qint64 kMaxMremoteNgFileSize = 64 * 1024 * 1024;
// mRemoteNG's own options allow 1,000 to 50,000 key derivation rounds; a
// file asking for more is refused rather than computed for minutes.
inline constexpr int kMaxMremoteNgKdfIterations = 50000;

// mRemoteNG's ciphers, text in and out as the file has it (base64).
// Newer files: AES-256-GCM, key by PBKDF2-HMAC-SHA1 over a 16-byte salt,
// 16-byte nonce, the salt as associated data. Older ones: AES-128-CBC with
// the MD5 of the key, the IV in front. A null string when it does not decipher.
QString MremoteNgDecrypt(const QString& base64, const QString& key, bool gcm, int iterations);
inline const QString kMremoteNgDefaultKey = QStringLiteral("mR3m");
