// The document list of the main window: the two grids, the title click and
// its sort marker, the row colours, in-place editing, the search box and the
// status bar, key by key and click by click on the real window (offscreen).

#include "documents.h"
#include "controls.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/filenameedit.h"
#include "settings/options.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;

namespace {

// Pure colours lie far from a light background: red differs from white by 255 + 255 = 510 in the
// sum pixelsOf compares. That keeps text in these colours countable against plain cells.
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);

// How many pixels of the rectangle are near the colour (text is drawn with
// smoothed edges, its stems in the full colour).
int pixelsOf(const QImage &image, const QRect &rect, const QColor &colour)
{
    // A pixel counts when its three channel differences add up to less than 60. (255, 30, 29)
    // against Red gives 59 and counts, while a half-blended edge on white, (255, 128, 128), gives
    // 256 and does not. The result is therefore good for "none" or "some", not for measuring text.
    // The rectangle has to lie inside the image.
    int n = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green())
                    + qAbs(c.blue() - colour.blue())
                < 60)
                ++n;
        }
    }
    return n;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls init() and cleanup()
// around each test, and around each row of a test with a _data slot. A test writes its documents
// through startProgram(), drives the real window with keys, clicks and some direct calls, then
// compares the list, the controls, the drawn pixels or the stored table.
class TestDocumentList : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. The expected texts are in Russian form, such as "200,5"
    // and "15.06.2024", and so are the numbers and dates typed into the search box.
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup();

    void gridsAsLaidOut();
    void searchBoxSitsWholeOnTheTabRow();
    void titleClickSortsMarksAndCaptions_data();
    void titleClickSortsMarksAndCaptions();
    void searchByPrefixInTextOrder();
    void searchNumbersAndDatesByValue();
    void searchShowsTheLocatedOrderWholeAndDrawn();
    void findFromToolbarMenuAndClick_data();
    void findFromToolbarMenuAndClick();
    void enterInTheSearchBox_data();
    void enterInTheSearchBox();
    void leavingTheSearchBox();
    void rowColours_data();
    void rowColours();
    void highlightWinsOverRowColours();
    void inPlaceEditingFollowsTheOptionWhenTheListIsShown();
    void statusBar();
    void modelStaysConsistent();

private:
    // Needed at the start of a test, before main() and list() are used to reach the window and its
    // documents.
    void startProgram(const QList<Doc> &docs);
    editing::TMainForm *main() const { return m_run->main(); }
    dataset::ListQuery *list() const { return m_run->list(); }
    // The key goes to whichever widget has the focus at the moment of the call, so a test must set
    // the focus first. After a key that moves the focus, the next press() reaches the new widget.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
    // The focus widget is looked up once for the whole text, so all its characters are meant for
    // the same widget.
    void type(const QString &text) { test::typeText(QApplication::focusWidget(), text); }
    void clickTitle(ui::DBGrid *grid, int column);
    int columnOf(ui::DBGrid *grid, const QString &field) const;
    // The grid drawn with its light cell drawing and by the style alike.
    bool lightlyAsByStyle(ui::DBGrid *grid) const;
    // Number of the current document as text. Most search tests read it to see where the list has
    // moved.
    QString ndoc() const { return list()->asText(u"ndoc"); }

    // Owned here and replaced for each test. main() and list() go through it unchecked, so they
    // may be used only between init() and cleanup().
    std::unique_ptr<test::RunningProgram> m_run;
};

void TestDocumentList::init()
{
    // A new program object for each test or data row keeps sort order, search text and pending
    // changes from leaking into the next one. If the check below fails, Qt Test does not run the
    // test itself.
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
}

void TestDocumentList::cleanup()
{
    m_run.reset();
}

void TestDocumentList::startProgram(const QList<Doc> &docs)
{
    // The table is filled before the program starts, so the documents are already there when the
    // list is first read.
    test::writeDocuments(docs);
    QVERIFY(m_run->startAndShow());
}

void TestDocumentList::clickTitle(ui::DBGrid *grid, int column)
{
    // Clicks the middle of a column title. The column is scrolled into view before its position is
    // read, because sectionViewportPosition() depends on the scroll offset. A section at x = 100
    // that is 58 wide is clicked at 129. The grid's page must be showing, which is why tests call
    // N5Click() before clicking a title of DBGList1.
    QHeaderView *header = grid->horizontalHeader();
    grid->scrollTo(grid->model()->index(0, column));
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
}

int TestDocumentList::columnOf(ui::DBGrid *grid, const QString &field) const
{
    // The comparison is exact and case matters: grid columns use lower-case names such as "ndoc",
    // while the Doc records use "NDOC". The result is the column's index in this grid, which may
    // differ between the two grids, or -1 when the grid has no such field.
    const QList<ui::GridColumn> &columns = grid->gridModel()->columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].field == field)
            return i;
    }
    return -1;
}

