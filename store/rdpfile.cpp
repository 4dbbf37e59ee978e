#include "rdpfile.h"

#include "fileguard.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

// Text of the file, or a null string when it is not text.
QString DecodeText(const QByteArray& bytes) {
    QByteArrayView body = bytes;
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    if (body.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        body = body.sliced(2);
    } else if (body.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        body = body.sliced(2);
    } else if (body.startsWith("\xEF\xBB\xBF")) {
        body = body.sliced(3);
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    if (decoder.hasError())
        return {};
    // Control characters other than tab and line ends mean a binary file.
    for (QChar c : text)
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n')
            return {};
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

// "i" values: a decimal number, nothing else.
bool IntValue(const QString& value, qint32* out) {
    bool ok = false;
    const int v = value.trimmed().toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

} // namespace

void SetDesktopSize(ConnectInfoRecord& r, qint32 width, qint32 height, QStringList* notes) {
    r.changdu = qBound(kMinDesktopSide, width, kMaxDesktopSide);
    r.kuandu = qBound(kMinDesktopSide, height, kMaxDesktopSide);
    if (r.changdu != width || r.kuandu != height)
        *notes << QCoreApplication::translate("RdpFile",
                                              "桌面大小 %1×%2 超出 %3 到 %4 的范围，已改为 %5×%6。")
                      .arg(width)
                      .arg(height)
                      .arg(kMinDesktopSide)
                      .arg(kMaxDesktopSide)
                      .arg(r.changdu)
                      .arg(r.kuandu);
}

ConnectInfoRecord NewConnectionDefaults() {
    ConnectInfoRecord r;
    r.duankou = 3389;
    r.yonghu = QStringLiteral("Administrator");
    r.changdu = 1024;
    r.kuandu = 768;
    r.yanse = 16;
    r.ys_cipan = 1;
    r.isconsole = 1;
    return r;
}

bool SplitAddress(const QString& address, QString* host, qint32* port) {
    QString h = address.trimmed();
    QString p;
    if (h.startsWith(u'[')) {
        const qsizetype close = h.indexOf(u']');
        if (close < 0)
            return false;
        const QString rest = h.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return false;
            p = rest.mid(1);
        }
        h = h.mid(1, close - 1);
    } else if (h.count(u':') == 1) {
        // More than one colon is a bare IPv6 address, which has no port.
        const qsizetype colon = h.indexOf(u':');
        p = h.mid(colon + 1);
        h = h.left(colon);
    }
    qint32 n = 3389;
    if (!p.isEmpty()) {
        bool ok = false;
        n = p.toInt(&ok, 10);
        if (!ok || n < 1 || n > 65535)
            return false;
    }
    *host = h;
    *port = n;
    return true;
}

QString JoinAddress(const QString& host, qint32 port) {
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return port == 3389 ? h : h + u':' + QString::number(port);
}

RdpImport ParseRdp(const QByteArray& bytes, const QString& title) {
    RdpImport out;
    out.record = NewConnectionDefaults();
    out.record.biaoshi = title;
    if (bytes.size() > kMaxRdpFileSize) {
        out.error = QCoreApplication::translate("RdpFile", "不是远程桌面连接文件：文件大于 1 MB。");
        return out;
    }
    const QString text = DecodeText(bytes);
    if (text.isNull()) {
        out.error = QCoreApplication::translate("RdpFile", "不是远程桌面连接文件：内容不是文本。");
        return out;
    }
    ConnectInfoRecord& r = out.record;
    QString address, user, domain;
    qint32 width = 0, height = 0;
    bool console = false, consoleSeen = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'/'))
            continue;
        const qsizetype c1 = line.indexOf(u':');
        const qsizetype c2 = c1 < 0 ? -1 : line.indexOf(u':', c1 + 1);
        if (c2 < 0)
            continue;
        const QString key = line.left(c1).trimmed().toString().toLower();
        const QString type = line.sliced(c1 + 1, c2 - c1 - 1).trimmed().toString().toLower();
        const QString value = line.sliced(c2 + 1).toString();
        qint32 n = 0;
        const bool isInt = type == u"i" && IntValue(value, &n);
        if (key == u"full address" && type == u"s") {
            address = value.trimmed();
        } else if (key == u"username" && type == u"s") {
            user = value.trimmed();
        } else if (key == u"domain" && type == u"s") {
            domain = value.trimmed();
        } else if (key == u"desktopwidth" && isInt) {
            width = n;
        } else if (key == u"desktopheight" && isInt) {
            height = n;
        } else if (key == u"session bpp" && isInt) {
            if (n == 8 || n == 15 || n == 16 || n == 24) {
                r.yanse = n;
            } else if (n == 32) {
                r.yanse = 24; // the editor's deepest choice
                out.notes << QCoreApplication::translate("RdpFile",
                                                         "颜色深度 32 位按真彩色(24位)保存。");
            } else {
                out.notes << QCoreApplication::translate("RdpFile",
                                                         "颜色深度 %1 位无法使用，保留默认值。")
                                 .arg(n);
            }
        } else if ((key == u"administrative session" || key == u"connect to console") && isInt) {
            consoleSeen = true;
            console = console || n != 0;
        } else if (key == u"redirectdrives" && isInt) {
            r.ys_cipan = n != 0;
        } else if (key == u"redirectprinters" && isInt) {
            r.ys_dayinji = n != 0;
        } else if (key == u"redirectcomports" && isInt) {
            r.ys_chuankou = n != 0;
        } else if (key == u"redirectsmartcards" && isInt) {
            r.ys_zhinengka = n != 0;
        } else if (key == u"password 51" && type == u"b" && !value.trimmed().isEmpty()) {
            out.encryptedPassword = true;
        }
    }
    if (address.isEmpty()) {
        out.error = QCoreApplication::translate("RdpFile",
                                                "不是远程桌面连接文件：没有地址(full address)。");
        return out;
    }
    if (!SplitAddress(address, &r.ip, &r.duankou) || r.ip.isEmpty()) {
        out.error = QCoreApplication::translate("RdpFile", "地址“%1”无法使用。").arg(address);
        return out;
    }
    if (!user.isEmpty()) {
        // A user name that names its own domain keeps it.
        const bool qualified = user.contains(u'\\') || user.contains(u'@');
        r.yonghu = domain.isEmpty() || qualified ? user : domain + u'\\' + user;
    }
    if (consoleSeen)
        r.isconsole = console;
    if (width > 0 || height > 0)
        SetDesktopSize(r, width > 0 ? width : r.changdu, height > 0 ? height : r.kuandu,
                       &out.notes);
    if (out.encryptedPassword)
        out.notes << QCoreApplication::translate(
            "RdpFile", "文件中的密码由 Windows 加密，在这里无法读取，请重新输入。");
    out.ok = true;
    return out;
}

