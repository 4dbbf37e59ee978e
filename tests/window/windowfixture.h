#pragma once

#include "samplerecord.h"

#include "connectstore.h"
#include "fakerdpclient.h"
#include "modal.h"
#include "msgbox.h"
#include "pacing.h"
#include "pagecontrol.h"
#include "tempappdir.h"
#include "tform1.h"
#include "tickcount.h"

#include <QLabel>
#include <QTest>
#include <memory>

// A main window over a real store in a temporary application folder, with
// fake remote desktop clients in its tabs.
namespace fixture {

inline const QString kPassword = QStringLiteral("480917");


// Stores the records as rows (orderid = position unless given) and returns
// their myids.
inline QList<int> StoreRows(const TempAppDir& dir, const QList<ConnectInfoRecord>& records,
                            const QList<int>& orderids = {}) {
    ConnectStore s(dir.path());
    QString msg;
    if (!s.fun_ConnectDB(kPassword, &msg))
        qFatal("cannot open the store: %s", qPrintable(msg));
    QList<int> ids;
    for (int i = 0; i < records.size(); ++i) {
        const auto id = s.InsertConnectionRow(records[i], orderids.value(i, i), &msg);
        if (!id)
            qFatal("insert failed: %s", qPrintable(msg));
        ids << *id;
    }
    return ids;
}

inline QList<ConnectInfoRecord> Rows(int n) {
    QList<ConnectInfoRecord> rows;
    for (int i = 0; i < n; ++i)
        rows << Sample(QString(QChar(u'A' + i)), QStringLiteral("10.0.0.%1").arg(i + 1));
    return rows;
}

struct Window {
    TempAppDir dir;
    std::unique_ptr<TForm1> form;

    explicit Window(const QList<ConnectInfoRecord>& rows = {}, const QList<int>& orderids = {}) {
        ids = StoreRows(dir, rows, orderids);
        form = std::make_unique<TForm1>(dir.path());
    }
    ~Window() {
        form.reset();
        Pacing::SetHooks({}, {});
        SetTickSource({});
    }

    // What a successful login does, without the dialog.
    void login() {
        QString msg;
        QVERIFY(form->store().fun_ConnectDB(kPassword, &msg));
        form->LoadAllConnections();
        if (pages() > 0)
            pc()->setActivePageIndex(0);
        form->SetCommandButtonsVisible(true);
    }

    PageControl* pc() const { return form->RzPageControl1; }
    int pages() const { return pc()->PageCount(); }
    TabSheet* tab(int i) const { return pc()->Pages(i); }
    FakeRdpClient* client(int i) const {
        return qobject_cast<FakeRdpClient*>(TForm1::TabRdpClient(tab(i)));
    }
    QLabel* label(int i) const { return TForm1::ClientOverlayLabel(client(i)); }
    QStringList captions() const {
        QStringList out;
        for (int i = 0; i < pages(); ++i)
            out << tab(i)->Caption();
        return out;
    }
    QStringList rawSql(const QString& sql) const {
        return RawSql(dir.enginePath(), dir.dbPath(), kPassword, sql);
    }

    // Every tab points at a record of the list, each record once, and the
    // two correspond one to one in the same order.
    bool consistent() const {
        const QList<ConnectInfoRecord*>& list = form->Gobal_ConnectList;
        if (list.size() != pages())
            return false;
        for (int i = 0; i < pages(); ++i)
            if (tab(i)->Data != list.at(i) || list.count(list.at(i)) != 1)
                return false;
        return true;
    }

    QList<int> ids;
};

} // namespace fixture
