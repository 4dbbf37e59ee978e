#include "artwork.h"
#include "menufit.h"
#include "modal.h"
#include "msgbox.h"
#include "pagecontrol.h"
#include "statusbar.h"
#include "taboutform.h"
#include "tempappdir.h"
#include "tform1.h"
#include "timageform.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>
#include <memory>

namespace {
const QColor kHighlight(60, 148, 212);

// A plain menu shaped like the tab menu: pictures by image index, two separators.
struct PlainMenu {
    QMenu menu;
    PlainMenu() {
        const std::pair<const char*, int> items[] = {
            {"连接(双击标签)", 4}, {"断开连接", 7}, {"-", -1}, {"刷新", 6}, {"-", -1}, {"属性", 2}};
        for (const auto& [caption, image] : items) {
            if (image < 0) {
                menu.addSeparator();
                continue;
            }
            QAction* a =
                menu.addAction(QIcon(Artwork::ImageList2(image)), QString::fromUtf8(caption));
            a->setProperty("ImageIndex", image);
        }
        TForm1::InstallMenuOwnerDraw(&menu);
    }
};

// The main window over a fresh application folder, with the holder form.
struct Window {
    TempAppDir dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TImageForm> images;
    Window() {
        form = std::make_unique<TForm1>(dir.path());
        Form1 = form.get();
        images = std::make_unique<TImageForm>();
        ImageForm = images.get();
    }
    ~Window() {
        form.reset(); // takes Image1 with it, as at the end of the program
        ImageForm = nullptr;
        Form1 = nullptr;
    }
};

QImage Picture(const QLabel* label) {
    return label->pixmap().toImage();
}

// Where the pixels differ from the background, within a band of columns.
QRect InkBox(const QImage& image, QRgb background, int fromX) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}
} // namespace