void TestDocumentList::gridsAsLaidOut()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    ui::DBGrid *g1 = test::control<ui::DBGrid>(main(), "DBGList1"), *g2 = test::control<ui::DBGrid>(main(), "DBGList2");
    // The two grids differ by one column, so the last one has index 28 in the first grid and 27 in
    // the second. The first titles its columns mostly by field name, while the second uses
    // captions for many of them.
    QCOMPARE(g1->model()->columnCount(), 29);
    QCOMPARE(g2->model()->columnCount(), 28);
    QCOMPARE(g1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("n_rec"));
    QCOMPARE(g1->model()->headerData(27, Qt::Horizontal).toString(), QStringLiteral("cityb"));
    QCOMPARE(g2->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("№ записи"));
    QCOMPARE(g2->model()->headerData(13, Qt::Horizontal).toString(), QStringLiteral("date_clien"));
    // The date debited comes last in both, under its own title.
    QCOMPARE(g1->model()->headerData(28, Qt::Horizontal).toString(), QStringLiteral("Списано"));
    QCOMPARE(g2->model()->headerData(27, Qt::Horizontal).toString(), QStringLiteral("Списано"));
    // The laid-out widths, or more where the font needs more for the title
    // and a sort marker.
    const int marker = g1->horizontalHeader()->fontMetrics().horizontalAdvance(" ▼");
    // Expected width of a column: the laid-out one, or the title with room for the arrow if that
    // is wider. The size hint measures the present title, so for the sorted column it already
    // includes the arrow and adding it again would count it twice. With a given width of 46, a
    // hint of 40 and an arrow of 12, an unmarked column must be 52 wide.
    auto width = [marker](ui::DBGrid *g, int column, int given) {
        const bool marked
            = g->model()->headerData(column, Qt::Horizontal).toString().endsWith(u'▼');
        return qMax(given, g->horizontalHeader()->sectionSizeHint(column) + (marked ? 0 : marker));
    };
    QCOMPARE(g1->columnWidth(0), width(g1, 0, 46));
    QCOMPARE(g1->columnWidth(1), width(g1, 1, 64));
    QCOMPARE(g2->columnWidth(0), width(g2, 0, 58));
    QCOMPARE(g2->columnWidth(26), width(g2, 26, 118));
    for (ui::DBGrid *g : { g1, g2 }) {
        QCOMPARE(g->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(g->palette().color(QPalette::Base), g->palette().color(QPalette::ToolTipBase));
    }
    // The entry page's grid sits under a splitter and is never editable.
    QCOMPARE(g2->parentWidget(), test::control<QSplitter>(main(), "Splitter1"));
    QCOMPARE(g2->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The model itself must refuse editing as well, not just the view's triggers.
    QVERIFY(!(g2->model()->flags(g2->model()->index(0, 1)) & Qt::ItemIsEditable));
    // At start the list is sorted by ndoc and that column carries the marker.
    QVERIFY(g1->model()->headerData(1, Qt::Horizontal).toString().endsWith(u'▼'));
    QVERIFY(g2->model()->headerData(1, Qt::Horizontal).toString().endsWith(u'▼'));
    // Before any title click the box shows the bare word, without "по полю" and a column caption.
    QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("Поиск"));
}

void TestDocumentList::searchBoxSitsWholeOnTheTabRow()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    QLineEdit *box = test::control<QLineEdit>(main(), "Elocate1");
    QTabBar *tabs = test::control<QTabWidget>(main(), "PCplList")->tabBar();
    // All 245 pixels are on show, inside the window, right of the tabs and
    // level with them.
    QCOMPARE(box->width(), 245);
    // The width alone would still be 245 if the box were partly hidden. The visible region shrinks
    // where a parent clips the box or another widget covers it.
    QCOMPARE(box->visibleRegion().boundingRect().width(), 245);
    const QRect inWindow(box->mapTo(main(), QPoint(0, 0)), box->size());
    QVERIFY2(main()->rect().contains(inWindow),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                .arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width()).arg(inWindow.height())));
    // Both rectangles are mapped to the window's coordinates, since the box and the tab bar have
    // different parents.
    const QRect tabRow(tabs->mapTo(main(), QPoint(0, 0)), tabs->size());
    QVERIFY(inWindow.left() >= tabRow.right());
    // Only an overlap in height is asked for, so the box need not be as tall as the tabs or share
    // their top edge.
    QVERIFY(inWindow.top() < tabRow.bottom() && inWindow.bottom() > tabRow.top());
    QCOMPARE(box->palette().color(QPalette::Base), QColor(192, 220, 192));
}

void TestDocumentList::titleClickSortsMarksAndCaptions_data()
{
    // The caption comes from the grid that was clicked: the same field sumd gives "Сумма" in the
    // entry grid and "sumd" in the list grid.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::newRow("entry grid, Сумма") << "DBGList2"
                                       << "sumd"
                                       << "Сумма";
    QTest::newRow("entry grid, дата док.") << "DBGList2"
                                           << "date_doc"
                                           << "дата док.";
    QTest::newRow("list grid, sumd") << "DBGList1"
                                     << "sumd"
                                     << "sumd";
    QTest::newRow("list grid, n_rec") << "DBGList1"
                                      << "n_rec"
                                      << "n_rec";
}

