#pragma once

#include <QString>
#include <cstdint>

// One stored remote desktop connection plus the tick at which its session
// connected. Text is UTF-16 (QString); copying copies every field.
struct ConnectInfoRecord {
    qint32 myid = 0;
    qint32 orderid = 0;
    QString biaoshi;    // title, the tab caption
    QString ip;         // address
    qint32 duankou = 0; // port
    QString yonghu;     // user name
    QString mima;       // password, plain inside the enciphered file
    qint32 changdu = 0; // desktop width
    qint32 kuandu = 0;  // desktop height
    qint32 yanse = 0;   // colour depth in bits
    qint32 isconsole = 0;
    qint32 ys_cipan = 0;     // redirect drives
    qint32 ys_dayinji = 0;   // redirect printers
    qint32 ys_chuankou = 0;  // redirect serial ports
    qint32 ys_zhinengka = 0; // redirect smart cards
    QString edittime;
    // The credential set whose user and password the row carries; 0: its
    // own. Kept beside the connects table, whose columns stay as they are.
    qint32 credset = 0;
    quint32 starttime = 0; // tick at connect; 0 while not connected; never stored

    bool operator==(const ConnectInfoRecord&) const = default;
};

// The desktop sizes the editor accepts, each side.
inline constexpr qint32 kMinDesktopSide = 480;
inline constexpr qint32 kMaxDesktopSide = 1280;

// Copies every field but starttime, which the destination keeps.
void CopyConnectInfo(ConnectInfoRecord source, ConnectInfoRecord& destination);

QString ColorDepthText(qint32 depth);
QString RedirectionText(ConnectInfoRecord record);

// Control characters (C0, DEL, C1, line and paragraph separators): a
// stored field never holds one, since a line break in a value would start
// a new line in a file written from it.
bool IsControlCharacter(QChar c);
bool HasControlCharacters(const QString& text);
QString WithoutControlCharacters(const QString& text);
// A text cut to at most max characters, "…" marking the cut: a message box
// with a text of a megabyte freezes the window while it lays it out.
QString ShortText(const QString& text, qsizetype max = 80);

// The one name under which the database file is sought.
extern const QString DBFileName;
