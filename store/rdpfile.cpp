/*
 * Reads and writes Windows .rdp connection files for ConnectInfoRecord and ConnectionView.
 * ParseRdp decodes the bytes to text and collects each type-tagged key with RdpKeys. It then fills
 * a record that starts from RdpFileDefaults, notes what it changed or cannot carry, and passes the
 * record through CleanImportedRecord, whose rejection note becomes the error. RdpFileText goes the
 * other way, writing UTF-16LE lines with a byte-order mark that ParseRdp reads back, and
 * WriteRdpFile stores them through WriteFileAtomically. SplitAddress and JoinAddress convert
 * between host:port text and the record's ip and duankou, leaving port 3389 implicit.
 */
#include "rdpfile.h"

#include "fileguard.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Text of the file, or a null string when it is not text.
QString DecodeText(const QByteArray& bytes) {
    // A UTF-16 byte-order mark picks the decoding and is cut off. A UTF-8 mark is only cut off,
    // and bytes with no mark are read as UTF-8.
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
    // Any malformed sequence in the body sets hasError, and the whole file is then treated as not
    // text.
    if (decoder.hasError())
        return {};
    // Control characters other than tab and line ends mean a binary file.
    for (QChar c : text)
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n')
            return {};
    // An empty file may decode to a null QString. Turning it into an empty one keeps it apart from
    // the null that marks a non-text file, so ParseRdp fails later on the missing address instead.
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

// "i" values: a decimal number, nothing else.
bool IntValue(const QString& value, qint32* out) {
    // Surrounding spaces are allowed and anything else makes toInt fail, leaving *out untouched: "
    // 42 " gives 42, while "42px" gives false.
    bool ok = false;
    const int v = value.trimmed().toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

} // namespace

// Each side is clamped separately into kMinDesktopSide..kMaxDesktopSide. The note compares the
// stored values with the asked ones, so it appears only when at least one side moved.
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

// The values a new connection starts with in the editor. RdpFileDefaults builds on them, so a
// change here also changes what an .rdp file without those keys imports.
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

// Overrides the fields where an absent key in a file means something other than the editor's
// default. ParseRdp's flag lambda uses ys_dayinji, ys_chuankou and ys_zhinengka from here as the
// value for a missing key.
ConnectInfoRecord RdpFileDefaults() {
    ConnectInfoRecord r = NewConnectionDefaults();
    r.yanse = 24; // Windows' 32, the editor's deepest
    r.isconsole = 0;
    r.ys_cipan = 0;
    r.ys_dayinji = 1;
    r.ys_chuankou = 0;
    r.ys_zhinengka = 1;
    return r;
}

bool CleanImportedRecord(ConnectInfoRecord& r, QStringList* notes) {
    if (HasControlCharacters(r.biaoshi) || r.biaoshi.size() > kMaxTitleLength) {
        QString title = r.biaoshi;
        // Control characters become spaces rather than vanishing, so words they separated stay
        // apart; simplified() then folds the runs of spaces.
        for (QChar& c : title)
            if (IsControlCharacter(c))
                c = u' ';
        r.biaoshi = ShortText(title.simplified(), kMaxTitleLength);
        *notes << QCoreApplication::translate("RdpFile",
                                              "名称中的控制字符或过长的部分已去掉：“%1”。")
                      .arg(ShortText(r.biaoshi));
    }
    // The address is trimmed before it is checked. An empty address, or one with control
    // characters or longer than kMaxFieldLength, rejects the record, and that note is appended
    // last, which ParseRdp relies on.
    r.ip = r.ip.trimmed();
    if (r.ip.isEmpty() || HasControlCharacters(r.ip) || r.ip.size() > kMaxFieldLength) {
        *notes << QCoreApplication::translate("RdpFile", "“%1”没有可用的地址，未导入。")
                      .arg(ShortText(r.biaoshi));
        return false;
    }
    // An empty title falls back to the address, so this must come after the address check.
    if (r.biaoshi.isEmpty())
        r.biaoshi = r.ip;
    // Taken once, after the title is final, so every later note names the record the same way.
    const QString shown = ShortText(r.biaoshi);
    // Control characters are removed and the user name stays usable. A name that is too long is
    // cleared rather than cut, so no shortened, different name is stored.
    if (HasControlCharacters(r.yonghu)) {
        r.yonghu = WithoutControlCharacters(r.yonghu);
        *notes << QCoreApplication::translate("RdpFile", "“%1”的用户名中的控制字符已去掉。")
                      .arg(shown);
    }
    if (r.yonghu.size() > kMaxFieldLength) {
        r.yonghu.clear();
        *notes << QCoreApplication::translate("RdpFile", "“%1”的用户名过长，未导入。").arg(shown);
    }
    // A password is never altered: one with control characters or over the limit is dropped whole,
    // to be typed at connect time.
    if (HasControlCharacters(r.mima) || r.mima.size() > kMaxFieldLength) {
        r.mima.clear();
        *notes << QCoreApplication::translate(
                      "RdpFile", "“%1”的密码含控制字符或过长，未导入：请在连接时输入。")
                      .arg(shown);
    }
    return true;
}

bool SplitAddress(const QString& address, QString* host, qint32* port, bool* hasPort) {
    QString h = address.trimmed();
    QString p;
    // In the bracketed form, the host is everything up to the first ']', and only ':port' or
    // nothing may follow it. "[fe80::1]:3390" gives host fe80::1 and port 3390, while "[::1]x" or
    // a missing ']' fails.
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
        // With exactly one colon, as in "srv:3390", the text after it is the port. "srv:" leaves p
        // empty, so the port becomes 3389 and hasPort is false.
        p = h.mid(colon + 1);
        h = h.left(colon);
    }
    // A named port must parse as decimal within 1..65535; otherwise nothing is written to the
    // outputs. An empty host, as from ":3390", still returns true, so callers check it.
    qint32 n = 3389;
    if (!p.isEmpty()) {
        bool ok = false;
        n = p.toInt(&ok, 10);
        if (!ok || n < 1 || n > 65535)
            return false;
    }
    *host = h;
    *port = n;
    if (hasPort)
        *hasPort = !p.isEmpty();
    return true;
}

