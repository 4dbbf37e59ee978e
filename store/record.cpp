/*
 * Shared helpers for ConnectInfoRecord: copying one record over another while keeping its
 * starttime, and display texts for colour depth and redirections. It also holds the
 * control-character and shortening rules that the importers use on every text they store.
 */
#include "record.h"

#include <QCoreApplication>

#include <algorithm>

const QString DBFileName = QStringLiteral("rdp.db");

// source is taken by value and moved in; only the destination's starttime survives the copy.
void CopyConnectInfo(ConnectInfoRecord source, ConnectInfoRecord& destination) {
    const quint32 kept = destination.starttime;
    destination = std::move(source);
    destination.starttime = kept;
}

QString ColorDepthText(qint32 depth) {
    // Only the four depths the editor offers have a text; any other gives an empty string.
    switch (depth) {
    case 8:
        return QCoreApplication::translate("Velmora", "256色");
    case 15:
        return QCoreApplication::translate("Velmora", "增强色(15位)");
    case 16:
        return QCoreApplication::translate("Velmora", "增强色(16位)");
    case 24:
        return QCoreApplication::translate("Velmora", "真彩色(24位)");
    default:
        return QString();
    }
}

QString RedirectionText(ConnectInfoRecord record) {
    // Smart cards come before serial ports: the order users know from the status bar.
    QString text;
    // A flag counts only when it is exactly 1.
    if (record.ys_cipan == 1)
        text += QCoreApplication::translate("Velmora", "[本地磁盘]");
    if (record.ys_dayinji == 1)
        text += QCoreApplication::translate("Velmora", "[打印机]");
    if (record.ys_zhinengka == 1)
        text += QCoreApplication::translate("Velmora", "[智能卡]");
    if (record.ys_chuankou == 1)
        text += QCoreApplication::translate("Velmora", "[串行口]");
    return text;
}

bool IsControlCharacter(QChar c) {
    // Besides the Cc category, U+2028 and U+2029 count, since they break lines too.
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

bool HasControlCharacters(const QString& text) {
    return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

QString WithoutControlCharacters(const QString& text) {
    QString out = text;
    out.removeIf(IsControlCharacter);
    return out;
}

QString ShortText(const QString& text, qsizetype max) {
    // Texts within max come back as they are. Longer ones keep max-1 units plus an ellipsis, one
    // unit fewer when the cut would split a surrogate pair: max 5 on "abcdefg" gives "abcd…".
    if (text.size() <= max)
        return text;
    qsizetype cut = max - 1;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return text.left(cut) + QChar(0x2026);
}