RdpImport ReadRdpFile(const QString& path) {
    const QFileInfo info(path);
    const QString title = info.completeBaseName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RdpImport out;
        out.error =
            QCoreApplication::translate("RdpFile", "无法读取文件：%1").arg(file.errorString());
        return out;
    }
    // One byte more than allowed tells a file that is too large.
    return ParseRdp(file.read(kMaxRdpFileSize + 1), title);
}

QByteArray RdpFileText(const ConnectInfoRecord& r) {
    // Joined, not formatted: a user name may hold '%' signs.
    const auto flag = [](qint32 v) { return QString::number(v ? 1 : 0); };
    const QString lines[] = {
        u"screen mode id:i:1"_s,
        u"desktopwidth:i:"_s + QString::number(r.changdu),
        u"desktopheight:i:"_s + QString::number(r.kuandu),
        u"session bpp:i:"_s + QString::number(r.yanse),
        u"full address:s:"_s + JoinAddress(r.ip, r.duankou),
        u"username:s:"_s + r.yonghu,
        u"administrative session:i:"_s + flag(r.isconsole),
        u"redirectdrives:i:"_s + flag(r.ys_cipan),
        u"redirectprinters:i:"_s + flag(r.ys_dayinji),
        u"redirectcomports:i:"_s + flag(r.ys_chuankou),
        u"redirectsmartcards:i:"_s + flag(r.ys_zhinengka),
        u"prompt for credentials:i:1"_s,
    };
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString& line : lines) {
        for (QChar c : line + u"\r\n"_s) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
    }
    return bytes;
}

QString RdpFileName(const ConnectInfoRecord& record) {
    QString name = record.biaoshi.trimmed();
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            c = u'_';
    if (name.isEmpty() || name == u"." || name == u"..")
        name = record.ip;
    return name + QStringLiteral(".rdp");
}

bool WriteRdpFile(const QString& path, const ConnectInfoRecord& record, QString* error) {
    // No password inside: the usual mode for the user's files.
    const QString problem = WriteFileAtomically(path, RdpFileText(record), 0644);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    return true;
}