QString JoinAddress(const QString& host, qint32 port) {
    // A colon in the host means IPv6, so the host is bracketed to keep the port separable. 3389 is
    // left out to match SplitAddress's default: ("::1", 3390) gives "[::1]:3390", which
    // SplitAddress reads back.
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return port == 3389 ? h : h + u':' + QString::number(port);
}

namespace {

// One line's type letter and raw value, from a line shaped key:type:value.
struct Entry {
    QString type;
    QString value;
};

// The keys of a file, lower case, the last line of a key winning.
QHash<QString, Entry> RdpKeys(const QString& text) {
    QHash<QString, Entry> keys;
    // Splitting on '\n' alone leaves the '\r' of CRLF files, and trimmed() removes it.
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'/'))
            continue;
        // Lines without two colons are skipped. The value is everything after the second colon, so
        // it may hold colons itself, as in "full address:s:host:3390".
        const qsizetype c1 = line.indexOf(u':');
        const qsizetype c2 = c1 < 0 ? -1 : line.indexOf(u':', c1 + 1);
        if (c2 < 0)
            continue;
        // Key and type are lower-cased, so lookups use lower-case names, but the value keeps its
        // case. insert replaces, so a repeated key keeps its last line.
        keys.insert(line.left(c1).trimmed().toString().toLower(),
                    {line.sliced(c1 + 1, c2 - c1 - 1).trimmed().toString().toLower(),
                     line.sliced(c2 + 1).trimmed().toString()});
    }
    return keys;
}