void TestDocumentList::titleClickSortsMarksAndCaptions()
{
    QFETCH(QString, grid);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    // Amounts and dates are chosen so that the three orders differ. By n_rec the records stand 1,
    // 2, 3, 4; by sumd 2, 3, 1, 4; by date_doc 3, 2, 1, 4. Record 3 lands on row 2, 1 or 0, so the
    // check that it stays current cannot pass merely because the row number was kept.
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 300.0 },
                       { "DATE_DOC", QDate(2024, 1, 3) } },
        { { "NDOC", "2" }, { "N_REC", 2.0 }, { "SUMD", 100.0 }, { "DATE_DOC", QDate(2024, 1, 2) } },
        { { "NDOC", "3" }, { "N_REC", 3.0 }, { "SUMD", 200.0 }, { "DATE_DOC", QDate(2024, 1, 1) } },
        { { "NDOC", "4" }, { "N_REC", 4.0 }, { "SUMD", 400.0 },
            { "DATE_DOC", QDate(2024, 1, 4) } } });
    auto *clicked = main()->findChild<ui::DBGrid *>(grid);
    // DBGList1 is on the list page, which has to be shown before the grid can be clicked.
    if (clicked == test::control<ui::DBGrid>(main(), "DBGList1"))
        main()->N5Click();
    // The key is the record number n_rec, not the document number.
    QVERIFY(list()->gotoKey(u"3"));
    // Typing not yet saved goes by keys into the current document.
    test::control<QTabWidget>(main(), "PCplList")->setCurrentWidget(test::control<QWidget>(main(), "TabSheet3"));
    // A widget on a hidden page cannot take the focus, so the entry page was brought forward just
    // before this.
    test::control<ui::DBEdit>(main(), "DBEvop")->setFocus();
    QTest::keyClicks(test::control<ui::DBEdit>(main(), "DBEvop"), "01");
    // The typing left the entry page in front. The list page must be shown again or its title
    // could not be clicked.
    if (clicked == test::control<ui::DBGrid>(main(), "DBGList1"))
        main()->N5Click();

    clickTitle(clicked, columnOf(clicked, field));
    QVERIFY2(m_run->dialogs().errors().isEmpty(), qPrintable(m_run->dialogs().errors().join('\n')));
    // The query is ordered by the field name, while SortCaption and the search box carry the title
    // the user sees.
    QCOMPARE(list()->macro(u"order"), field);
    QCOMPARE(main()->SortCaption, caption);
    QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("Поиск по полю: ") + caption);
    // The same document stays current, in its new place.
    QCOMPARE(list()->asText(u"n_rec"), QStringLiteral("3"));
    // The list is read anew, the typing kept among the pending changes.
    QCOMPARE(list()->asText(u"vop"), QStringLiteral("01"));
    QCOMPARE(list()->unappliedChanges(), 1);
    // Row 2 of the table is the third record written, N_REC 3. Its VOP is still empty there, which
    // proves that sorting did not save the pending change.
    QVERIFY(test::tableRecords().at(2)["VOP"].toString().isEmpty());
    // Record numbers are collected row by row as the list now holds them, and compared with the
    // order worked out from the data above.
    QStringList order;
    for (int row = 0; row < list()->rowCount(); ++row)
        order << list()->text(row, list()->fieldIndex(u"n_rec"));
    const QStringList expected = field == "n_rec" ? QStringList { "1", "2", "3", "4" }
        : field == "sumd"                         ? QStringList { "2", "3", "1", "4" }
                                                  : QStringList { "3", "2", "1", "4" };
    QCOMPARE(order, expected);
    // Both grids mark the sorted column, and only that one.
    for (ui::DBGrid *g : { test::control<ui::DBGrid>(main(), "DBGList1"), test::control<ui::DBGrid>(main(), "DBGList2") }) {
        for (int c = 0; c < g->model()->columnCount(); ++c) {
            const bool marked = g->model()->headerData(c, Qt::Horizontal).toString().endsWith(u'▼');
            // One comparison covers both directions: the sorted column must have the arrow and the
            // others must not. The column is looked up in each grid separately.
            QCOMPARE(marked, c == columnOf(g, field));
        }
    }
    // The sorted field is the entry grid's current column.
    QCOMPARE(test::control<ui::DBGrid>(main(), "DBGList2")->currentIndex().column(), columnOf(test::control<ui::DBGrid>(main(), "DBGList2"), field));
    // The grid's current row must follow the list, which keeps record 3 current on a row that
    // depends on the sort.
    QCOMPARE(test::control<ui::DBGrid>(main(), "DBGList2")->currentIndex().row(), list()->currentRow());
}

