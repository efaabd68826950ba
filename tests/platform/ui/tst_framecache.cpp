// A group box and a line edit drawn through the frame cache look exactly as
// the style draws them: the same pixels, when first drawn and when drawn
// again from the cache, whole and after typing into a box.

#include "platform/ui/framecache.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

using zrn::ui::frameCacheStyle;

namespace {

// A window of one group box with two line edits, as the entry page has them.
struct Window
{
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    QGroupBox *box = nullptr;
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;

    Window(const QString &title, bool checkable, bool enabled, Qt::LayoutDirection direction,
           QSize size, bool cached)
    {
        top->setLayoutDirection(direction);
        auto *outer = new QVBoxLayout(top.get());
        box = new QGroupBox(title, top.get());
        box->setCheckable(checkable);
        box->setEnabled(enabled);
        if (cached)
            box->setStyle(frameCacheStyle());
        auto *inner = new QVBoxLayout(box);
        first = new QLineEdit(QStringLiteral("Плательщик"), box);
        second = new QLineEdit(QStringLiteral("40702810000000000001"), box);
        inner->addWidget(first);
        inner->addWidget(second);
        outer->addWidget(box);
        top->resize(size);
    }
};

// Windows puts a paint on screen when its own paint message comes, later on
// a busy machine: wait, a while at most, for the screen to show what the
// window draws. A part left stale stays so and is seen when compared.
QImage onScreen(QWidget *w)
{
    QImage shown = w->screen()->grabWindow(w->winId()).toImage();
    for (QDeadlineTimer wait(2000); shown != w->grab().toImage() && !wait.hasExpired();) {
        QTest::qWait(10);
        shown = w->screen()->grabWindow(w->winId()).toImage();
    }
    return shown;
}

} // namespace

class TestFrameCache : public QObject
{
    Q_OBJECT

private slots:
    void samePixels_data();
    void samePixels();
    void lineEditSamePixels_data();
    void lineEditSamePixels();
    void titleDrawnWhereRepainted_data();
    void titleDrawnWhereRepainted();
};

void TestFrameCache::samePixels_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QSize>("size");

    QTest::newRow("titled") << QStringLiteral("Плательщик") << false << true << false << QSize(320, 140);
    QTest::newRow("no title") << QString() << false << true << false << QSize(320, 140);
    QTest::newRow("checkable") << QStringLiteral("Дополнительно") << true << true << false << QSize(300, 150);
    QTest::newRow("disabled") << QStringLiteral("Получатель") << false << false << false << QSize(320, 140);
    QTest::newRow("right to left") << QStringLiteral("Получатель") << false << true << true << QSize(280, 160);
    QTest::newRow("small") << QStringLiteral("Б") << false << true << false << QSize(90, 110);
    QTest::newRow("wide") << QStringLiteral("Назначение платежа") << false << true << false << QSize(900, 130);
    // Taller than Qt's raster engine blends in one go: the frame is copied in
    // bands, which must meet without a seam or an overlap.
    QTest::newRow("tall") << QStringLiteral("Получатель") << false << true << false << QSize(320, 421);
    QTest::newRow("tall checkable") << QStringLiteral("Дополнительно") << true << true << true << QSize(300, 263);
}

void TestFrameCache::samePixels()
{
    QFETCH(QString, title);
    QFETCH(bool, checkable);
    QFETCH(bool, enabled);
    QFETCH(bool, rightToLeft);
    QFETCH(QSize, size);
    const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;

    Window plain(title, checkable, enabled, direction, size, false);
    Window cached(title, checkable, enabled, direction, size, true);
    QCOMPARE(cached.box->style(), frameCacheStyle());
    // The boxes inside keep the application's style.
    QCOMPARE(cached.first->style(), QApplication::style());

    // Drawn whole, twice: the second time from the cache.
    for (int pass = 0; pass < 2; ++pass)
        QCOMPARE(cached.top->grab().toImage(), plain.top->grab().toImage());

    // On the screen, shown and after a click into a box and typing, which
    // repaints the part of the group under that box only. One window at a
    // time, each the active one; the cursor does not blink.
    QApplication::setCursorFlashTime(0);
    auto typed = [enabled](Window &w, QImage *shown, QImage *after) {
        w.top->move(0, 0);
        w.top->show();
        QApplication::setActiveWindow(w.top.get());
        QVERIFY(QTest::qWaitForWindowActive(w.top.get()));
        QCoreApplication::processEvents();
        *shown = onScreen(w.top.get());
        if (enabled) {
            QTest::mouseClick(w.second, Qt::LeftButton);
            QTest::keyClick(w.second, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w.second, QStringLiteral("30101810400000000225"));
            QTest::keyClick(w.second, Qt::Key_Tab);
            QCOMPARE(w.second->text(), QStringLiteral("30101810400000000225"));
        }
        QCoreApplication::processEvents();
        *after = onScreen(w.top.get());
        w.top->hide();
    };
    QImage plainShown, plainTyped, cachedShown, cachedTyped;
    typed(plain, &plainShown, &plainTyped);
    typed(cached, &cachedShown, &cachedTyped);
    QVERIFY(!plainShown.isNull());
    QCOMPARE(cachedShown, plainShown);
    QCOMPARE(cachedTyped, plainTyped);
}