// What a file asks for that is not carried here but changes where the
// session goes or what it runs: named, so nobody wonders why it differs.
QStringList NotCarried(const QHash<QString, Entry>& keys) {
    // text and number only return a value when the key has the expected type letter; a key written
    // with another type counts as absent.
    const auto text = [&](const char* key) {
        const Entry e = keys.value(QLatin1String(key));
        return e.type == u"s" ? e.value : QString();
    };
    const auto number = [&](const char* key, qint32 absent) {
        const Entry e = keys.value(QLatin1String(key));
        qint32 n = absent;
        return e.type == u"i" && IntValue(e.value, &n) ? n : absent;
    };
    QStringList notes;
    // 0: never, 4: bypassed for local addresses; 1-3 go through the gateway.
    const qint32 gatewayUse = number("gatewayusagemethod", 0);
    // A gateway is named only when a host is given and the usage method routes through it; a
    // missing or non-numeric method counts as 0.
    if (!text("gatewayhostname").isEmpty() && gatewayUse >= 1 && gatewayUse <= 3)
        notes << QCoreApplication::translate(
                     "RdpFile",
                     "远程桌面网关 %1 不使用：这里直接连接服务器，经网关才能到达的服务器无法连接。")
                     .arg(ShortText(text("gatewayhostname")));
    // Any non-zero RemoteApp mode is named, together with the program, which is empty when
    // remoteapplicationprogram is absent.
    if (number("remoteapplicationmode", 0) != 0)
        notes << QCoreApplication::translate("RdpFile",
                                             "RemoteApp 程序 %1 不使用：这里打开整个桌面。")
                     .arg(ShortText(text("remoteapplicationprogram")));
    if (!text("alternate shell").isEmpty())
        notes << QCoreApplication::translate(
                     "RdpFile", "启动程序(alternate shell) %1 不使用：这里打开整个桌面。")
                     .arg(ShortText(text("alternate shell")));
    if (!text("shell working directory").isEmpty())
        notes << QCoreApplication::translate("RdpFile", "启动程序的工作目录 %1 不使用。")
                     .arg(ShortText(text("shell working directory")));
    if (!text("drivestoredirect").isEmpty())
        notes << QCoreApplication::translate("RdpFile", "要共享的驱动器 %1：这里只共享主文件夹。")
                     .arg(ShortText(text("drivestoredirect")));
    // %1 gets the key name and %2 its value, so the note echoes the file's own line.
    for (const char* key : {"devicestoredirect", "usbdevicestoredirect", "camerastoredirect"})
        if (!text(key).isEmpty())
            notes << QCoreApplication::translate("RdpFile", "要重定向的设备(%1:s:%2)不使用。")
                         .arg(QLatin1String(key), ShortText(text(key)));
    if (!text("loadbalanceinfo").isEmpty())
        notes << QCoreApplication::translate(
            "RdpFile", "连接代理的负载均衡信息(loadbalanceinfo)不使用：可能连到另一台服务器。");
    if (!text("pcb").isEmpty())
        notes << QCoreApplication::translate("RdpFile", "虚拟机连接(pcb) %1 不使用。")
                     .arg(ShortText(text("pcb")));
    if (!text("kdcproxyname").isEmpty())
        notes << QCoreApplication::translate("RdpFile", "KDC 代理 %1 不使用。")
                     .arg(ShortText(text("kdcproxyname")));
    return notes;
}

} // namespace