void TestDocumentList::searchByPrefixInTextOrder()
{
    startProgram({ { { "NDOC", "9" }, { "N_REC", 1.0 } }, { { "NDOC", "100" }, { "N_REC", 2.0 } },
        { { "NDOC", "12" }, { "N_REC", 3.0 } }, { { "NDOC", "2" }, { "N_REC", 4.0 } },
        { { "NDOC", "10" }, { "N_REC", 5.0 } }, { { "NDOC", "Поиск" }, { "N_REC", 6.0 } },
        { { "NDOC", "120" }, { "N_REC", 7.0 } } });
    // Record 4 is document "2", which no search text in the first steps matches, so the first find
    // has to be a real move. The text order is 10, 100, 12, 120, 2, 9, Поиск.
    QVERIFY(list()->gotoKey(u"4"));
    test::control<QLineEdit>(main(), "Elocate1")->setFocus();
    test::control<QLineEdit>(main(), "Elocate1")->clear();
    // "10" comes before "9" and before "100" in the list's text order.
    type("1");
    QCOMPARE(ndoc(), QStringLiteral("10"));
    type("2");
    QCOMPARE(ndoc(), QStringLiteral("12"));
    type("0");
    QCOMPARE(ndoc(), QStringLiteral("120"));
    // The two keys shorten "120" to "12" and then to "1", and the shortened text is searched
    // again, which leads back to "10".
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    QCOMPARE(ndoc(), QStringLiteral("10"));
    // Clearing the box does not search; neither does a text that matches none.
    press(Qt::Key_Backspace);
    QCOMPARE(ndoc(), QStringLiteral("10"));
    // "9" finds document 9. Then "95" matches nothing and the list stays where the first digit
    // took it.
    type("95");
    QCOMPARE(ndoc(), QStringLiteral("9"));
    // A text that begins with "Поиск" never searches, even for a document
    // whose number begins so; letters are otherwise found in any case.
    test::control<QLineEdit>(main(), "Elocate1")->setText(QStringLiteral("Поиск"));
    QCOMPARE(ndoc(), QStringLiteral("9"));
    // The box is emptied first, so the lower-case word is typed from its first letter. That letter
    // alone already differs from "Поиск" and may search.
    test::control<QLineEdit>(main(), "Elocate1")->clear();
    type(QStringLiteral("поиск"));
    QCOMPARE(ndoc(), QStringLiteral("Поиск"));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

void TestDocumentList::searchNumbersAndDatesByValue()
{
    // Sorted by sumd the amounts are 15, 1500 and 1500.5. A prefix search for "15" could stop at
    // 1500 or 1500.5, while a search by value has only one answer.
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 1500.0 },
                       { "DATE_DOC", QDate(2024, 3, 7) } },
        { { "NDOC", "2" }, { "N_REC", 2.0 }, { "SUMD", 15.0 }, { "DATE_DOC", QDate(2024, 3, 8) } },
        { { "NDOC", "3" }, { "N_REC", 3.0 }, { "SUMD", 1500.5 },
            { "DATE_DOC", QDate(2023, 1, 1) } } });
    clickTitle(test::control<ui::DBGrid>(main(), "DBGList2"), columnOf(test::control<ui::DBGrid>(main(), "DBGList2"), "sumd"));
    test::control<QLineEdit>(main(), "Elocate1")->setFocus();
    test::control<QLineEdit>(main(), "Elocate1")->clear();
    // By value: 15 is found at "15", not by the prefix of 1500.
    type("15");
    QCOMPARE(ndoc(), QStringLiteral("2"));
    // The box goes through "150", which equals no amount, before "1500" is reached.
    type("00");
    QCOMPARE(ndoc(), QStringLiteral("1"));
    // The comma is the decimal sign of the formats set in initTestCase(). The unfinished "1500,"
    // on the way must raise no error, as the check below shows.
    type(",5");
    QCOMPARE(ndoc(), QStringLiteral("3"));
    QVERIFY(m_run->dialogs().errors().isEmpty());

    clickTitle(test::control<ui::DBGrid>(main(), "DBGList2"), columnOf(test::control<ui::DBGrid>(main(), "DBGList2"), "date_doc"));
    // Starting from document 2 makes an unwanted move visible: the full date typed later belongs
    // to document 1.
    QVERIFY(list()->gotoKey(u"2"));
    test::control<QLineEdit>(main(), "Elocate1")->setFocus();
    test::control<QLineEdit>(main(), "Elocate1")->clear();
    // Half a date is no date: one error for each keystroke, the row stays
    // and the box keeps the text.
    int errors = 0;
    // The entries are the text of the box after each keystroke, and only the last character of an
    // entry is typed. The error count must grow by exactly one per step and the message must quote
    // the text so far.
    for (const QString &sofar : { "0", "07", "07.", "07.0" }) {
        type(sofar.right(1));
        QCOMPARE(m_run->dialogs().errors().size(), ++errors);
        QCOMPARE(m_run->dialogs().errors().last(), "'" + sofar + "' is not a valid date");
        QCOMPARE(ndoc(), QStringLiteral("2"));
        QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), sofar);
    }
    // This completes 07.03.2024. From here on only the outcome of the whole date is checked, not
    // the number of errors raised on the way.
    type("3.2024");
    QCOMPARE(ndoc(), QStringLiteral("1"));
    QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("07.03.2024"));
}

