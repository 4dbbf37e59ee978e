// Connection files in and out: .rdp files as Windows writes them (and as
// they arrive mangled), export then import, Remmina profiles, mRemoteNG's
// connection file with its default-key ciphers.
#include "connectstore.h"
#include "peerimport.h"
#include "rdpfile.h"
#include "tempappdir.h"

#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray Utf16LeWithBom(const QString& text) {
    QByteArray b("\xFF\xFE", 2);
    for (QChar c : text) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// The record a file makes: the defaults, then what the file says.
ConnectInfoRecord Expect(const QString& title, const QString& ip, qint32 port,
                         const std::function<void(ConnectInfoRecord&)>& change = {}) {
    ConnectInfoRecord r = NewConnectionDefaults();
    r.biaoshi = title;
    r.ip = ip;
    r.duankou = port;
    if (change)
        change(r);
    return r;
}

// mRemoteNG's newer cipher, done here the documented way, to feed the import.
QString GcmEncrypt(const QByteArray& plain, const QByteArray& key, int iterations) {
    unsigned char salt[16], nonce[16], aes[32], tag[16];
    RAND_bytes(salt, 16);
    RAND_bytes(nonce, 16);
    PKCS5_PBKDF2_HMAC(key.constData(), int(key.size()), salt, 16, iterations, EVP_sha1(), 32, aes);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 16, '\0');
    int n = 0, last = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 16, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, aes, nonce);
    EVP_EncryptUpdate(ctx, nullptr, &n, salt, 16); // associated data
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &last);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + last);
    return QString::fromLatin1((QByteArray(reinterpret_cast<char*>(salt), 16) +
                                QByteArray(reinterpret_cast<char*>(nonce), 16) + out +
                                QByteArray(reinterpret_cast<char*>(tag), 16))
                                   .toBase64());
}

// The older one: AES-128-CBC under the key's MD5, the IV in front.
QString CbcEncrypt(const QByteArray& plain, const QByteArray& key) {
    unsigned char iv[16], md5[16];
    RAND_bytes(iv, 16);
    EVP_Digest(key.constData(), size_t(key.size()), md5, nullptr, EVP_md5(), nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plain.size() + 32, '\0');
    int n = 0, last = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, md5, iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + last);
    return QString::fromLatin1((QByteArray(reinterpret_cast<char*>(iv), 16) + out).toBase64());
}

} // namespace

class TestConnectFiles : public QObject {
    Q_OBJECT
private slots:
    void rdpInputs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("errorPart");
        QTest::addColumn<ConnectInfoRecord>("record");
        QTest::addColumn<QStringList>("noteParts");