RdpImport ParseRdp(const QByteArray& bytes, const QString& title) {
    RdpImport out;
    // out.ok stays false on every early return; only the end of the function sets it. Even a
    // failed result carries the defaults and the title.
    out.record = RdpFileDefaults();
    out.record.biaoshi = title;
    // The size is checked here as well, since ParseRdp can be given bytes that did not come
    // through ReadRdpFile.
    if (bytes.size() > kMaxRdpFileSize) {
        out.error = QCoreApplication::translate("RdpFile", "不是远程桌面连接文件：文件大于 1 MB。");
        return out;
    }
    const QString text = DecodeText(bytes);
    if (text.isNull()) {
        out.error = QCoreApplication::translate("RdpFile", "不是远程桌面连接文件：内容不是文本。");
        return out;
    }
    const QHash<QString, Entry> keys = RdpKeys(text);
    // str, num and flag read a key only when its type letter matches, so "desktopwidth:s:1280" is
    // treated as absent.
    const auto str = [&](const char* key) {
        const Entry e = keys.value(QLatin1String(key));
        return e.type == u"s" ? e.value : QString();
    };
    // A number the file gives, or absent.
    const auto num = [&](const char* key) -> std::optional<qint32> {
        const Entry e = keys.value(QLatin1String(key));
        qint32 n = 0;
        if (e.type == u"i" && IntValue(e.value, &n))
            return n;
        return std::nullopt;
    };
    // An absent or non-numeric key gives the absent value, and any non-zero number is true.
    const auto flag = [&](const char* key, qint32 absent) {
        return num(key).value_or(absent) != 0;
    };
    ConnectInfoRecord& r = out.record;

    const QString address = str("full address");
    if (address.isEmpty()) {
        out.error = QCoreApplication::translate("RdpFile",
                                                "不是远程桌面连接文件：没有地址(full address)。");
        return out;
    }
    bool hasPort = false;
    // SplitAddress writes straight into r.ip and r.duankou. An empty host, as from "[]" or
    // ":3390", is refused as well.
    if (!SplitAddress(address, &r.ip, &r.duankou, &hasPort) || r.ip.isEmpty()) {
        out.error =
            QCoreApplication::translate("RdpFile", "地址“%1”无法使用。").arg(ShortText(address));
        return out;
    }
    // A host-only address takes its port from "server port".
    if (const auto port = num("server port"); port && !hasPort) {
        if (*port < 1 || *port > 65535) {
            out.error = QCoreApplication::translate("RdpFile", "端口 %1 无法使用。").arg(*port);
            return out;
        }
        r.duankou = *port;
    }
    const QString user = str("username");
    const QString domain = str("domain");
    if (!user.isEmpty()) {
        // The domain is kept beside any user name that does not name one
        // the Windows way (DOMAIN\user); name@domain keeps it too.
        r.yonghu = domain.isEmpty() || user.contains(u'\\') ? user : domain + u'\\' + user;
    }
    // A zero, negative or absent side keeps the default. A file naming one side keeps the other:
    // desktopwidth 1920 alone gives 1920 by kuandu's 768.
    const qint32 width = num("desktopwidth").value_or(0);
    const qint32 height = num("desktopheight").value_or(0);
    if (width > 0 || height > 0)
        SetDesktopSize(r, width > 0 ? width : r.changdu, height > 0 ? height : r.kuandu,
                       &out.notes);
    if (const auto bpp = num("session bpp")) {
        const qint32 n = *bpp;
        // 8, 15, 16 and 24 are stored as they are. 32 becomes 24 with a note, and any other number
        // keeps the default with a note.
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
    }
    // Either key turns console on. Drives are on with redirectdrives or with any drivestoredirect
    // list.
    r.isconsole = flag("administrative session", 0) || flag("connect to console", 0);
    r.ys_cipan = flag("redirectdrives", 0) || !str("drivestoredirect").isEmpty();
    // Printers, COM ports and smart cards fall back to what RdpFileDefaults set when their keys
    // are absent.
    r.ys_dayinji = flag("redirectprinters", r.ys_dayinji);
    r.ys_chuankou = flag("redirectcomports", r.ys_chuankou);
    r.ys_zhinengka = flag("redirectsmartcards", r.ys_zhinengka);
    // screen mode id 2 means full screen; 1, any other number or an absent key gives a window.
    out.view.fullScreen = num("screen mode id").value_or(1) == 2;
    out.view.fit = flag("smart sizing", 0) || flag("dynamic resolution", 0);
    out.view.askCredentials =
        flag("prompt for credentials", 0) || flag("prompt for credentials on client", 0);
    out.view.clipboard = flag("redirectclipboard", 1);
    // Without the key the screen's own scale is used, as Windows' client does.
    if (const auto scale = num("desktopscalefactor")) {
        // Only 100..500 is kept. Other values leave view.scale untouched and add a note.
        if (*scale >= 100 && *scale <= 500)
            out.view.scale = *scale;
        else
            out.notes << QCoreApplication::translate("RdpFile",
                                                     "缩放比例 %1% 无法使用，按屏幕的缩放比例显示。")
                             .arg(*scale);
    }
    // Only 140 or 180 are taken; any other device scale is dropped without a note.
    if (const auto device = num("devicescalefactor"); device && (*device == 140 || *device == 180))
        out.view.deviceScale = *device;
    // Monitors by their numbers in the system's order.
    if (flag("use multimon", 0)) {
        // selectedmonitors is read only with use multimon on. Entries that are not numbers, fall
        // outside 0..63 or repeat are dropped, so "2,x,2,0" gives [2, 0]. With no usable entry,
        // all monitors are used.
        for (const QString& part : str("selectedmonitors").split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = part.trimmed().toInt(&ok);
            if (ok && n >= 0 && n < 64 && !out.view.chosenMonitors.contains(n))
                out.view.chosenMonitors << n;
        }
        out.view.monitors = out.view.chosenMonitors.isEmpty() ? ConnectionView::AllMonitors
                                                              : ConnectionView::ChosenMonitors;
    }
    out.view.span = flag("span monitors", 0);
    const Entry password = keys.value(u"password 51"_s);
    // The blob is only detected, never read: a b-typed, non-empty value sets encryptedPassword and
    // adds its note.
    out.encryptedPassword = password.type == u"b" && !password.value.isEmpty();
    out.notes << NotCarried(keys);
    if (out.encryptedPassword)
        out.notes << QCoreApplication::translate(
            "RdpFile", "文件中的密码由 Windows 加密，在这里无法读取，请重新输入。");
    // CleanImportedRecord appends its rejection note last, so takeLast moves it from notes into
    // error.
    if (!CleanImportedRecord(r, &out.notes)) {
        out.error = out.notes.takeLast();
        return out;
    }
    out.ok = true;
    return out;
}

