// Credential sets in the window: the editor puts a connection in a set, the
// manager changes the set once for all its connections, and deletes it.
#include "connectstore.h"
#include "fakerdpclient.h"
#include "modal.h"
#include "msgbox.h"
#include "pagecontrol.h"
#include "tcredentialsetsform.h"
#include "teditconnectform.h"
#include "tempappdir.h"
#include "tform1.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
const QString kPassword = u"480917"_s;

ConnectInfoRecord Entry(const QString& title) {
    ConnectInfoRecord r;
    r.biaoshi = title;
    r.ip = u"127.0.0.1"_s;
    r.duankou = 3389;
    r.yonghu = title + u"-u"_s;
    r.mima = title + u"-p"_s;
    r.changdu = 800;
    r.kuandu = 600;
    r.yanse = 16;
    return r;
}

struct Window {
    TempAppDir dir;
    TForm1 form{dir.path()};

    explicit Window(const QStringList& titles) {
        Form1 = &form;
        QString message;
        QVERIFY(form.store().fun_ConnectDB(kPassword, &message));
        for (int i = 0; i < titles.size(); ++i)
            QVERIFY(form.store().InsertConnectionRow(Entry(titles[i]), i, &message));
        form.LoadAllConnections();
    }
    ~Window() { Form1 = nullptr; }
    QString rows() const {
        return RawSql(dir.enginePath(), dir.dbPath(), kPassword,
                      u"select biaoshi||'='||yonghu||'/'||mima from connects order by biaoshi"_s)
            .join(u' ');
    }
    ConnectInfoRecord* record(int i) const {
        return TForm1::TabRecord(form.RzPageControl1->Pages(i));
    }
    // The user and password the tab's client would log in with now.
    QString loginOf(int i) const {
        auto* c = qobject_cast<FakeRdpClient*>(TForm1::TabRdpClient(form.RzPageControl1->Pages(i)));
        form.RzPageControl1->setActivePageIndex(i);
        const_cast<TForm1&>(form).ConnectActive();
        const QString login = c->connectSettings.Domain + u'\\' + c->connectSettings.UserName +
                              u'/' + c->connectSettings.ClearTextPassword;
        const_cast<TForm1&>(form).DisconnectActive();
        return login;
    }
};

// The set menu's item with that caption, picked as the user does.
void PickSet(TEditConnectForm* editor, const QString& caption) {
    QMenu* menu = editor->SetMenu;
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == caption) {
            a->trigger();
            return;
        }
    QFAIL(qPrintable(u"no item "_s + caption));
}

void WhenManager(std::function<void(TCredentialSetsForm*)> work) {
    WhenModal([work](QWidget* modal) {
        auto* form = qobject_cast<TCredentialSetsForm*>(modal);
        QVERIFY(form);
        work(form);
        QTest::mouseClick(form->Button_Close, Qt::LeftButton);
    });
}
} // namespace