void TestFrameCache::lineEditSamePixels_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<int>("width");

    const QColor paleYellow(255, 255, 225), failing(255, 200, 200), green(192, 220, 192);
    QTest::newRow("pale yellow") << paleYellow << true << false << true << false << 200;
    QTest::newRow("failing") << failing << true << false << true << false << 200;
    QTest::newRow("search green") << green << true << false << true << false << 245;
    QTest::newRow("disabled") << paleYellow << false << false << true << false << 180;
    QTest::newRow("read only") << paleYellow << true << true << true << false << 180;
    QTest::newRow("no frame") << paleYellow << true << false << false << false << 180;
    QTest::newRow("right to left") << paleYellow << true << false << true << true << 160;
    QTest::newRow("narrow") << failing << true << false << true << false << 24;
}

void TestFrameCache::lineEditSamePixels()
{
    QFETCH(QColor, base);
    QFETCH(bool, enabled);
    QFETCH(bool, readOnly);
    QFETCH(bool, frame);
    QFETCH(bool, rightToLeft);
    QFETCH(int, width);

    // Two boxes side by side in each window, as the entry page has them: the
    // second takes the focus and the typing, the first keeps its look.
    struct Boxes
    {
        std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
        QLineEdit *edits[2] = {};
    };
    auto make = [&](bool cached) {
        Boxes b;
        b.top->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        auto *layout = new QVBoxLayout(b.top.get());
        for (QLineEdit *&e : b.edits) {
            e = new QLineEdit(QStringLiteral("40702810000000000001"), b.top.get());
            QPalette p = e->palette();
            p.setColor(QPalette::Base, base);
            e->setPalette(p);
            e->setEnabled(enabled);
            e->setReadOnly(readOnly);
            e->setFrame(frame);
            e->setFixedWidth(width);
            if (cached)
                e->setStyle(frameCacheStyle());
            layout->addWidget(e);
        }
        b.top->resize(width + 40, 90);
        return b;
    };
    Boxes plain = make(false);
    Boxes cached = make(true);
    QCOMPARE(cached.edits[0]->style(), frameCacheStyle());

    for (int pass = 0; pass < 2; ++pass)
        QCOMPARE(cached.top->grab().toImage(), plain.top->grab().toImage());

    // Coloured as failing and back: the box is drawn in each colour again.
    for (Boxes *b : { &plain, &cached }) {
        QPalette p = b->edits[0]->palette();
        p.setColor(QPalette::Base, QColor(255, 200, 200));
        b->edits[0]->setPalette(p);
    }
    QCOMPARE(cached.top->grab().toImage(), plain.top->grab().toImage());
    for (Boxes *b : { &plain, &cached }) {
        QPalette p = b->edits[0]->palette();
        p.setColor(QPalette::Base, base);
        b->edits[0]->setPalette(p);
    }
    QCOMPARE(cached.top->grab().toImage(), plain.top->grab().toImage());

    // On the screen: shown, with the focus in a box, after typing into it and
    // after leaving it.
    QApplication::setCursorFlashTime(0);
    auto typed = [&](Boxes &b) {
        QList<QImage> shots;
        b.top->move(0, 0);
        b.top->show();
        QApplication::setActiveWindow(b.top.get());
        if (!QTest::qWaitForWindowActive(b.top.get()))
            return shots;
        QCoreApplication::processEvents();
        shots << onScreen(b.top.get());
        if (enabled) {
            QTest::mouseClick(b.edits[1], Qt::LeftButton);
            QCoreApplication::processEvents();
            shots << onScreen(b.top.get());
            QTest::keyClick(b.edits[1], Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(b.edits[1], QStringLiteral("30101810400000000225"));
            QCoreApplication::processEvents();
            shots << onScreen(b.top.get());
            QTest::keyClick(b.edits[1], Qt::Key_Backtab);
            QCoreApplication::processEvents();
            shots << onScreen(b.top.get());
        }
        b.top->hide();
        return shots;
    };
    const QList<QImage> plainShots = typed(plain);
    const QList<QImage> cachedShots = typed(cached);
    QVERIFY(!plainShots.isEmpty());
    QCOMPARE(cachedShots.size(), plainShots.size());
    for (int i = 0; i < plainShots.size(); ++i)
        QCOMPARE(cachedShots.at(i), plainShots.at(i));
    if (enabled && !readOnly)
        QCOMPARE(cached.edits[1]->text(), QStringLiteral("30101810400000000225"));
}

void TestFrameCache::titleDrawnWhereRepainted_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QString>("part");

    // The part of the box repainted: its title, a line of its title, the
    // boxes under it, a corner of the frame far from the title.
    for (const char *part : { "title", "title's last line", "title's first column", "a line over the title",
             "boxes", "below the title", "whole" }) {
        QTest::addRow("%s", part) << QStringLiteral("Реквизиты плательщика") << false << false << QString::fromLatin1(part);
        QTest::addRow("checkable, %s", part) << QStringLiteral("Дополнительно") << true << false << QString::fromLatin1(part);
        QTest::addRow("right to left, %s", part) << QStringLiteral("Получатель") << false << true << QString::fromLatin1(part);
    }
}