void TestDocumentList::searchShowsTheLocatedOrderWholeAndDrawn()
{
    // Neighbours that share the payment date and the VAT rate, one with
    // neither, and a failing one (no payer's account) among them.
    startProgram({ { { "NDOC", "11" }, { "N_REC", 1.0 }, { "SUMD", 100.0 },
                       { "DATE_PL", QDate(2024, 6, 15) }, { "NDS", 20.0 },
                       { "NAME_CA", "ООО \"Ромашка\"" }, { "LSA", "40702810000000000001" } },
        { { "NDOC", "12" }, { "N_REC", 2.0 }, { "SUMD", 200.5 }, { "DATE_PL", QDate(2024, 6, 15) },
            { "NDS", 20.0 }, { "NAME_CA", "ЗАО \"Вектор\"" }, { "LSA", "40702810000000000002" } },
        { { "NDOC", "123" }, { "N_REC", 3.0 }, { "SUMD", 300.0 }, { "NAME_CA", "ИП Сидоров" },
            { "NAME_CB", "Индивидуальный предприниматель Ёлкин Артём Сергеевич" } },
        { { "NDOC", "2" }, { "N_REC", 4.0 }, { "SUMD", 400.0 }, { "DATE_PL", QDate(2024, 7, 1) },
            { "NDS", 10.0 }, { "NAME_CA", "МУП \"Водоканал\"" },
            { "LSA", "40702810000000000004" } } });
    // A flash time of 0 stops the text cursor from blinking. Otherwise it could be on in one
    // picture and off in the other, and the exact comparison of the window with its fresh drawing
    // would fail.
    QApplication::setCursorFlashTime(0);
    QLineEdit *search = test::control<QLineEdit>(main(), "Elocate1");
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList2");
    // Takes what is on the screen now, without asking the window to paint. main()->grab() by
    // contrast draws the widgets anew, so a difference between the two shows a part that was not
    // repainted.
    auto onScreen = [this] {
        return main()->screen()->grabWindow(main()->winId()).toImage();
    };
    // One keystroke, "\b" standing for Backspace, and the values the entry page must show after
    // it.
    struct Seen
    {
        const char *typed, *ndoc, *sum, *paid, *rate, *payer;
    };
    // The box goes through 1, 12, 123, 12, 1, empty and 2. The sixth step empties it, which does
    // not search, so document 11 stays. Steps 1 to 2 keep date and rate the same while the payer
    // changes; step 3 must clear both fields and step 4 must fill them again.
    const Seen steps[] = {
        { "1", "11", "100", "15.06.2024", "20", "ООО \"Ромашка\"" },
        { "2", "12", "200,5", "15.06.2024", "20", "ЗАО \"Вектор\"" },
        { "3", "123", "300", "", "", "ИП Сидоров" },
        { "\b", "12", "200,5", "15.06.2024", "20", "ЗАО \"Вектор\"" },
        { "\b", "11", "100", "15.06.2024", "20", "ООО \"Ромашка\"" },
        { "\b", "11", "100", "15.06.2024", "20", "ООО \"Ромашка\"" },
        { "2", "2", "400", "01.07.2024", "10", "МУП \"Водоканал\"" },
    };
    // Starts on the last document, so that the first "1" has to move the list.
    QVERIFY(list()->gotoKey(u"4"));
    QTest::mouseClick(search, Qt::LeftButton);
    // The click puts the current document's number into the box, so it is selected and removed
    // before the steps begin.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
    for (const Seen &s : steps) {
        if (QString::fromUtf8(s.typed) == u"\b")
            QTest::keyClick(search, Qt::Key_Backspace);
        else
            QTest::keyClicks(search, QString::fromUtf8(s.typed));
        // Lets pending events run, so that controls and grid are read after the move has reached
        // them.
        QCoreApplication::processEvents();
        const QString at = QStringLiteral("after \"%1\"").arg(search->text());
        QVERIFY2(ndoc() == QString::fromUtf8(s.ndoc), qPrintable(at));
        QCOMPARE(test::control<QLineEdit>(main(), "DBndoc")->text(), QString::fromUtf8(s.ndoc));
        QCOMPARE(test::control<QLineEdit>(main(), "DBsum")->text(), QString::fromUtf8(s.sum));
        // Trimmed because an empty date or rate may be shown as blanks; the third step expects
        // both to compare as empty.
        QCOMPARE(test::control<ui::DBDateEdit>(main(), "DTPdate_pl")->text().trimmed(),
            QString::fromUtf8(s.paid));
        QCOMPARE(test::control<ui::DBSpinEdit>(main(), "DBSEnds")->text().trimmed(),
            QString::fromUtf8(s.rate));
        QCOMPARE(test::control<QLineEdit>(main(), "DBEname_ca")->text(), QString::fromUtf8(s.payer));
        // List, grid selection and grid cell are checked one after another, since any of them
        // could lag behind the others.
        QCOMPARE(grid->currentIndex().row(), list()->currentRow());
        QCOMPARE(grid->model()->index(grid->currentIndex().row(), columnOf(grid, "ndoc")).data().toString(),
            QString::fromUtf8(s.ndoc));
        // What the window shows is what it draws afresh: no box, frame or
        // grid row was left as the previous order drew it. Windows puts the
        // paint on screen when its own paint message comes, later on a busy
        // machine; a part left stale stays so, however long it is waited for.
        QTRY_VERIFY2(onScreen() == main()->grab().toImage(), qPrintable(at));
        // The grid's cells drawn lightly are the style's own drawing.
        QVERIFY2(lightlyAsByStyle(grid), qPrintable(at));
    }
    // Its long names too, cut to their columns.
    grid->scrollTo(grid->model()->index(list()->currentRow(), columnOf(grid, "name_ca")));
    // The current row is not moved here; only the horizontal position changes, which brings other
    // columns into the comparison.
    QVERIFY(lightlyAsByStyle(grid));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

bool TestDocumentList::lightlyAsByStyle(ui::DBGrid *grid) const
{
    // A grid with any other delegate gives false, so the check fails instead of comparing two
    // identical pictures that prove nothing.
    auto *delegate = dynamic_cast<ui::GridDelegate *>(grid->itemDelegate());
    if (!delegate)
        return false;
    // The same grid is drawn twice with nothing changed but the delegate's mode, and the images
    // must agree pixel for pixel. The delegate is left in light mode afterwards.
    const QImage lightly = grid->grab().toImage();
    delegate->setStyleDrawing(true);
    const QImage byStyle = grid->grab().toImage();
    delegate->setStyleDrawing(false);
    return lightly == byStyle;
}

void TestDocumentList::findFromToolbarMenuAndClick_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("menu") << "menu";
    QTest::newRow("click into the box") << "click";
}

void TestDocumentList::findFromToolbarMenuAndClick()
{
    QFETCH(QString, how);
    // Records 1 and 3 share the number 7. Starting on record 3, a search for its own number has to
    // end on record 1, which tells a search from merely copying the number into the box.
    startProgram({ { { "NDOC", "7" }, { "N_REC", 1.0 } }, { { "NDOC", "8" }, { "N_REC", 2.0 } },
        { { "NDOC", "7" }, { "N_REC", 3.0 } } });
    QVERIFY(list()->gotoKey(u"3"));
    // The box is disabled to show that the toolbar button and the menu item enable it again
    // themselves.
    test::control<QLineEdit>(main(), "Elocate1")->setEnabled(false);
    if (how == "toolbar") {
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton7"), Qt::LeftButton);
    } else if (how == "menu") {
        main()->findChild<QAction *>("N6")->trigger();
    } else {
        // A disabled widget takes no clicks, so this way needs the box enabled. Setting "8"
        // searches at once and moves to record 2. The list is then put back on record 3, and the
        // click must replace the text by that document's "7".
        test::control<QLineEdit>(main(), "Elocate1")->setEnabled(true);
        test::control<QLineEdit>(main(), "Elocate1")->setText(QStringLiteral("8"));
        QCOMPARE(list()->asText(u"n_rec"), QStringLiteral("2"));
        QVERIFY(list()->gotoKey(u"3"));
        QTest::mouseClick(test::control<QLineEdit>(main(), "Elocate1"), Qt::LeftButton);
    }
    QVERIFY(test::control<QLineEdit>(main(), "Elocate1")->isEnabled());
    QVERIFY(test::control<QLineEdit>(main(), "Elocate1")->hasFocus());
    QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("7"));
    // The value is searched for: an earlier document with the same number
    // becomes current.
    QCOMPARE(list()->asText(u"n_rec"), QStringLiteral("1"));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

