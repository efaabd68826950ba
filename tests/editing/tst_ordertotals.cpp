// The status bar's totals: the count and the sum of the orders marked in
// the list by clicks, or of all shown, following what the clerk does to the
// orders, on the real main window of a real working folder (offscreen).

#include "documents.h"
#include "controls.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

// In the list's number order: 1, 2, 3, 4, 5.
const QList<Doc> Orders = {
    { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 12000.0 } },
    { { "NDOC", "2" }, { "N_REC", 2.0 }, { "SUMD", 500.5 } },
    { { "NDOC", "3" }, { "N_REC", 3.0 }, { "SUMD", 0.1 } },
    { { "NDOC", "4" }, { "N_REC", 4.0 }, { "SUMD", 0.2 } },
    { { "NDOC", "5" }, { "N_REC", 5.0 }, { "SUMD", 1234567.89 } },
};

} // namespace

// Drives the real main window with mouse and keys and reads the totals label after each step.
// Every test, and every row of a data test, gets its own program over a fresh folder holding the
// five orders, started in init and destroyed in cleanup. One test marks rows in the list with Ctrl
// and Shift. The other changes an amount, adds an order and deletes it, expecting the totals to
// follow.
class TestOrderTotals : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_run.reset(); }

    void marksByClicks_data();
    void marksByClicks();
    void totalsFollowTheOrders();

private:
    editing::TMainForm *main() const { return m_run->main(); }
    QString totals() const { return main()->findChild<QLabel *>("SB1ListTotals")->text(); }
    // Clicks go to the viewport, which is where an item view takes its mouse events and whose
    // coordinates visualRect uses. The row has to be in sight for the click to land on it.
    void clickRow(int row, Qt::KeyboardModifiers modifiers)
    {
        ui::DBGrid *g = test::control<ui::DBGrid>(main(), "DBGList1");
        QTest::mouseClick(g->viewport(), Qt::LeftButton, modifiers,
            g->visualRect(g->model()->index(row, 1)).center());
    }

    std::unique_ptr<test::RunningProgram> m_run;
};

void TestOrderTotals::init()
{
    // The formats outlive the program object, and marksByClicks leaves a point as the separator,
    // so they are set anew before each row.
    text::setFormats(text::russianFormats());
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    // The orders have to be in the folder before the program starts and reads them. A check that
    // fails in init keeps the test itself from running.
    test::writeDocuments(Orders);
    QVERIFY(m_run->startAndShow());
    // The clicks need the list page in front, which the next line makes sure of.
    main()->findChild<QAction *>("N5")->trigger();
    QCOMPARE(test::control<QTabWidget>(main(), "PCplList")->currentWidget(), test::control<QWidget>(main(), "TSHlist"));
}

void TestOrderTotals::marksByClicks_data()
{
    QTest::addColumn<QList<int>>("ctrlClicks"); // rows clicked with Ctrl after a plain click on 0, which marks none
    QTest::addColumn<int>("shiftClick"); // then a row clicked with Shift; -1 for none
    QTest::addColumn<QString>("shown");
    // 12 000 + 500,50 + 0,10 + 0,20 + 1 234 567,89. The marked orders take over the label only
    // from two marks up.
    const QString all = QStringLiteral("Всего: 5 на сумму 1 247 068,69");
    QTest::newRow("none marked: all shown") << QList<int>() << -1 << all;
    QTest::newRow("one marked: all shown") << QList<int> { 1 } << -1 << all;
    QTest::newRow("two rows") << QList<int> { 0, 1 } << -1
                              << QStringLiteral("Выбрано: 2 на сумму 12 500,50");
    QTest::newRow("kopecks add up exactly") << QList<int> { 0, 2, 3 } << -1
                                            << QStringLiteral("Выбрано: 3 на сумму 12 000,30");
    // Row 0 is marked and unmarked again, which leaves rows 1 and 4: 500,50 + 1 234 567,89.
    QTest::newRow("a mark taken back") << QList<int> { 1, 4, 0, 0 } << -1
                                       << QStringLiteral("Выбрано: 2 на сумму 1 235 068,39");
    QTest::newRow("back to one: all shown") << QList<int> { 1, 4, 4 } << -1 << all;
    // The range runs from the plain click on row 0 to row 2: 12 000 + 500,50 + 0,10.
    QTest::newRow("a range with Shift") << QList<int>() << 2
                                        << QStringLiteral("Выбрано: 3 на сумму 12 500,60");
}

void TestOrderTotals::marksByClicks()
{
    QFETCH(QList<int>, ctrlClicks);
    QFETCH(int, shiftClick);
    QFETCH(QString, shown);
    clickRow(0, Qt::NoModifier);
    for (const int row : ctrlClicks)
        clickRow(row, Qt::ControlModifier);
    if (shiftClick >= 0)
        clickRow(shiftClick, Qt::ShiftModifier);
    QCOMPARE(totals(), shown);
    // Under another decimal separator the sum reads in it.
    text::setFormats({ "dd.MM.yyyy", "HH:mm:ss", u'.' });
    // Two Ctrl clicks on one row leave the marks as they were, while the totals are worked out
    // again under the new separator. With rows 0 and 1 marked, the first click leaves one mark and
    // the second brings back two.
    clickRow(0, Qt::ControlModifier);
    clickRow(0, Qt::ControlModifier);
    QCOMPARE(totals(), QString(shown).replace(u',', u'.'));
}

void TestOrderTotals::totalsFollowTheOrders()
{
    QCOMPARE(totals(), QStringLiteral("Всего: 5 на сумму 1 247 068,69"));
    // An amount typed over on the entry page, then left.
    clickRow(1, Qt::NoModifier);
    // The click before made order 2 the current one, so the entry page opens on its 500,50.
    test::control<QTabWidget>(main(), "PCplList")->setCurrentWidget(test::control<QWidget>(main(), "TabSheet3"));
    QTest::mouseClick(test::control<ui::DBEdit>(main(), "DBsum"), Qt::LeftButton);
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBsum"), "1000,5");
    QTest::keyClick(test::control<ui::DBEdit>(main(), "DBsum"), Qt::Key_Return);
    // 1 247 068,69 less 500,50 plus 1 000,50. No save button was pressed: Return in the box is
    // enough.
    QCOMPARE(totals(), QStringLiteral("Всего: 5 на сумму 1 247 568,69"));
    // A new order counts with its zero; a deleted one goes.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    QCOMPARE(totals(), QStringLiteral("Всего: 6 на сумму 1 247 568,69"));
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), "6");
    QTest::mouseClick(test::control<ui::DBEdit>(main(), "DBsum"), Qt::LeftButton);
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBsum"), "31,31");
    QTest::keyClick(test::control<ui::DBEdit>(main(), "DBsum"), Qt::Key_Tab);
    // The new order's 31,31 rounds the sum up to 1 247 600,00.
    QCOMPARE(totals(), QStringLiteral("Всего: 6 на сумму 1 247 600,00"));
    // The answer has to be waiting before the click, since the question comes up while the click
    // is still being handled.
    m_run->dialogs().answers << ui::Dialogs::Answer::Yes;
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().questions().size(), 1);
    QCOMPARE(totals(), QStringLiteral("Всего: 5 на сумму 1 247 568,69"));
}

QTEST_MAIN(TestOrderTotals)
#include "tst_ordertotals.moc"
