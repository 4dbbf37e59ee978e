// The page control on its own: close button and close request, the tab menu,
// change events, the context menu, scrolling.
#include "pagecontrol.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {
struct Pages {
    PageControl pc;
    QList<TabSheet*> sheets;
    explicit Pages(int n, int width = 600) {
        pc.resize(width, 300);
        for (int i = 0; i < n; ++i) {
            auto* s = new TabSheet(&pc);
            s->setCaption(QStringLiteral("Tab %1").arg(i));
            s->setObjectName(s->Caption());
            sheets << s;
        }
        pc.show();
        if (!QTest::qWaitForWindowExposed(&pc))
            qWarning("page control not exposed");
    }
    QStringList captions() const {
        QStringList out;
        for (int i = 0; i < pc.PageCount(); ++i)
            out << pc.Pages(i)->Caption();
        return out;
    }
};
} // namespace

class TestPageControl : public QObject {
    Q_OBJECT
private slots:
    // Only the active tab carries the close button; it asks first, and an
    // allowed close activates the tab before it.
    void closeButton() {
        Pages p(3);
        bool allow = false;
        QObject::connect(&p.pc, &PageControl::OnClose, [&](bool& a) { a = allow; });
        p.pc.setActivePageIndex(1);
        const QRect close = p.pc.CloseButtonRect();
        QVERIFY(p.pc.TabRect(1).contains(close));
        QVERIFY(!p.pc.TabRect(0).intersects(close));

        QSignalSpy changes(&p.pc, &PageControl::OnChange);
        QTest::mouseClick(p.pc.tabStrip(), Qt::LeftButton, {}, close.center());
        QCOMPARE(p.pc.PageCount(), 3); // refused
        allow = true;
        QPointer<TabSheet> closed = p.sheets[1];
        QTest::mouseClick(p.pc.tabStrip(), Qt::LeftButton, {}, close.center());
        QVERIFY(!closed);
        QCOMPARE(p.captions(), (QStringList{"Tab 0", "Tab 2"}));
        QCOMPARE(p.pc.ActivePageIndex(), 0);
        QCOMPARE(changes.count(), 1);

        // A click where an inactive tab would have its button only selects it.
        const QRect tab1 = p.pc.TabRect(1);
        QTest::mouseClick(p.pc.tabStrip(), Qt::LeftButton, {},
                          QPoint(tab1.right() - 12, tab1.center().y()));
        QCOMPARE(p.pc.PageCount(), 2);
        QCOMPARE(p.pc.ActivePageIndex(), 1);

        // Closing the first tab activates the new first; the last leaves none.
        p.pc.setActivePageIndex(0);
        changes.clear();
        p.pc.CloseActiveTab();
        QCOMPARE(p.captions(), QStringList{"Tab 2"});
        QCOMPARE(p.pc.ActivePageIndex(), 0);
        p.pc.CloseActiveTab();
        QCOMPARE(p.pc.PageCount(), 0);
        QVERIFY(!p.pc.ActivePage());
        QCOMPARE(changes.count(), 2);
        QVERIFY(p.pc.CloseButtonRect().isEmpty());
    }

    void changeEvents() {
        Pages p(3);
        QSignalSpy changes(&p.pc, &PageControl::OnChange);
        p.pc.setActivePageIndex(2);
        p.pc.setActivePageIndex(2);
        p.pc.setActivePageIndex(7); // no such page: nothing
        QCOMPARE(changes.count(), 1);
        QVERIFY(p.sheets[2]->isVisible());
        QVERIFY(!p.sheets[0]->isVisible());
        // A sheet freed directly hands over to its neighbour at once.
        delete p.sheets[2];
        QCOMPARE(changes.count(), 2);
        QCOMPARE(p.pc.ActivePage(), p.sheets[1]);
        QVERIFY(p.sheets[1]->isVisible());
        QCOMPARE(p.sheets[1]->size(), p.sheets[1]->parentWidget()->size());
    }

    // The menu button lists every tab in tab order and picks one.
    void tabMenu() {
        Pages p(3);
        p.pc.MoveTab(2, 0);
        QCOMPARE(p.captions(), (QStringList{"Tab 2", "Tab 0", "Tab 1"}));
        QCOMPARE(p.sheets[2]->PageIndex(), 0);
        QMenu* menu = p.pc.menuButton()->menu();
        emit menu->aboutToShow();
        QStringList items;
        for (QAction* a : menu->actions())
            items << a->text();
        QCOMPARE(items, p.captions());
        menu->actions().at(2)->trigger();
        QCOMPARE(p.pc.ActivePage(), p.sheets[1]);
    }

    // Right clicks on the strip ask first; inside a page they are the page's.
    void contextMenu() {
        Pages p(1);
        p.pc.setActivePageIndex(0);
        QMenu menu;
        menu.addAction(QStringLiteral("item"));
        p.pc.PopupMenu = &menu;
        bool suppress = true;
        int asked = 0;
        QObject::connect(&p.pc, &PageControl::OnContextPopup, [&](const QPoint&, bool& handled) {
            ++asked;
            handled = suppress;
        });
        auto rightClick = [&](QPoint at) {
            QContextMenuEvent e(QContextMenuEvent::Mouse, at, p.pc.mapToGlobal(at));
            QApplication::sendEvent(&p.pc, &e);
        };
        rightClick(QPoint(300, 10));
        QCOMPARE(asked, 1);
        QVERIFY(!menu.isVisible());
        suppress = false;
        rightClick(QPoint(300, 10));
        QVERIFY(menu.isVisible());
        menu.hide();
        rightClick(QPoint(300, 200)); // inside the active page
        QCOMPARE(asked, 2);
        QVERIFY(!menu.isVisible());
    }

    // More tabs than fit: scroll buttons appear, the active tab stays in view.
    void overflow() {
        Pages p(40, 400);
        auto* left = p.pc.findChild<QToolButton*>(QStringLiteral("ScrollLeftButton"));
        QVERIFY(left && left->isVisible());
        p.pc.setActivePageIndex(39);
        const QRect r = p.pc.TabRect(39);
        QVERIFY(r.left() >= 0 && r.right() < p.pc.tabStrip()->width());
        p.pc.setActivePageIndex(0);
        QVERIFY(p.pc.TabRect(0).left() >= 0);

        Pages few(2, 400);
        QVERIFY(!few.pc.findChild<QToolButton*>(QStringLiteral("ScrollLeftButton"))->isVisible());
    }
};

QTEST_MAIN(TestPageControl)
#include "tst_pagecontrol.moc"
