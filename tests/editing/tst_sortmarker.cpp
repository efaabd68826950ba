// The lists' sort marker tells the truth: a column title carries it only
// while the rows stand in that column's order. A new order saved with its
// number goes to its place; edits that break the order otherwise take the
// marker away. Driven on the real main window (offscreen).

#include "documents.h"
#include "controls.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "settings/options.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

// Drives the sort marker through new orders, a changed amount and edits made in the grid, starting
// each test from these four orders in a program of its own. The helpers read the rows from the
// list and the markers from the titles of both grids, so a test can compare the two after every
// step. By number and by record the rows stand 1, 2, 3, 5, but by amount 2, 5, 1, 3, so sorting by
// sumd visibly moves them. Number 4 is left free for a new order to fall between.
const QList<Doc> Orders = {
    { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 300.0 } },
    { { "NDOC", "2" }, { "N_REC", 2.0 }, { "SUMD", 100.0 } },
    { { "NDOC", "3" }, { "N_REC", 3.0 }, { "SUMD", 500.0 } },
    { { "NDOC", "5" }, { "N_REC", 4.0 }, { "SUMD", 200.0 } },
};

} // namespace

class TestSortMarker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup() { m_run.reset(); }

    void newOrderSavedGoesToItsPlace_data();
    void newOrderSavedGoesToItsPlace();
    void changedAmountSavedGoesToItsPlace();
    void editsInTheListTakeTheMarkerAway();

private:
    editing::TMainForm *main() const { return m_run->main(); }
    dataset::ListQuery *list() const { return m_run->list(); }
    // Values come in the list's present row order, not the table's, so comparing them checks where
    // the rows stand.
    QStringList column(const QString &field) const
    {
        QStringList values;
        for (int r = 0; r < list()->rowCount(); ++r)
            values << list()->text(r, list()->fieldIndex(field));
        return values;
    }
    // The titles of both grids that carry the marker.
    QStringList marked() const
    {
        QStringList titles;
        for (ui::DBGrid *g : { test::control<ui::DBGrid>(main(), "DBGList1"), test::control<ui::DBGrid>(main(), "DBGList2") }) {
            for (int c = 0; c < g->model()->columnCount(); ++c) {
                const QString t = g->model()->headerData(c, Qt::Horizontal).toString();
                if (t.endsWith(QStringLiteral(" ▼")))
                    titles << t;
            }
        }
        return titles;
    }
    // The field must be a column of the given grid and the list must have a row, since scrolling
    // goes by a cell of row 0.
    void clickTitle(ui::DBGrid *grid, const QString &field)
    {
        int column = -1;
        for (int i = 0; i < grid->gridModel()->columns().size(); ++i)
            if (grid->gridModel()->columns()[i].field == field)
                column = i;
        QHeaderView *header = grid->horizontalHeader();
        grid->scrollTo(grid->model()->index(0, column));
        // Taken after the scroll, because the section's position in the viewport depends on it.
        // Half the section's width keeps the click off the edges, where a header resizes instead.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }

    std::unique_ptr<test::RunningProgram> m_run;
};

// The orders are written before the program starts, so its first reading of the list already has
// them.
void TestSortMarker::init()
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    test::writeDocuments(Orders);
    QVERIFY(m_run->startAndShow());
}

void TestSortMarker::newOrderSavedGoesToItsPlace_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("save"); // the entry page's button or the toolbar's
    QTest::addColumn<QStringList>("order"); // NDOC of the rows after the save
    QTest::newRow("between, Сохранить") << "4" << "BSaveDb" << QStringList { "1", "2", "3", "4", "5" };
    QTest::newRow("last, toolbar") << "9" << "RxSpeedButton8" << QStringList { "1", "2", "3", "5", "9" };
    // Numbers compare as text: "10" comes before "2" because "1" is less than "2".
    QTest::newRow("text order: 10 before 2") << "10" << "BSaveDb"
                                             << QStringList { "1", "10", "2", "3", "5" };
    QTest::newRow("an equal number after its equal") << "3" << "BSaveDb"
                                                     << QStringList { "1", "2", "3", "3", "5" };
}