        // As Windows' client saves it: UTF-16LE, BOM, CRLF, many keys we skip.
        const QString windows = QStringLiteral(
            "screen mode id:i:2\r\nuse multimon:i:0\r\ndesktopwidth:i:1280\r\n"
            "desktopheight:i:1024\r\nsession bpp:i:32\r\nwinposstr:s:0,3,0,0,800,600\r\n"
            "full address:s:office.example.lan:3390\r\naudiomode:i:0\r\n"
            "redirectprinters:i:1\r\nredirectcomports:i:0\r\nredirectsmartcards:i:1\r\n"
            "redirectdrives:i:0\r\nadministrative session:i:1\r\n"
            "alternate shell:s:cmd.exe\r\nusername:s:张三\r\ndomain:s:CORP\r\n"
            "password 51:b:01000000D08C9DDF0115D1118C7A00C04FC297EB01000000\r\n");
        QTest::newRow("windows utf-16") << Utf16LeWithBom(windows) << true << QString()
                                        << Expect(u"office"_s, u"office.example.lan"_s, 3390,
                                                  [](ConnectInfoRecord& r) {
                                                      r.changdu = 1280;
                                                      r.kuandu = 1024;
                                                      r.yanse = 24;
                                                      r.yonghu = u"CORP\\张三"_s;
                                                      r.ys_dayinji = 1;
                                                      r.ys_zhinengka = 1;
                                                      r.ys_cipan = 0;
                                                      r.isconsole = 1;
                                                  })
                                        << QStringList{u"32"_s, u"Windows"_s};
        // UTF-8 with a BOM and CRLF, keys in odd case, blanks around them, an
        // IPv6 address in brackets, '/' lines that must not be applied.
        QTest::newRow("utf-8 odd case")
            << QByteArray("\xEF\xBB\xBF"
                          "Full Address:s:[fe80::1]:3391\r\n"
                          "/u:root\r\n"
                          "/size:1920x1080\r\n"
                          "  USERNAME :s:bob@corp\r\n"
                          "Domain:s:IGNORED\r\n"
                          "Connect To Console:i:0\r\n"
                          "REDIRECTCOMPORTS:i:1\r\n"
                          "session bpp:i:15\r\n")
            << true << QString()
            << Expect(u"office"_s, u"fe80::1"_s, 3391,
                      [](ConnectInfoRecord& r) {
                          r.yonghu = u"bob@corp"_s; // names its own domain
                          r.isconsole = 0;
                          r.ys_chuankou = 1;
                          r.yanse = 15;
                      })
            << QStringList{};
        // Sizes outside the editor's range are brought in, with a note; a
        // bare IPv6 address has no port.
        QTest::newRow("sizes clamped")
            << QByteArray("full address:s:fe80::2\ndesktopwidth:i:3840\ndesktopheight:i:200\n")
            << true << QString()
            << Expect(u"office"_s, u"fe80::2"_s, 3389,
                      [](ConnectInfoRecord& r) {
                          r.changdu = 1280;
                          r.kuandu = 480;
                      })
            << QStringList{u"3840×200"_s, u"1280×480"_s};
        QTest::newRow("no address") << QByteArray("username:s:a\r\n/v:10.0.0.1\r\n") << false
                                    << u"full address"_s << ConnectInfoRecord{} << QStringList{};
        QTest::newRow("bad port") << QByteArray("full address:s:h:99999\r\n") << false
                                  << u"h:99999"_s << ConnectInfoRecord{} << QStringList{};
        QByteArray binary(4096, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char(i * 7);
        QTest::newRow("binary") << binary << false << u"文本"_s << ConnectInfoRecord{}
                                << QStringList{};
        QByteArray large = "full address:s:h\r\n";
        while (large.size() <= 2 * 1024 * 1024)
            large += "redirectdrives:i:1\r\n";
        QTest::newRow("2 MB") << large << false << u"1 MB"_s << ConnectInfoRecord{}
                              << QStringList{};
    }
    void rdpInputs() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QString, errorPart);
        QFETCH(ConnectInfoRecord, record);
        QFETCH(QStringList, noteParts);
        // Through a real file, as the window reads it.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"office.rdp"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const RdpImport in = ReadRdpFile(path);
        QCOMPARE(in.ok, ok);
        if (!ok) {
            QVERIFY2(in.error.contains(errorPart), qPrintable(in.error));
            return;
        }
        QCOMPARE(in.record, record);
        const QString notes = in.notes.join(u'\n');
        for (const QString& part : noteParts)
            QVERIFY2(notes.contains(part), qPrintable(notes));
        if (noteParts.isEmpty())
            QVERIFY2(in.notes.isEmpty(), qPrintable(notes));
        QVERIFY(in.record.mima.isEmpty()); // never read from a file
    }

    // Export writes what Windows writes; importing it gives the record back
    // (all but the password, which never leaves).
    void exportThenImport() {
        ConnectInfoRecord r = Expect(u"机房 A"_s, u"2001:db8::5"_s, 3390, [](ConnectInfoRecord& r) {
            r.yonghu = u"CORP\\op%1"_s;
            r.changdu = 800;
            r.kuandu = 600;
            r.yanse = 8;
            r.isconsole = 0;
            r.ys_cipan = 0;
            r.ys_dayinji = r.ys_chuankou = r.ys_zhinengka = 1;
        });
        r.mima = u"secret"_s;
        QTemporaryDir dir;
        const QString path = dir.filePath(RdpFileName(r));
        QString error;
        QVERIFY2(WriteRdpFile(path, r, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xFF\xFE"));
        QVERIFY(bytes.contains(QByteArray("\r\0\n\0", 4)));
        QVERIFY(!bytes.contains(QByteArray("secret")) &&
                !QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                    (bytes.size() - 2) / 2)
                     .contains(u"secret"));
        const RdpImport in = ReadRdpFile(path);
        QVERIFY(in.ok);
        r.mima.clear();
        QCOMPARE(in.record, r);
    }

    void remmina() {
        QTemporaryDir dir;
        const auto write = [&](const QString& name, const QByteArray& text) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write(u"1.remmina"_s, "[remmina]\nname=Build server\nprotocol=RDP\n"
                              "server=build.lan:3390\nusername=ci\ndomain=LAB\n"
                              "password=c2VjcmV0IGJ5IHJlbW1pbmE=\nresolution_width=1920\n"
                              "resolution_height=1080\ncolordepth=64\nsharefolder=/home/u\n"
                              "shareprinter=1\nsharesmartcard=0\nconsole=1\n");
        write(u"2.remmina"_s, "[remmina]\nname=A VNC box\nprotocol=VNC\nserver=vnc.lan\n");
        write(u"3.remmina"_s, "[remmina]\nprotocol=RDP\nserver=[fe80::3]\n"
                              "colordepth=16\n");
        const PeerImport in = ReadRemminaFolder(dir.path());
        QVERIFY(in.error.isEmpty());
        QCOMPARE(in.records.size(), size_t(2));
        QCOMPARE(in.records[0],
                 Expect(u"Build server"_s, u"build.lan"_s, 3390, [](ConnectInfoRecord& r) {
                     r.yonghu = u"LAB\\ci"_s;
                     r.changdu = 1280;
                     r.kuandu = 1080 > 1280 ? 1280 : 1080;
                     r.yanse = 24;
                     r.ys_cipan = 1;
                     r.ys_dayinji = 1;
                     r.isconsole = 1;
                 }));
        QCOMPARE(in.records[1], Expect(u"3"_s, u"fe80::3"_s, 3389, [](ConnectInfoRecord& r) {
                     r.ys_cipan = 0;
                     r.isconsole = 0;
                 }));
        QVERIFY(in.notes.join(u'\n').contains(u"1920×1080"));
        QVERIFY(ReadRemminaFolder(dir.filePath(u"none"_s)).records.empty());
    }

    void mremoteng_data() {
        QTest::addColumn<bool>("gcm");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("password");
        QTest::newRow("default key, gcm") << true << u"mR3m"_s << u"Pa55wörd"_s;
        QTest::newRow("default key, cbc") << false << u"mR3m"_s << u"Pa55wörd"_s;
        QTest::newRow("own key") << true << u"my master key"_s << QString();
    }
    void mremoteng() {
        QFETCH(bool, gcm);
        QFETCH(QString, key);
        QFETCH(QString, password);
        const auto enc = [&](const QString& text) {
            return gcm ? GcmEncrypt(text.toUtf8(), key.toUtf8(), 1000)
                       : CbcEncrypt(text.toUtf8(), key.toUtf8());
        };
        const QString protectedWord =
            enc(key == u"mR3m" ? u"ThisIsNotProtected"_s : u"ThisIsProtected"_s);
        const QString mode = gcm ? u" EncryptionEngine=\"AES\" BlockCipherMode=\"GCM\" "
                                   u"KdfIterations=\"1000\""_s
                                 : QString();
        const QString xml =
            u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            u"<mrng:Connections xmlns:mrng=\"http://mremoteng.org\" Name=\"Connections\" "
            u"Export=\"false\""_s +
            mode + u" FullFileEncryption=\"false\" Protected=\""_s + protectedWord +
            u"\" ConfVersion=\"2.6\">\n"
            u"<Node Name=\"Team\" Type=\"Container\" Expanded=\"true\">\n"
            u"  <Node Name=\"DC01\" Type=\"Connection\" Protocol=\"RDP\" Hostname=\"10.1.2.3\" "
            u"Port=\"3390\" Username=\"admin\" Domain=\"CORP\" Password=\""_s +
            enc(u"Pa55wörd"_s) +
            u"\" Resolution=\"Res800x600\" Colors=\"Colors15Bit\" RedirectDiskDrives=\"false\" "
            u"RedirectPrinters=\"true\" RedirectPorts=\"true\" RedirectSmartCards=\"false\" "
            u"UseConsoleSession=\"true\"/>\n"
            u"  <Node Name=\"Jump\" Type=\"Connection\" Protocol=\"SSH2\" Hostname=\"j\"/>\n"
            u"</Node>\n"
            u"<Node Name=\"Web\" Type=\"Connection\" Protocol=\"RDP\" Hostname=\"web.lan\" "
            u"Port=\"3389\" Username=\"\" Domain=\"\" Password=\"\" Resolution=\"FitToWindow\" "
            u"Colors=\"Colors32Bit\" RedirectDiskDrives=\"true\" RedirectPrinters=\"false\" "
            u"RedirectPorts=\"false\" RedirectSmartCards=\"true\" UseConsoleSession=\"false\"/>\n"
            u"</mrng:Connections>\n"_s;
        const PeerImport in = ParseMremoteNg(xml.toUtf8());
        QVERIFY2(in.error.isEmpty(), qPrintable(in.error));
        QCOMPARE(in.records.size(), size_t(2));
        QCOMPARE(in.records[0], Expect(u"DC01"_s, u"10.1.2.3"_s, 3390, [&](ConnectInfoRecord& r) {
                     r.yonghu = u"CORP\\admin"_s;
                     r.mima = password;
                     r.changdu = 800;
                     r.kuandu = 600;
                     r.yanse = 15;
                     r.ys_cipan = 0;
                     r.ys_dayinji = 1;
                     r.ys_chuankou = 1;
                     r.isconsole = 1;
                 }));
        QCOMPARE(in.records[1], Expect(u"Web"_s, u"web.lan"_s, 3389, [](ConnectInfoRecord& r) {
                     r.yanse = 24;
                     r.ys_zhinengka = 1;
                     r.isconsole = 0;
                 }));
        QCOMPARE(in.notes.isEmpty(), key == u"mR3m");
        QVERIFY(!ParseMremoteNg("<html><body/></html>").error.isEmpty());
    }

    // Many rows in one transaction: all stored, in order, or none.
    void addManyInOneTransaction() {
        TempAppDir dir;
        ConnectStore store(dir.path());
        QString message;
        QVERIFY(store.fun_ConnectDB(u"480917"_s, &message));
        std::vector<ConnectInfoRecord> records{Expect(u"a"_s, u"h1"_s, 1),
                                               Expect(u"b"_s, u"h2"_s, 2)};
        const auto ids = store.InsertConnectionRows(records, 5, &message);
        QVERIFY(ids && ids->size() == 2);
        store.QueryAllConnections();
        QStringList stored;
        while (!store.queryRead().eof()) {
            const auto r = store.ReadConnectionRow();
            stored << QStringLiteral("%1@%2").arg(r->biaoshi).arg(r->orderid);
            store.queryRead().next();
        }
        store.queryRead().close();
        QCOMPARE(stored, (QStringList{u"a@5"_s, u"b@6"_s}));
        // A failure half-way leaves nothing: a trigger refuses the second row
        // after the first went in.
        RawSql(dir.enginePath(), dir.dbPath(), u"480917"_s,
               u"create trigger no_c before insert on connects "
               u"when new.biaoshi = 'c' begin select raise(abort, 'no'); end"_s);
        records = {Expect(u"d"_s, u"h4"_s, 4), Expect(u"c"_s, u"h3"_s, 3)};
        QVERIFY(!store.InsertConnectionRows(records, 7, &message));
        QVERIFY(message.startsWith(u"保存信息失败！"));
        QCOMPARE(
            RawSql(dir.enginePath(), dir.dbPath(), u"480917"_s, u"select count(*) from connects"_s),
            QStringList{u"2"_s});
    }
};

QTEST_GUILESS_MAIN(TestConnectFiles)
#include "tst_connectfiles.moc"