void TestDocumentList::enterInTheSearchBox_data()
{
    // Return must lead to the same place from both pages: the entry page with the focus in DBndoc.
    QTest::addColumn<bool>("onListPage");
    QTest::newRow("entry page") << false;
    QTest::newRow("list page") << true;
}

void TestDocumentList::enterInTheSearchBox()
{
    QFETCH(bool, onListPage);
    startProgram({ { { "NDOC", "7" }, { "N_REC", 1.0 } } });
    if (onListPage)
        main()->N5Click();
    test::control<QLineEdit>(main(), "Elocate1")->setFocus();
    type("7");
    press(Qt::Key_Return);
    QVERIFY(m_run->dialogs().errors().isEmpty());
    QCOMPARE(test::control<QTabWidget>(main(), "PCplList")->currentWidget(), test::control<QWidget>(main(), "TabSheet3"));
    QVERIFY(test::control<ui::DBEdit>(main(), "DBndoc")->hasFocus());
    // Nothing follows the colon because no title has been clicked yet. Moving the focus away puts
    // the prompt back in place of the typed text.
    QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("Поиск по полю: "));
}

void TestDocumentList::leavingTheSearchBox()
{
    startProgram({ { { "NDOC", "7" }, { "N_REC", 1.0 } } });
    test::control<QLineEdit>(main(), "Elocate1")->setFocus();
    test::control<QLineEdit>(main(), "Elocate1")->clear();
    type("7");
    // Another window taking the focus (an error box) is no exit.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // The event is sent by hand and the box really keeps the focus, so the setFocus() on DBsum
    // below is a true exit and must restore the prompt.
    QApplication::sendEvent(test::control<QLineEdit>(main(), "Elocate1"), &away);
    QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("7"));
    test::control<ui::DBEdit>(main(), "DBsum")->setFocus();
    QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("Поиск по полю: "));

    // After a title click the restored prompt names that column, here "Сумма".
    clickTitle(test::control<ui::DBGrid>(main(), "DBGList2"), columnOf(test::control<ui::DBGrid>(main(), "DBGList2"), "sumd"));
    test::control<QLineEdit>(main(), "Elocate1")->setFocus();
    test::control<QLineEdit>(main(), "Elocate1")->setText(QStringLiteral("12"));
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    QCOMPARE(test::control<QLineEdit>(main(), "Elocate1")->text(), QStringLiteral("Поиск по полю: Сумма"));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

void TestDocumentList::rowColours_data()
{
    // The colour depends on the number in OCH, not on its spelling: "05" and " 5" count as 5 and
    // "03" as 3. A different number, a negative one, letters or an empty text give no colour.
    QTest::addColumn<QString>("och");
    QTest::addColumn<QColor>("colour"); // invalid: the grid's own
    QTest::newRow("3") << "3" << Red;
    QTest::newRow("5") << "5" << Blue;
    QTest::newRow("05") << "05" << Blue;
    QTest::newRow("03") << "03" << Red;
    QTest::newRow(" 5") << " 5" << Blue;
    QTest::newRow("6") << "6" << QColor();
    QTest::newRow("-3") << "-3" << QColor();
    QTest::newRow("letters") << "x3" << QColor();
    QTest::newRow("empty") << "" << QColor();
}

void TestDocumentList::rowColours()
{
    QFETCH(QString, och);
    QFETCH(QColor, colour);
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "OCH", och }, { "SUMD", 5.0 } } });
    // Setting both colours here makes the expected values independent of what the window started
    // with.
    main()->ColorOch3 = Red;
    main()->ColorOch5 = Blue;
    for (ui::DBGrid *g : { test::control<ui::DBGrid>(main(), "DBGList1"), test::control<ui::DBGrid>(main(), "DBGList2") }) {
        QAbstractItemModel *m = g->model();
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(0, c);
            const QVariant fg = m->data(i, Qt::ForegroundRole);
            // A cell without a priority colour returns no foreground at all. It is turned into an
            // invalid QColor, which equals the one in the data rows.
            QCOMPARE(fg.isValid() ? fg.value<QColor>() : QColor(), colour);
            const QString field = g->gridModel()->columns().at(c).field;
            // Bold belongs to the columns och and sumd whatever the priority, so it is checked for
            // the uncoloured rows too.
            QCOMPARE(
                m->data(i, Qt::FontRole).value<QFont>().bold(), field == "och" || field == "sumd");
        }
    }
}