void TestSortMarker::newOrderSavedGoesToItsPlace()
{
    QFETCH(QString, number);
    QFETCH(QString, save);
    QFETCH(QStringList, order);
    QCOMPARE(marked(), QStringList({ "ndoc ▼", "№ ▼" }));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    // The record number, unlike NDOC, is unique here, so it can tell later that the same order is
    // still current after its row has moved. It is 5, one above the highest in Orders.
    const QString created = list()->asText(u"n_rec");
    QCOMPARE(created, QStringLiteral("5"));
    QTest::mouseClick(test::control<ui::DBEdit>(main(), "DBndoc"), Qt::LeftButton);
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBndoc"), number);
    QTest::keyClick(test::control<ui::DBEdit>(main(), "DBndoc"), Qt::Key_Return);
    // Looked up as a plain QWidget because the data names buttons of different classes.
    QTest::mouseClick(main()->findChild<QWidget *>(save), Qt::LeftButton);
    QCOMPARE(column("ndoc"), order);
    QCOMPARE(marked(), QStringList({ "ndoc ▼", "№ ▼" }));
    // The saved order stays the current one, where it now stands.
    QCOMPARE(list()->asText(u"n_rec"), created);
    QCOMPARE(test::control<ui::DBGrid>(main(), "DBGList2")->currentIndex().row(), list()->currentRow());
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBndoc")->text(), number);
    // The new record is last in the table whatever its place in the list: number 10 stands second
    // in the list and still last here.
    QCOMPARE(test::tableRecords().last().value("NDOC").toString(), number);
    // Searching by number still finds by the order.
    test::control<QLineEdit>(main(), "Elocate1")->setFocus();
    test::control<QLineEdit>(main(), "Elocate1")->selectAll();
    QTest::keyClicks(test::control<QLineEdit>(main(), "Elocate1"), number);
    // Found by typing alone, with no Return pressed.
    QCOMPARE(list()->asText(u"ndoc"), number);
}

void TestSortMarker::changedAmountSavedGoesToItsPlace()
{
    // Clicked in one grid, the title is marked in both.
    clickTitle(test::control<ui::DBGrid>(main(), "DBGList2"), "sumd");
    QCOMPARE(marked(), QStringList({ "sumd ▼", "Сумма ▼" }));
    QCOMPARE(column("ndoc"), QStringList({ "2", "5", "1", "3" }));
    // The cheapest order, clicked in the entry page's grid, made the dearest.
    test::control<QTabWidget>(main(), "PCplList")->setCurrentWidget(test::control<QWidget>(main(), "TabSheet3"));
    ui::DBGrid *g = test::control<ui::DBGrid>(main(), "DBGList2");
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, 1)).center());
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("2"));
    QTest::mouseClick(test::control<ui::DBEdit>(main(), "DBsum"), Qt::LeftButton);
    test::control<ui::DBEdit>(main(), "DBsum")->selectAll();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBsum"), "900");
    QTest::keyClick(test::control<ui::DBEdit>(main(), "DBsum"), Qt::Key_Return);
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    // 900 is above the former highest amount, 500, so order 2 goes from the first row to the last
    // and the others keep their order.
    QCOMPARE(column("ndoc"), QStringList({ "5", "1", "3", "2" }));
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("2"));
    QCOMPARE(marked(), QStringList({ "sumd ▼", "Сумма ▼" }));
}

void TestSortMarker::editsInTheListTakeTheMarkerAway()
{
    m_run->program()->options.CBoptTabl = true;
    main()->N5Click();
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    // Types a new number into column 1 of a row, but does not leave the row: the caller presses
    // Down for that. The editor is found as the widget that took the focus after F2; were it still
    // the grid, the keys would go to the grid.
    auto editNumber = [&](int row, const QString &typed) {
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, 1));
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && editor != grid);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    // The first order renumbered 7, and left: it no longer stands in order.
    editNumber(0, "7");
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(column("ndoc"), QStringList({ "7", "2", "3", "5" }));
    QCOMPARE(marked(), QStringList());
    // Put back in its place by another edit, the marker comes back.
    editNumber(0, "0");
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(marked(), QStringList({ "ndoc ▼", "№ ▼" }));
    // Two orders out of place: a save places neither, and no marker lies.
    editNumber(0, "8");
    QTest::keyClick(grid, Qt::Key_Down);
    editNumber(1, "9");
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(marked(), QStringList());
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);
    QCOMPARE(column("ndoc"), QStringList({ "8", "9", "3", "5" }));
    QCOMPARE(marked(), QStringList());
    // A title click sorts anew and marks again.
    clickTitle(grid, "ndoc");
    QCOMPARE(column("ndoc"), QStringList({ "3", "5", "8", "9" }));
    QCOMPARE(marked(), QStringList({ "ndoc ▼", "№ ▼" }));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

QTEST_MAIN(TestSortMarker)
#include "tst_sortmarker.moc"