class TestCredentialFlows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        MsgBox::setTestMode(true);
        FakeRdpClient::install();
        qputenv("USERDNSDOMAIN", "");
    }
    void init() { MsgBox::clearShown(); }

    // Picking a set shows its values and locks them; going back to the
    // connection's own gives back what was typed.
    void editorPicksSet() {
        TEditConnectForm f;
        f.this_Sets = {{7, u"域"_s, u"CORP\\ops"_s, u"s3t"_s, 2}};
        f.Edit_Yonghu->setText(u"me"_s);
        f.Edit_Mima->setText(u"mine"_s);
        PickSet(&f, u"域"_s);
        QCOMPARE(f.Edit_Yonghu->text(), u"CORP\\ops"_s);
        QCOMPARE(f.Edit_Mima->text(), u"s3t"_s);
        QVERIFY(f.Edit_Yonghu->isReadOnly() && f.Edit_Mima->isReadOnly());
        PickSet(&f, u"自己的用户名和密码"_s);
        QCOMPARE(f.Edit_Yonghu->text(), u"me"_s);
        QCOMPARE(f.Edit_Mima->text(), u"mine"_s);
        QVERIFY(!f.Edit_Yonghu->isReadOnly());
        // A record of a set that is gone loads with its own copies.
        f.this_EditMode = 1;
        f.this_InfoRecord = Entry(u"X"_s);
        f.this_InfoRecord.credset = 8;
        f.LoadFromRecord();
        QCOMPARE(f.Edit_Yonghu->text(), u"X-u"_s);
        QVERIFY(!f.Edit_Mima->isReadOnly());
    }

    // Three connections join one set in the editor; one change in the
    // manager gives all three the new password, in the rows and for the
    // next login; deleting the set asks and leaves them their copies.
    void oneChangeForThree() {
        Window w({u"A"_s, u"B"_s, u"C"_s, u"D"_s});
        qint32 id = 0;
        WhenManager([&](TCredentialSetsForm* m) {
            m->Edit_Name->setText(u"域管理员"_s);
            m->Edit_Yonghu->setText(u"CORP\\ops"_s);
            m->Edit_Mima->setText(u"旧密码"_s);
            QTest::mouseClick(m->Button_Add, Qt::LeftButton);
            id = m->selectedSet();
        });
        w.form.N26Click();
        QVERIFY(id != 0);
        for (int i = 0; i < 3; ++i) {
            w.form.RzPageControl1->setActivePageIndex(i);
            WhenModal([](QWidget* modal) {
                auto* editor = qobject_cast<TEditConnectForm*>(modal);
                QVERIFY(editor);
                PickSet(editor, u"域管理员"_s);
                QTest::mouseClick(editor->Button1, Qt::LeftButton);
            });
            w.form.EditActiveConnection();
        }
        QCOMPARE(w.rows(), u"A=CORP\\ops/旧密码 B=CORP\\ops/旧密码 C=CORP\\ops/旧密码 D=D-u/D-p"_s);

        WhenManager([&](TCredentialSetsForm* m) {
            QCOMPARE(m->Table_Sets->item(0, 2)->text(), u"3"_s);
            m->selectSet(id);
            m->Edit_Mima->setText(u"新密码"_s);
            QTest::mouseClick(m->Button_Change, Qt::LeftButton);
        });
        w.form.N26Click();
        QCOMPARE(w.rows(), u"A=CORP\\ops/新密码 B=CORP\\ops/新密码 C=CORP\\ops/新密码 D=D-u/D-p"_s);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(w.record(i)->mima, u"新密码"_s);
            QCOMPARE(w.loginOf(i), u"CORP\\ops/新密码"_s);
        }
        QCOMPARE(w.loginOf(3), u"\\D-u/D-p"_s);

        MsgBox::clearShown();
        MsgBox::setNextAnswer(false); // asked, and declined: nothing happens
        WhenManager([&](TCredentialSetsForm* m) {
            m->selectSet(id);
            QTest::mouseClick(m->Button_Delete, Qt::LeftButton);
            QCOMPARE(m->sets().size(), size_t(1));
            m->selectSet(id);
            QTest::mouseClick(m->Button_Delete, Qt::LeftButton);
            QVERIFY(m->sets().empty());
        });
        w.form.N26Click();
        QCOMPARE(MsgBox::shownTexts().size(), 2);
        QVERIFY(MsgBox::shownTexts().first().contains(u"3 个连接"));
        QCOMPARE(w.rows(), u"A=CORP\\ops/新密码 B=CORP\\ops/新密码 C=CORP\\ops/新密码 D=D-u/D-p"_s);
        QCOMPARE(w.record(0)->credset, 0);
        QCOMPARE(w.loginOf(0), u"CORP\\ops/新密码"_s);
    }

    // The manager refuses an empty field and a name already taken.
    void managerRefuses() {
        Window w({u"A"_s});
        WhenManager([&](TCredentialSetsForm* m) {
            m->Edit_Name->setText(u"x"_s);
            m->Edit_Yonghu->setText(u"u"_s);
            QTest::mouseClick(m->Button_Add, Qt::LeftButton); // no password
            m->Edit_Mima->setText(u"p"_s);
            QTest::mouseClick(m->Button_Add, Qt::LeftButton);
            QTest::mouseClick(m->Button_Add, Qt::LeftButton); // the same name again
            QCOMPARE(m->sets().size(), size_t(1));
        });
        w.form.N26Click();
        QCOMPARE(MsgBox::shownTexts(),
                 (QStringList{u"请输入必要的信息！"_s, u"已有同名的凭据集。"_s}));
    }
};

QTEST_MAIN(TestCredentialFlows)
#include "tst_credentialflows.moc"