class TestFinish : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MsgBox::setTestMode(true); }

    // Every item but the separators is 400 wide and high enough for its
    // 64 x 64 picture; separators keep their own size. On a plain menu and on
    // the window's tab menu (which lives under the window's style sheet).
    void menuItemSizes_data() {
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("plain menu") << false;
        QTest::newRow("tab menu") << true;
    }
    void menuItemSizes() {
        QFETCH(bool, inWindow);
        PlainMenu plain;
        std::unique_ptr<Window> w;
        QMenu* menu = &plain.menu;
        if (inWindow) {
            w = std::make_unique<Window>();
            menu = w->form->PopupMenu1;
        }
        menu->adjustSize();
        int items = 0;
        int separators = 0;
        // The standard items come first; items added after them are measured alike.
        const QList<QAction*> actions = menu->actions();
        for (QAction* a : actions) {
            const QRect r = menu->actionGeometry(a);
            const bool counted = !inWindow || actions.indexOf(a) < 9;
            if (a->isSeparator()) {
                separators += counted;
                QVERIFY(r.height() < 64);
                continue;
            }
            items += counted;
            QCOMPARE(r.width(), 400);
            QVERIFY2(r.height() >= 64, qPrintable(a->text()));
        }
        QCOMPARE(separators, 2);
        QCOMPARE(items, inWindow ? 7 : 4);
        int width = 0, height = 30;
        TForm1::PopupMenuMeasureItem(menu->actions().first(), nullptr, width, height);
        QCOMPARE(width, 400);
        QCOMPARE(height, 30);
    }

    // The whole tab menu, submenus included, shows in one column on a
    // 768-px-high screen with every caption whole; the fit item stays last.
    void menuFitsSmallScreen() {
        Window w;
        const QString misfit = MenuMisfit(w.form->PopupMenu1);
        QVERIFY2(misfit.isEmpty(), qPrintable(misfit));
        QCOMPARE(w.form->PopupMenu1->actions().last(), w.form->N24);
        // A submenu's item shows the arrow that opens it.
        QMenu* menu = w.form->PopupMenu1;
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage shot = menu->grab().toImage();
        menu->hide();
        const QRect item = menu->actionGeometry(w.form->N16);
        const QRect arrow(item.right() - 32, item.top(), 32, item.height());
        QVERIFY(InkBox(shot.copy(arrow), shot.pixel(arrow.topLeft()), 0).isValid());
        const QRect plain = arrow.translated(0, menu->actionGeometry(w.form->N24).top() - item.top());
        QVERIFY(!InkBox(shot.copy(plain), shot.pixel(plain.topLeft()), 0).isValid());
    }

    // The draw handler on its own: background, picture at the top-left,
    // caption from x 80 in a monospaced 22 pt face, vertically centred.
    void menuDrawItem_data() {
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("normal") << false;
        QTest::newRow("highlighted") << true;
    }
    void menuDrawItem() {
        QFETCH(bool, highlighted);
        QAction action(QStringLiteral("MMMM"));
        action.setProperty("ImageIndex", 5);
        QImage image(400, 72, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter p(&image);
        p.setBrush(Qt::white); // as the menu prepares it
        p.setPen(Qt::black);
        TForm1::PopupMenuDrawItem(&action, &p, image.rect(), highlighted);
        QCOMPARE(p.font().pointSize(), 22);
        QVERIFY(QFontInfo(p.font()).fixedPitch());
        p.end();

        const QRgb background = highlighted ? kHighlight.rgb() : QColor(Qt::white).rgb();
        QCOMPARE(image.pixel(399, 0), background);
        QCOMPARE(image.pixel(399, 71), background);
        // The picture sits at the top-left corner, unshifted.
        const QImage picture = Artwork::ImageList2(5).toImage();
        int compared = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (qAlpha(picture.pixel(x, y)) == 255) {
                    QCOMPARE(image.pixel(x, y), picture.pixel(x, y));
                    ++compared;
                }
        QVERIFY(compared > 500);
        // Nothing between the picture and x 80; the caption starts there
        // and is centred on the item's middle.
        const QRect ink = InkBox(image, background, 64);
        QVERIFY(!ink.isEmpty());
        QVERIFY2(ink.left() >= 80 && ink.left() <= 86, qPrintable(QString::number(ink.left())));
        QVERIFY2(qAbs(ink.center().y() - 36) <= 3, qPrintable(QString::number(ink.center().y())));
        QCOMPARE(TForm1::PopupMenuTextRect(QRect(10, 20, 400, 70)), QRect(90, 20, 320, 70));
    }

    // Through the window's menu as shown: the active item is highlighted,
    // the others keep the menu's background, each with its picture.
    void menuAsShown() {
        Window w;
        QMenu* menu = w.form->PopupMenu1;
        menu->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        menu->setActiveAction(w.form->N1);
        const QImage shot = menu->grab().toImage();
        const QRect n1 = menu->actionGeometry(w.form->N1);
        const QRect n2 = menu->actionGeometry(w.form->N2);
        QCOMPARE(QColor(shot.pixel(n1.right() - 2, n1.top() + 2)), kHighlight);
        QVERIFY(QColor(shot.pixel(n2.right() - 2, n2.top() + 2)) != kHighlight);
        const QImage picture = Artwork::ImageList2(7).toImage(); // N2: exclamation mark
        QCOMPARE(shot.pixel(n2.topLeft() + QPoint(32, 50)), picture.pixel(32, 50));
        menu->hide();
    }

    // The holder's pictures, and the arrow moved onto the tab strip.
    void toggleAttached() {
        Window w;
        TImageForm& f = *w.images;
        for (QLabel* image : {static_cast<QLabel*>(f.Image1), static_cast<QLabel*>(f.Image2),
                              static_cast<QLabel*>(f.Image3)}) {
            QCOMPARE(image->size(), QSize(20, 10));
            QCOMPARE(image->cursor().shape(), Qt::PointingHandCursor);
            QCOMPARE(image->toolTip(), QStringLiteral("显示/隐藏工具栏"));
        }
        QCOMPARE(Picture(f.Image2), Artwork::ArrowDown().toImage());
        QCOMPARE(Picture(f.Image3), Artwork::ArrowUp().toImage());
        QCOMPARE(Picture(f.Image1), Artwork::ArrowUp().toImage());

        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        QCOMPARE(f.Image1->parentWidget(), w.form->RzPageControl1);
        QCOMPARE(f.Image1->pos(), QPoint(1, 2));
        QVERIFY(f.Image1->isVisible());
        // On top of the tab strip, so a click there reaches the arrow.
        QCOMPARE(w.form->RzPageControl1->childAt(QPoint(10, 6)), f.Image1);
    }

    // Each click flips the toolbar and the arrow; the tabs move with the bar.
    void toggleFlips() {
        Window w;
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        TImageForm& f = *w.images;
        QToolBar* bar = w.form->ToolBar1;
        const int tabsTop = w.form->RzPageControl1->mapTo(w.form.get(), QPoint()).y();

        QTest::mouseClick(f.Image1, Qt::LeftButton, {}, QPoint(10, 5));
        QVERIFY(bar->isHidden());
        QCOMPARE(Picture(f.Image1), Picture(f.Image2));
        QTRY_VERIFY(w.form->RzPageControl1->mapTo(w.form.get(), QPoint()).y() < tabsTop - 70);

        QTest::mouseClick(f.Image1, Qt::LeftButton, {}, QPoint(10, 5));
        QVERIFY(!bar->isHidden());
        QCOMPARE(Picture(f.Image1), Picture(f.Image3));
        QTRY_COMPARE(w.form->RzPageControl1->mapTo(w.form.get(), QPoint()).y(), tabsTop);
    }

    void aboutLayout() {
        TAboutForm f;
        QCOMPARE(f.windowTitle(), QStringLiteral("关于Velmora"));
        QCOMPARE(f.size(), QSize(661, 370));
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QCOMPARE(f.palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(f.Image1->geometry(), QRect(16, 24, 128, 128));
        QCOMPARE(Picture(f.Image1), Artwork::AboutPicture().toImage());

        struct Line {
            QLabel* label;
            QPoint pos;
            QString text;
            int pixels;
            bool bold;
            QColor colour;
        };
        const QColor blue(6, 79, 145);
        const Line lines[] = {
            {f.Label1, {166, 29}, "Korvessa", 40, true, Qt::black},
            {f.Label2, {166, 75}, "Velmora", 40, false, blue},
            {f.Label3, {405, 91}, "版本v2014-02", 21, false, Qt::black},
            {f.Label_2, {179, 317}, "访问主页：", 19, false, blue},
        };
        for (const Line& l : lines) {
            QCOMPARE(l.label->pos(), l.pos);
            QVERIFY(l.label->text().startsWith(l.text));
            QCOMPARE(l.label->font().pixelSize(), l.pixels);
            QCOMPARE(l.label->font().bold(), l.bold);
            QCOMPARE(l.label->palette().color(QPalette::WindowText), l.colour);
            // Whole, inside the box.
            QVERIFY(l.label->width() >= l.label->sizeHint().width());
            QVERIFY2(f.rect().contains(l.label->geometry()), qPrintable(l.text));
        }
        QCOMPARE(f.Label_2->cursor().shape(), Qt::PointingHandCursor);
        // The path, shortened in its middle where the box is too narrow.
        QCOMPARE(f.Label_2->toolTip(), TAboutForm::ReadmePath());
        QVERIFY(f.Label_2->text().endsWith(u"README.md"));

        QCOMPARE(f.Memo1->geometry(), QRect(187, 142, 403, 115));
        QVERIFY(f.Memo1->isReadOnly());
        QCOMPARE(f.Memo1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(f.Memo1->frameShape(), QFrame::NoFrame);
        QCOMPARE(f.Memo1->font().pixelSize(), 19);
        QCOMPARE(f.Memo1->palette().color(QPalette::Text), QColor(58, 58, 58));
        QCOMPARE(f.Memo1->toPlainText().split(u'\n'),
                 (QStringList{"主要功能：", "", "* 集合和管理多个远程桌面客户端连接信息",
                              "* 一键连接并自动登录多个远程桌面",
                              "* 可靠的加密以保护远程服务器密码等信息"}));
        // All five lines show without scrolling, each on one line.
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const qreal used = f.Memo1->document()->documentLayout()->documentSize().height();
        QVERIFY2(used <= f.Memo1->viewport()->height(), qPrintable(QString::number(used)));
        for (QTextBlock b = f.Memo1->document()->begin(); b.isValid(); b = b.next())
            QCOMPARE(b.layout()->lineCount(), 1);
    }

    // The homepage line opens the local README through the opener; only a
    // click with the left button counts. No placeholder contact line.
    void aboutLinks() {
        QList<QUrl> opened;
        TAboutForm::setUrlOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        TAboutForm f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QVERIFY(!f.Label_1->isVisible());
        QVERIFY(f.Label_2->isVisible());
        QTest::mouseClick(f.Label_2, Qt::LeftButton);
        QTest::mouseClick(f.Label_2, Qt::RightButton);
        TAboutForm::setUrlOpener({});
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(TAboutForm::ReadmePath())});
        // The README beside the program, not where the build found it.
        QCOMPARE(TAboutForm::ReadmePath(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/README.md"));
        QVERIFY(f.Label_2->text().endsWith(u"README.md"));
    }

    // Any mouse button pressed over the last status pane opens the About box.
    void aboutFromStatusBar_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
    }
    void aboutFromStatusBar() {
        QFETCH(Qt::MouseButton, button);
        Window w;
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        int shown = 0;
        WhenModal([&](QWidget* modal) {
            if (qobject_cast<TAboutForm*>(modal))
                ++shown;
            modal->close();
        });
        QTest::mousePress(w.form->RzGlyphStatus2, button, {}, QPoint(10, 5));
        QCOMPARE(shown, 1);
        QTest::mouseRelease(w.form->RzGlyphStatus2, button, {}, QPoint(10, 5));
        // Shown again, the window does not open it twice per press.
        w.form->hide();
        w.form->show();
        WhenModal([&](QWidget* modal) {
            ++shown;
            modal->close();
        });
        QTest::mousePress(w.form->RzGlyphStatus2, button, {}, QPoint(10, 5));
        QCOMPARE(shown, 2);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestFinish)
#include "tst_finish.moc"