RdpImport ReadRdpFile(const QString& path) {
    // completeBaseName keeps everything before the last suffix, so "office.v2.rdp" gives the title
    // "office.v2".
    const QString title = QFileInfo(path).completeBaseName();
    // A link to a file is fine: the check is on what it leads to.
    const FileBytes file = ReadRegularFile(path, kMaxRdpFileSize, true);
    if (!file.ok) {
        RdpImport out;
        out.error = QCoreApplication::translate("RdpFile", "无法读取文件：%1").arg(file.error);
        return out;
    }
    return ParseRdp(file.bytes, title);
}

QByteArray RdpFileText(const ConnectInfoRecord& r, const ConnectionView& view) {
    // Joined, not formatted: a user name may hold '%' signs. No value can
    // carry a line break into the file.
    const auto flag = [](bool v) { return QString::number(v ? 1 : 0); };
    const auto clean = WithoutControlCharacters;
    // name@domain read beside a domain line goes back the same way.
    QString user = clean(r.yonghu), domain;
    if (const qsizetype slash = user.indexOf(u'\\');
        slash > 0 && user.indexOf(u'@', slash) > slash) {
        domain = user.left(slash);
        user = user.mid(slash + 1);
    }
    // use multimon is 1 for any monitors choice other than the window one. fit writes both smart
    // sizing and dynamic resolution, which ParseRdp reads back with an OR.
    QStringList lines{
        u"screen mode id:i:"_s + (view.fullScreen ? u"2"_s : u"1"_s),
        u"use multimon:i:"_s + flag(view.monitors != ConnectionView::WindowMonitor),
        u"desktopwidth:i:"_s + QString::number(r.changdu),
        u"desktopheight:i:"_s + QString::number(r.kuandu),
        u"session bpp:i:"_s + QString::number(r.yanse),
        u"smart sizing:i:"_s + flag(view.fit),
        u"dynamic resolution:i:"_s + flag(view.fit),
        u"full address:s:"_s + JoinAddress(clean(r.ip), r.duankou),
        u"username:s:"_s + user,
    };
    if (!domain.isEmpty())
        lines << u"domain:s:"_s + domain;
    // drivestoredirect is "*" when drives are on and empty otherwise; ParseRdp reads any non-empty
    // list as drives on, so empty keeps them off.
    lines << u"administrative session:i:"_s + flag(r.isconsole)
          << u"redirectdrives:i:"_s + flag(r.ys_cipan)
          << u"drivestoredirect:s:"_s + (r.ys_cipan ? u"*"_s : QString())
          << u"redirectprinters:i:"_s + flag(r.ys_dayinji)
          << u"redirectcomports:i:"_s + flag(r.ys_chuankou)
          << u"redirectsmartcards:i:"_s + flag(r.ys_zhinengka)
          << u"prompt for credentials:i:"_s + flag(view.askCredentials)
          << u"redirectclipboard:i:"_s + flag(view.clipboard);
    if (view.monitors == ConnectionView::ChosenMonitors && !view.chosenMonitors.isEmpty()) {
        QStringList chosen;
        for (int n : view.chosenMonitors)
            chosen << QString::number(n);
        lines << u"selectedmonitors:s:"_s + chosen.join(u',');
    }
    if (view.span)
        lines << u"span monitors:i:1"_s;
    // A scale of 0 writes no desktopscalefactor, so a read-back leaves the scale to the screen.
    // devicescalefactor is written when a scale is set or when it differs from 100.
    if (view.scale != 0)
        lines << u"desktopscalefactor:i:"_s + QString::number(view.scale);
    if (view.scale != 0 || view.deviceScale != 100)
        lines << u"devicescalefactor:i:"_s + QString::number(view.deviceScale);
    // Each UTF-16 code unit goes low byte first after the FF FE mark, giving UTF-16LE; surrogate
    // pairs pass through as two units.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString& line : lines) {
        for (QChar c : line + u"\r\n"_s) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
    }
    return bytes;
}