void TestDocumentList::highlightWinsOverRowColours()
{
    // All three rows have priority 3, so a row without red text can only be due to the highlight.
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "OCH", "3" } },
        { { "NDOC", "2" }, { "N_REC", 2.0 }, { "OCH", "3" } },
        { { "NDOC", "3" }, { "N_REC", 3.0 }, { "OCH", "3" } } });
    main()->ColorOch3 = Red;
    QVERIFY(list()->gotoKey(u"1"));
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList2");
    const int column = columnOf(grid, "ndoc");
    // visualRect() is in viewport coordinates, so the pictures are taken of the viewport and not
    // of the whole grid with its titles.
    auto cell = [&](int row) { return grid->visualRect(grid->model()->index(row, column)); };
    const QImage image = grid->viewport()->grab().toImage();
    // The window may or may not be active while the test runs, so the highlight of either state is
    // accepted.
    const QColor highlight = grid->palette().color(QPalette::Inactive, QPalette::Highlight);
    const QColor highlightActive = grid->palette().color(QPalette::Active, QPalette::Highlight);
    // Two pixels in from the corner lies the cell's background, clear of the frame and the text.
    const QPoint corner = cell(0).topLeft() + QPoint(2, 2);
    QVERIFY(image.pixelColor(corner) == highlight || image.pixelColor(corner) == highlightActive);
    QCOMPARE(pixelsOf(image, cell(0), Red), 0);
    QVERIFY(pixelsOf(image, cell(1), Red) > 0);
    QVERIFY(image.pixelColor(cell(1).topLeft() + QPoint(2, 2)) != highlight);

    // The list grid's current row keeps its priority colour; a marked row
    // of it is drawn in the highlight colours.
    main()->N5Click();
    ui::DBGrid *list1 = test::control<ui::DBGrid>(main(), "DBGList1");
    const int c1 = columnOf(list1, "ndoc");
    // Record 2 is row 1 of the list grid. Being current is not enough there to lose the red,
    // unlike in the entry grid above.
    QVERIFY(list()->gotoKey(u"2"));
    const QImage current = list1->viewport()->grab().toImage();
    QVERIFY(pixelsOf(current, list1->visualRect(list1->model()->index(1, c1)), Red) > 0);
    // Ctrl with a click marks row 2 alone, and markedRows() must report just that row.
    QTest::mouseClick(list1->viewport(), Qt::LeftButton, Qt::ControlModifier,
        list1->visualRect(list1->model()->index(2, c1)).center());
    QCOMPARE(list1->markedRows(), QList<int>({ 2 }));
    // The current row is moved to row 0, away from the marked one. Row 2 is then highlighted only
    // by its mark, and row 1, neither current nor marked, must show its red text again.
    QVERIFY(list()->gotoKey(u"1"));
    const QImage marked = list1->viewport()->grab().toImage();
    const QRect r2 = list1->visualRect(list1->model()->index(2, c1));
    const QRect r1 = list1->visualRect(list1->model()->index(1, c1));
    QCOMPARE(pixelsOf(marked, r2, Red), 0);
    QVERIFY(pixelsOf(marked, r1, Red) > 0);
}