void TestFrameCache::titleDrawnWhereRepainted()
{
    QFETCH(QString, title);
    QFETCH(bool, checkable);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, part);
    const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;

    Window plain(title, checkable, true, direction, QSize(320, 140), false);
    Window cached(title, checkable, true, direction, QSize(320, 140), true);
    QStyleOptionGroupBox option;
    option.initFrom(plain.box);
    option.text = title;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel
        | (checkable ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
    plain.box->ensurePolished();
    const QRect titleRect = plain.box->style()->subControlRect(
        QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, plain.box);
    QVERIFY(!titleRect.isEmpty());
    const QRect boxes = plain.first->geometry().united(plain.second->geometry());
    QRect region;
    if (part == QLatin1String("title"))
        region = titleRect;
    else if (part == QLatin1String("title's last line"))
        region = QRect(0, titleRect.bottom(), plain.box->width(), 1);
    else if (part == QLatin1String("title's first column"))
        region = QRect(titleRect.left(), 0, 1, plain.box->height());
    else if (part == QLatin1String("a line over the title"))
        region = QRect(0, qMax(0, titleRect.top() - 1), plain.box->width(), 1);
    else if (part == QLatin1String("boxes"))
        region = boxes;
    else if (part == QLatin1String("below the title"))
        region = QRect(0, titleRect.bottom() + 4, plain.box->width(), plain.box->height());
    else
        region = plain.box->rect();

    // Drawn into a picture, only that part of the box.
    auto drawn = [&](Window &w) {
        QImage image(w.box->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(10, 200, 10));
        w.box->render(&image, QPoint(), QRegion(region));
        return image;
    };
    QCOMPARE(drawn(cached), drawn(plain));

    // On the screen: the part covered by a red patch when shown, then
    // uncovered, which repaints the box there and only there.
    QApplication::setCursorFlashTime(0);
    auto uncovered = [&](Window &w) {
        auto *patch = new QWidget(w.box);
        patch->setAutoFillBackground(true);
        QPalette red = patch->palette();
        red.setColor(QPalette::Window, QColor(220, 0, 0));
        patch->setPalette(red);
        patch->setGeometry(region);
        w.top->move(0, 0);
        w.top->show();
        QApplication::setActiveWindow(w.top.get());
        if (!QTest::qWaitForWindowActive(w.top.get()))
            return QImage();
        QCoreApplication::processEvents();
        patch->hide();
        QCoreApplication::processEvents();
        const QImage image = onScreen(w.top.get());
        w.top->hide();
        delete patch;
        return image;
    };
    const QImage plainShown = uncovered(plain);
    QVERIFY(!plainShown.isNull());
    QCOMPARE(uncovered(cached), plainShown);
}

QTEST_MAIN(TestFrameCache)
#include "tst_framecache.moc"
