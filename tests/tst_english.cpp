// The English interface: the program's texts from the embedded translation,
// Qt's own texts as Qt writes them. (The Chinese texts are the sources, and
// every other test checks them untranslated.)
#include "language.h"
#include "menufit.h"
#include "msgbox.h"
#include "pagecontrol.h"
#include "rdpaddress.h"
#include "rdpfile.h"
#include "rdpreason.h"
#include "rdpreasontext.h"
#include "teditconnectform.h"
#include "tempappdir.h"
#include "tform1.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

class TestEnglish : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(InstallTranslations(*qApp, Language::English)); }

    void windowAndDialogs() {
        TempAppDir dir;
        TForm1 form(dir.path());
        QCOMPARE(form.ToolButton2->text(), u"Log in"_s);
        QCOMPARE(form.N7->text(), u"Properties"_s);
        QCOMPARE(form.N11->text(), u"Import connections..."_s);
        // The tab menu takes the width its English captions need, and still
        // fits a 768-px-high screen.
        const QString misfit = MenuMisfit(form.PopupMenu1);
        QVERIFY2(misfit.isEmpty(), qPrintable(misfit));
        QVERIFY(form.PopupMenu1->actionGeometry(form.N1).width() > 400);
        TEditConnectForm editor;
        QCOMPARE(editor.windowTitle(), u"New/edit connection"_s);
        QCOMPARE(editor.Button2->text(), u"Cancel"_s);
        QMessageBox box(QMessageBox::Question, u"t"_s, u"?"_s, QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), u"OK"_s); // Qt's own, English
    }

    void storeTexts() {
        QCOMPARE(ColorDepthText(24), u"True colour (24 bit)"_s);
        QVERIFY(ParseRdp("username:s:x\r\n", u"t"_s).error.startsWith(u"Not a remote desktop"));
    }

    // Every reason a tab can show, and an address refused before connecting:
    // a catalogue entry each (no Chinese left in what the tab says).
    void sessionTexts() {
        using namespace RdpReason;
        const auto chinese = [](const QString& s) {
            return std::any_of(s.begin(), s.end(),
                               [](QChar c) { return c.script() == QChar::Script_Han; });
        };
        for (int r : {ByServer, ProtocolError, DnsFailed, OutOfMemory, ConnectFailed, InternalError,
                      BadAddress, LogonFailed, ConnectionLost, SecurityFailed, CertificateRejected,
                      StandardSecurityOnly, ConfigFolderFailed, HostNotResponding,
                      StoreInSharedFolder, ProtocolViolation, BadSettings, CredentialsRefused})
            QVERIFY2(!RdpReasonText(r).isEmpty() && !chinese(RdpReasonText(r)),
                     qPrintable(RdpReasonText(r)));
        QCOMPARE(RdpReasonText(ConnectFailed), u"Cannot connect to the server!"_s);
        for (const auto& [server, port] :
             {std::pair{u""_s, 3389}, {u"/tmp/x"_s, 3389}, {u"h"_s, 0}})
            QVERIFY(!chinese(RdpAddressProblem(server, port)));
    }
};

QTEST_MAIN(TestEnglish)
#include "tst_english.moc"