void TestDocumentList::inPlaceEditingFollowsTheOptionWhenTheListIsShown()
{
    startProgram({ { { "NDOC", "1" }, { "N_REC", 1.0 } } });
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    const QModelIndex cell = grid->model()->index(0, columnOf(grid, "ndoc"));
    // Tells whether F2 opens an editor in the ndoc cell. When it does, the helper also types 7 and
    // presses Return, so a true result means the document has been changed as well.
    auto tryToEdit = [&] {
        grid->setFocus();
        grid->setCurrentIndex(cell);
        press(Qt::Key_F2);
        // An open cell editor has the focus inside the grid.
        QWidget *editor = QApplication::focusWidget();
        // With no editor the focus is still on the grid itself, or on a widget outside it.
        if (editor == grid || !grid->isAncestorOf(editor))
            return false;
        type("7");
        press(Qt::Key_Return);
        // The cell editor commits from the event loop.
        QCoreApplication::processEvents();
        return true;
    };

    // The option is set before the page is shown, because that is when the grid takes it over.
    m_run->program()->options.CBoptTabl = false;
    main()->N5Click();
    QVERIFY(!tryToEdit());
    // Turned on, it takes effect the next time the list page is shown.
    m_run->program()->options.CBoptTabl = true;
    QVERIFY(!tryToEdit());
    // Leaving the list page and coming back is what applies the new setting; the option alone
    // changed nothing in the attempt before.
    test::control<QTabWidget>(main(), "PCplList")->setCurrentWidget(test::control<QWidget>(main(), "TabSheet3"));
    main()->N5Click();
    QVERIFY(tryToEdit());
    QCOMPARE(ndoc(), QStringLiteral("7"));
    // The Return closed only the cell editor; the record itself is still being edited.
    QCOMPARE(list()->state(), dataset::DataSet::State::Edit);
    // The change is pending like typing on the entry page; Save writes it.
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(test::tableRecords().at(0)["NDOC"].toString(), QStringLiteral("7"));
    // The option concerns the list grid only, so the entry grid must stay read-only while it is
    // on.
    QVERIFY(!(test::control<ui::DBGrid>(main(), "DBGList2")->model()->flags(test::control<ui::DBGrid>(main(), "DBGList2")->model()->index(0, 1))
        & Qt::ItemIsEditable));

    // Turning the option off goes the same way: it is applied when the page is shown again.
    m_run->program()->options.CBoptTabl = false;
    test::control<QTabWidget>(main(), "PCplList")->setCurrentWidget(test::control<QWidget>(main(), "TabSheet3"));
    main()->N5Click();
    QVERIFY(!tryToEdit());
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

void TestDocumentList::statusBar()
{
    // Started before the program, so the elapsed time is never shorter than the clock timer has
    // been running.
    QElapsedTimer started;
    started.start();
    startProgram({ { { "NDOC", "1" }, { "N_REC", 11.0 }, { "PRINT_SHAB", "a.rtf" } },
        { { "NDOC", "2" }, { "N_REC", 12.0 }, { "PRINT_SHAB", "b.rtf" } } });
    const QRegularExpression ticked("^Time: \\d{1,2}:\\d\\d:\\d\\d$");
    // The clock's first tick comes a second after the window's start: a
    // start slower than that (a loaded machine) may show it already.
    const QString time = test::control<QLabel>(main(), "SB1ListPanel1")->text();
    const QString date = test::control<QLabel>(main(), "SB1ListPanel2")->text();
    // Under 1000 ms no tick can have come, so both labels must be bare. After that either state is
    // allowed, but time and date must agree: both bare or both filled in.
    if (started.elapsed() < 1000 || time == QStringLiteral("Time:")) {
        QCOMPARE(time, QStringLiteral("Time:"));
        QCOMPARE(date, QStringLiteral("Date:"));
    } else {
        QVERIFY2(ticked.match(time).hasMatch(), qPrintable(time));
        QVERIFY2(date.startsWith(QStringLiteral("Date: ")), qPrintable(date));
    }
    QCOMPARE(test::control<QLabel>(main(), "SB1ListPanel1")->minimumWidth(), 80);
    QCOMPARE(test::control<QLabel>(main(), "SB1ListPanel4")->text(), QString());
    QVERIFY(test::control<QTimer>(main(), "Timer1")->isActive());
    QCOMPARE(test::control<QTimer>(main(), "Timer1")->interval(), 1000);
    // Called directly, so the filled-in labels can be checked without waiting a second for the
    // timer.
    main()->Timer1Timer();
    QVERIFY(ticked.match(test::control<QLabel>(main(), "SB1ListPanel1")->text()).hasMatch());
    QCOMPARE(test::control<QLabel>(main(), "SB1ListPanel2")->text(),
        QStringLiteral("Date: ") + QDate::currentDate().toString("dd.MM.yyyy"));

    // The record number follows the current document, and so does the
    // template box.
    QCOMPARE(test::control<QLabel>(main(), "SB1ListPanel3")->text(), QStringLiteral("Запись № 11"));
    // Only the end of the name is compared, as the box may hold a path in front of it.
    QVERIFY(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName().endsWith("a.rtf"));
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList2");
    // A click on the second row must move the list, and with it the record number and the
    // template.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
        grid->visualRect(grid->model()->index(1, 1)).center());
    QCOMPARE(test::control<QLabel>(main(), "SB1ListPanel3")->text(), QStringLiteral("Запись № 12"));
    QVERIFY(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName().endsWith("b.rtf"));
    // While the flag is lowered the template box is left alone.
    main()->FreshOnRecNo = false;
    QVERIFY(list()->gotoKey(u"11"));
    // The record number does not depend on the flag; it goes back to 11 while the template still
    // belongs to record 12.
    QCOMPARE(test::control<QLabel>(main(), "SB1ListPanel3")->text(), QStringLiteral("Запись № 11"));
    QVERIFY(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName().endsWith("b.rtf"));
    // A key released in the entry grid refreshes it.
    QTest::keyClick(grid, Qt::Key_Shift);
    // Shift moves no row, so the change comes from the key release alone, and it comes although
    // the flag is still lowered.
    QVERIFY(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName().endsWith("a.rtf"));
}

void TestDocumentList::modelStaysConsistent()
{
    QList<Doc> docs;
    // As 31 is prime, i * 7 % 31 gives 30 different numbers from 1 to 30 in mixed order: 7, 14,
    // 21, 28, 4 and so on. The amounts i % 5 repeat, six documents for each value, so sorting by
    // sumd also meets equal keys.
    for (int i = 1; i <= 30; ++i)
        docs << Doc { { "NDOC", QString::number(i * 7 % 31) }, { "N_REC", double(i) },
            { "SUMD", double(i % 5) }, { "OCH", i % 2 ? "3" : "5" } };
    startProgram(docs);
    // Watches the model's signals and indexes from here to the end of the test and reports a
    // broken rule as a test failure. Being local, it is gone before cleanup() destroys the window
    // and its model.
    QAbstractItemModelTester tester(
        test::control<ui::DBGrid>(main(), "DBGList1")->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    main()->N5Click();
    // From here the list is sorted, changed by two toolbar buttons with a search in between, and
    // sorted again, so that the model passes through resets and row changes while it is watched.
    clickTitle(test::control<ui::DBGrid>(main(), "DBGList1"), columnOf(test::control<ui::DBGrid>(main(), "DBGList1"), "sumd"));
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton1"), Qt::LeftButton);
    test::control<QLineEdit>(main(), "Elocate1")->setFocus();
    type("1");
    // The answer has to be in place before the click, since a question would be asked while the
    // click is being handled.
    m_run->dialogs().answers = { ui::Dialogs::Answer::Yes };
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton5"), Qt::LeftButton);
    clickTitle(test::control<ui::DBGrid>(main(), "DBGList1"), columnOf(test::control<ui::DBGrid>(main(), "DBGList1"), "ndoc"));
    QVERIFY(m_run->dialogs().errors().isEmpty());
    // After all the steps the list is back at the 30 documents it began with.
    QCOMPARE(test::control<ui::DBGrid>(main(), "DBGList1")->model()->rowCount(), 30);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below it
// because the class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestDocumentList)
#include "tst_documentlist.moc"