namespace {

// Fit for a file name on Linux and on Windows, where exports often go.
QString SafeFileName(const QString& text) {
    QString name = text;
    // Control characters and the characters Windows refuses in names all become '_'.
    for (QChar& c : name)
        if (IsControlCharacter(c) || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    name = name.trimmed();
    // This can empty the name: "..." ends up empty, and RdpFileName then falls back to the
    // address.
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1); // Windows drops them
    // Hidden, "..", or read as an option by a shell command.
    if (name.startsWith(u'.') || name.startsWith(u'-'))
        name[0] = u'_';
    // Reserved device names are matched without regard to case, so "con" or "lpt3" get a leading
    // '_'.
    static const QStringList reserved{u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
    const QString upper = name.toUpper();
    if (reserved.contains(upper) ||
        (upper.size() == 4 && (upper.startsWith(u"COM") || upper.startsWith(u"LPT")) &&
         upper.at(3).isDigit()))
        name.prepend(u'_');
    // Room for " (n).rdp" within the 255 bytes a name may have.
    while (QFile::encodeName(name).size() > 200) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return name;
}

} // namespace

// The title is tried first, then the address, then "connection", so the result is never just
// ".rdp".
QString RdpFileName(const ConnectInfoRecord& record) {
    QString name = SafeFileName(record.biaoshi);
    if (name.isEmpty())
        name = SafeFileName(record.ip);
    if (name.isEmpty())
        name = QStringLiteral("connection");
    return name + QStringLiteral(".rdp");
}

bool WriteRdpFile(const QString& path, const ConnectInfoRecord& record, const ConnectionView& view,
                  QString* error) {
    // No password inside: the usual mode for the user's files.
    const QString problem = WriteFileAtomically(path, RdpFileText(record, view), 0644);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    return true;
}
