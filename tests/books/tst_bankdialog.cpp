// The bank search through the main window's openers, on a real working
// folder with the real windows offscreen and the dialogs service answering.

#include "documents.h"
#include "controls.h"
#include "modal.h"
#include "runningprogram.h"

#include "books/zrn_bspr.h"
#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace zrn;
using test::Doc;
using test::tableRecords;
using test::writeDocuments;

namespace {

// The path TDM1::bankPath() gives for the bank directory, relative to the working folder, so the
// tests read and write the file the program opens.
const QString BankFile = QStringLiteral("bank/bank.dbf");

// The three orders differ on purpose of the checks. The file holds N_REC 120, 7, 30; by BIC the
// order is 30, 7, 120; by name it is 30, 120, 7. So the bank current at first, Barnaul's, is at
// index 2 of the file, and the largest number is not in the last record.
const QList<Doc> Banks = {
    { { "NEWNUM", "044525225" }, { "NAMEP", "СБЕРБАНК РОССИИ" }, { "KSNP", "30101810400000000225" },
        { "NNP", "МОСКВА" }, { "NAMEN", "Сбербанк" }, { "N_REC", 120.0 } },
    { { "NEWNUM", "044030653" }, { "NAMEP", "СЕВЕРО-ЗАПАДНЫЙ БАНК" },
        { "KSNP", "30101810500000000653" }, { "NNP", "САНКТ-ПЕТЕРБУРГ" }, { "NAMEN", "СЗБ" },
        { "N_REC", 7.0 } },
    { { "NEWNUM", "040173604" }, { "NAMEP", "АЛТАЙСКИЙ БАНК" }, { "KSNP", "30101810200000000604" },
        { "NNP", "БАРНАУЛ" }, { "NAMEN", "Алтайский" }, { "N_REC", 30.0 } },
};

// The payer's and the payee's values differ in each bank field, so a bank copied to the wrong side
// shows up.
const Doc Document = { { "NDOC", "15" }, { "N_REC", 1.0 }, { "BICA", "111111111" },
    { "NAME_BA", "Банк А" }, { "KSA", "1111" }, { "CITYA", "Город А" }, { "BICB", "222222222" },
    { "NAME_BB", "Банк Б" }, { "KSB", "2222" }, { "CITYB", "Город Б" } };

// Both lists run BIC, name, correspondent account, town, in step with each other;
// choiceFillsTheSide() compares them by index.
const QStringList PayerFields = { "bica", "name_ba", "ksa", "citya" };
const QStringList PayeeFields = { "bicb", "name_bb", "ksb", "cityb" };

} // namespace

// Each test gets its own program over a folder with three banks and one order. A test may change
// the files first, then starts the program and drives the dialog inside open(). Two views are
// compared: doc() and banks() show what the program holds, pending edits included, while
// tableRecords() and bankColumn() show what has reached the files.
class TestBankDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup();

    void layoutAndHint();
    void choiceFillsTheSide_data();
    void choiceFillsTheSide();
    void doubleClickChoosesAndCloses();
    void enterInTheSearchBoxChooses();
    void search_data();
    void search();
    void titleClickSortsAndMarks();
    void keepsPageSortAndSearchBetweenOpenings();
    void addWritesTheNextNumberAtOnce();
    void addedBankLeftBlankIsNotKept();
    void addTypeAndChooseKeepsTheBank();
    void editSaveAndCancel();
    void deleteAsks_data();
    void deleteAsks();
    void sharedNumbersAreRefused();
    void reSortAsksAboutUnsavedEdits_data();
    void reSortAsksAboutUnsavedEdits();
    void closingDropsUnsavedEdits();
    void keysTypedOnTheGridSearch_data();
    void keysTypedOnTheGridSearch();
    void unsavedEditsAreAskedAbout_data();
    void unsavedEditsAreAskedAbout();
    void reopenBanksShowsANewDirectory();
    void missingDirectoryIsReported();

private:
    books::TBDFindBnkseek *dialog() const { return m_run->program()->windows().BDFindBnkseek; }
    editing::TMainForm *main() const { return m_run->main(); }
    // Reads the order from the document list, so a bank just chosen is seen here before it is
    // saved.
    QString doc(const QString &field) const { return m_run->list()->asText(field); }
    // The very query the dialog shows, so its order, current row and pending edits can be checked
    // from outside.
    dataset::ListQuery *banks() const { return m_run->program()->DM1->RxQListbank; }
    // Opens the dialog by the trigger (a button's or a menu item's name).
    bool open(const QString &trigger, const std::function<void()> &steps)
    {
        // A failed QCOMPARE or QVERIFY inside the steps returns from the lambda only: the steps
        // after it, the closing click included, are then not run. Checks placed after open() see
        // the state once the dialog has been left.
        return test::whileModal(dialog(), main(), trigger, steps);
    }
    void clickTitle(int column);
    QStringList bankColumn(const QString &field) const;

    std::unique_ptr<test::RunningProgram> m_run;
};

// The files are written before the program starts, which leaves a test room to remove, replace or
// extend them. Writing to a table that has records adds to them: sharedNumbersAreRefused() gets
// its fourth bank that way.
void TestBankDialog::init()
{
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    writeDocuments(Banks, BankFile);
    writeDocuments({ Document });
}

void TestBankDialog::cleanup()
{
    // Destroyed here and not by the assignment in init(), which would build the next program while
    // the old one was still alive.
    m_run.reset();
}

// The column is the logical one, so the click finds its title even if sections are moved. A header
// receives mouse events on its viewport, hence the viewport coordinates of the section's middle.
void TestBankDialog::clickTitle(int column)
{
    QHeaderView *h = dialog()->RxDBGBank->horizontalHeader();
    const QPoint at(
        h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

// Values in file order, whatever order the list shows, and read from disk, so an unsaved edit is
// not among them. Numbers come as plain text: 120.0 gives "120".
QStringList TestBankDialog::bankColumn(const QString &field) const
{
    QStringList values;
    for (const Doc &d : tableRecords(BankFile))
        values << d.value(field).toString();
    return values;
}

void TestBankDialog::layoutAndHint()
{
    QVERIFY(m_run->startAndShow());
    QCOMPARE(test::control<QPushButton>(main(), "SpeedButton1")->toolTip(), QStringLiteral("Выберите Банк Плательщика"));
    QVERIFY(open("SpeedButton1", [&] {
        books::TBDFindBnkseek *d = dialog();
        QCOMPARE(d->windowTitle(), QStringLiteral("Поиск в списке банков"));
        QCOMPARE(d->PCBankList->currentWidget(), d->TabSheet1);
        QCOMPARE(d->PCBankList->tabText(0), QStringLiteral("Банк"));
        QCOMPARE(d->PCBankList->tabText(1), QStringLiteral("Подробно"));
        QStringList titles;
        for (int c = 0; c < d->RxDBGBank->model()->columnCount(); ++c)
            titles << d->RxDBGBank->model()->headerData(c, Qt::Horizontal).toString();
        // The mark stands on NEWNUM although the data module sets the order as "newnum": the
        // sorted column is matched in any case. The columns follow the field order of RxQListbank,
        // and the tests rely on it when they click title 0, 1 or 3.
        QCOMPARE(titles, QStringList({ "NAMEP", "NEWNUM ▼", "KSNP", "nnp", "namen", "n_rec" }));
        QVERIFY(d->OKBtn->isDefault());
        QCOMPARE(d->OKBtn->text(), QStringLiteral("Выбор"));
        QCOMPARE(d->CancelBtn->text(), QStringLiteral("Выход"));
        QCOMPARE(d->GroupBox1->title(), QStringLiteral("Информация о банках"));
        // BIC order: the first BIC is current.
        QCOMPARE(d->DBEnewnum->text(), QStringLiteral("040173604"));
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }));
    // Leaving with "Выход" copies nothing, though a bank was current.
    QCOMPARE(doc("bica"), QStringLiteral("111111111"));
}

// The menu item has no side of its own: it takes that of the button used last, even if that
// opening ended with "Выход", and the payee's when neither was used. So "SpeedButton1" then "N12"
// fills the payer, and after both buttons "N12" fills the payee.
void TestBankDialog::choiceFillsTheSide_data()
{
    QTest::addColumn<QStringList>("before"); // buttons pressed and closed with "Выход" first
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("payer");
    QTest::newRow("payer's БИК") << QStringList() << "SpeedButton1" << true << true;
    QTest::newRow("payee's БИК") << QStringList() << "SpeedButton2" << true << false;
    QTest::newRow("menu right after start") << QStringList() << "N12" << true << false;
    QTest::newRow("menu after the payer's БИК")
        << QStringList { "SpeedButton1" } << "N12" << true << true;
    QTest::newRow("menu after both")
        << QStringList { "SpeedButton1", "SpeedButton2" } << "N12" << true << false;
    QTest::newRow("payer's БИК, empty directory")
        << QStringList() << "SpeedButton1" << false << true;
    QTest::newRow("payee's БИК, empty directory")
        << QStringList() << "SpeedButton2" << false << false;
}

void TestBankDialog::choiceFillsTheSide()
{
    QFETCH(QStringList, before);
    QFETCH(QString, opener);
    QFETCH(bool, filled);
    QFETCH(bool, payer);
    // An empty table, not a missing file: a missing one is an error of its own, tested in
    // missingDirectoryIsReported(). It is swapped before the start, so the program never sees the
    // three banks.
    if (!filled) {
        QVERIFY(QFile::remove(BankFile));
        dbf::Table::create(BankFile, store::bankFields());
    }
    QVERIFY(m_run->startAndShow());
    for (const QString &b : before)
        QVERIFY(open(b, [&] { QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton); }));
    // The openings closed with "Выход" must leave the order unmodified, or the check of
    // DocModified below would prove nothing about the choice.
    QVERIFY(!main()->DocModified);
    const QByteArray bankBefore = test::fileBytes(BankFile);

    // "0445" fits only 044525225, the last in BIC order, so a choice made without the search would
    // give another bank. In the empty directory the same steps find no row and "Выбор" copies
    // nothing.
    QVERIFY(open(opener, [&] {
        // The user finds a bank by its BIC and picks it.
        QTest::keyClicks(dialog()->EFindBnkseek, "0445");
        QTest::mouseClick(dialog()->OKBtn, Qt::LeftButton);
    }));

    const QStringList chosen = payer ? PayerFields : PayeeFields;
    const QStringList other = payer ? PayeeFields : PayerFields;
    const QStringList bank = { "044525225", "СБЕРБАНК РОССИИ", "30101810400000000225", "МОСКВА" };
    const QStringList untouchedPayer = { "111111111", "Банк А", "1111", "Город А" };
    const QStringList untouchedPayee = { "222222222", "Банк Б", "2222", "Город Б" };
    // Both sides are checked field by field. For the payee's button and i = 0, "bicb" must be
    // 044525225 and "bica" still 111111111; with an empty directory "bicb" stays 222222222.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(doc(chosen[i]), filled ? bank[i] : (payer ? untouchedPayer : untouchedPayee)[i]);
        QCOMPARE(doc(other[i]), (payer ? untouchedPayee : untouchedPayer)[i]);
    }
    // A choice is a change: closing the window would ask; an empty
    // directory changed nothing.
    QCOMPARE(main()->DocModified, filled);
    // Pending in the list until the entry page's save.
    QCOMPARE(tableRecords().at(0).value("BICA").toString(), QStringLiteral("111111111"));
    // Choosing only reads the directory: not a byte of it may change, and no question may come up.
    QCOMPARE(test::fileBytes(BankFile), bankBefore);
    QCOMPARE(m_run->dialogs().asked.size(), 0);
}

void TestBankDialog::doubleClickChoosesAndCloses()
{
    QVERIFY(m_run->startAndShow());
    // The steps press no button: the double click must both choose the row and end the dialog.
    QVERIFY(open("SpeedButton2", [&] {
        ui::DBGrid *g = dialog()->RxDBGBank;
        // The second row in BIC order.
        test::doubleClickCell(g, 1, 1);
    }));
    QCOMPARE(doc("bicb"), QStringLiteral("044030653"));
    QCOMPARE(doc("cityb"), QStringLiteral("САНКТ-ПЕТЕРБУРГ"));
    QCOMPARE(doc("bica"), QStringLiteral("111111111"));
}

// Enter in the search box works as "Выбор". The prefix "04403" leads to the second bank in BIC
// order, so the result can't come from the row that was current at opening.
void TestBankDialog::enterInTheSearchBoxChooses()
{
    QVERIFY(m_run->startAndShow());
    QVERIFY(open("SpeedButton1", [&] {
        dialog()->EFindBnkseek->setFocus();
        QTest::keyClicks(dialog()->EFindBnkseek, "04403");
        QTest::keyClick(dialog()->EFindBnkseek, Qt::Key_Return);
    }));
    QCOMPARE(doc("bica"), QStringLiteral("044030653"));
    // Closing the main window now asks before the choice is lost.
    main()->close();
    QCOMPARE(m_run->dialogs().questions().size(), 1);
    QVERIFY(m_run->dialogs().questions().at(0).startsWith("Документ не сохранен"));
}

// The search runs in the column the list is sorted by. The pieces add up in the box: "0", "44",
// "0" make "0", "044", "0440", which lead to 040173604, then 044030653 twice. Letters match in any
// case, and text that nothing begins with leaves the current row where the last match put it.
void TestBankDialog::search_data()
{
    QTest::addColumn<int>("sortColumn"); // -1: the default BIC order
    QTest::addColumn<QStringList>("typed"); // one text after the other
    QTest::addColumn<QStringList>("current"); // NEWNUM after each
    QTest::newRow("BIC digits narrow") << -1 << QStringList { "0", "44", "0" }
                                       << QStringList { "040173604", "044030653", "044030653" };
    QTest::newRow("BIC 0445") << -1 << QStringList { "0445" } << QStringList { "044525225" };
    // "044039" begins no BIC, so the row found for "04403" stays.
    QTest::newRow("no BIC begins so: the row stays")
        << -1 << QStringList { "04403", "9" } << QStringList { "044030653", "044030653" };
    QTest::newRow("name in lower case after sorting by NAMEP")
        << 0 << QStringList { "сев" } << QStringList { "044030653" };
    QTest::newRow("name, then no match")
        << 0 << QStringList { "сб", "х" } << QStringList { "044525225", "044525225" };
    QTest::newRow("town after sorting by nnp")
        << 3 << QStringList { "барн" } << QStringList { "040173604" };
}

void TestBankDialog::search()
{
    QFETCH(int, sortColumn);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, current);
    QVERIFY(m_run->startAndShow());
    QVERIFY(open("N12", [&] {
        // Sorted before typing, since the sort column decides what the text is compared with.
        if (sortColumn >= 0)
            clickTitle(sortColumn);
        QLineEdit *box = dialog()->EFindBnkseek;
        box->setFocus();
        for (int i = 0; i < typed.size(); ++i) {
            test::typeText(box, typed[i]);
            QCOMPARE(banks()->asText(u"NEWNUM"), current[i]);
            // The grid shows the row found.
            QCOMPARE(dialog()->RxDBGBank->currentIndex().row(), banks()->currentRow());
        }
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
}

void TestBankDialog::titleClickSortsAndMarks()
{
    QVERIFY(m_run->startAndShow());
    QVERIFY(open("N12", [&] {
        // Watches the model through the re-sorts and turns a broken model rule, such as rows
        // changed without their signals, into a failure of this test.
        QAbstractItemModelTester tester(
            dialog()->RxDBGBank->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        clickTitle(0);
        QCOMPARE(banks()->macro(u"order"), QStringLiteral("NAMEP"));
        QStringList names;
        for (int r = 0; r < banks()->rowCount(); ++r)
            names << banks()->text(r, banks()->fieldIndex(u"NAMEP"));
        // The second letters decide between the last two names: Б comes before Е.
        QCOMPARE(
            names, QStringList({ "АЛТАЙСКИЙ БАНК", "СБЕРБАНК РОССИИ", "СЕВЕРО-ЗАПАДНЫЙ БАНК" }));
        QAbstractItemModel *m = dialog()->RxDBGBank->model();
        // The mark moves with the order: the new column has it and the old one has lost it, so
        // just one title carries it.
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("NAMEP ▼"));
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("NEWNUM"));
        QCOMPARE(dialog()->RxDBGBank->currentIndex().column(), 0);
        clickTitle(1);
        QCOMPARE(banks()->asText(u"NEWNUM"), QStringLiteral("040173604"));
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("NEWNUM ▼"));
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
}

// The dialog's page, order, search text and current row outlive its closing. The second opening
// types nothing, so its "Выбор" can only take the row found in the first.
void TestBankDialog::keepsPageSortAndSearchBetweenOpenings()
{
    QVERIFY(m_run->startAndShow());
    QVERIFY(open("SpeedButton1", [&] {
        clickTitle(0);
        dialog()->EFindBnkseek->setFocus();
        test::typeText(dialog()->EFindBnkseek, "сев");
        dialog()->PCBankList->setCurrentWidget(dialog()->TSBankDetal);
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
    QVERIFY(open("SpeedButton1", [&] {
        QCOMPARE(dialog()->PCBankList->currentWidget(), dialog()->TSBankDetal);
        QCOMPARE(banks()->macro(u"order"), QStringLiteral("NAMEP"));
        QCOMPARE(dialog()->EFindBnkseek->text(), QStringLiteral("сев"));
        QCOMPARE(dialog()->DBEnamep->text(), QStringLiteral("СЕВЕРО-ЗАПАДНЫЙ БАНК"));
        QTest::mouseClick(dialog()->OKBtn, Qt::LeftButton);
    }));
    QCOMPARE(doc("name_ba"), QStringLiteral("СЕВЕРО-ЗАПАДНЫЙ БАНК"));
}

void TestBankDialog::addWritesTheNextNumberAtOnce()
{
    QVERIFY(m_run->startAndShow());
    QVERIFY(open("N12", [&] {
        QAbstractItemModelTester tester(
            dialog()->RxDBGBank->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // "Button1" adds a record to the file at once, before anything is typed into it, which is
        // why the file already counts four below.
        QTest::mouseClick(dialog()->Button1, Qt::LeftButton);
        // The largest number in the file is 120, whatever the order shown.
        QCOMPARE(bankColumn("N_REC").last(), QStringLiteral("121"));
        QCOMPARE(tableRecords(BankFile).size(), 4);
        // The list turns to N_REC order, where the new record, having the largest number, stands
        // last. The page with the single fields comes up for typing.
        QCOMPARE(banks()->macro(u"order"), QStringLiteral("n_rec"));
        QCOMPARE(banks()->asText(u"N_REC"), QStringLiteral("121"));
        QCOMPARE(dialog()->PCBankList->currentWidget(), dialog()->TSBankDetal);
        QCOMPARE(dialog()->RxDBGBank->model()->headerData(5, Qt::Horizontal).toString(),
            QStringLiteral("n_rec ▼"));
        // Filled in and saved, it stays.
        dialog()->DBEnewnum->setFocus();
        QTest::keyClicks(dialog()->DBEnewnum, "045004001");
        dialog()->DBEnamep->setFocus();
        test::typeText(dialog()->DBEnamep, "НОВЫЙ БАНК");
        // "Button3" writes the edits, so the "Выход" after it has nothing to ask about and the new
        // bank is kept.
        QTest::mouseClick(dialog()->Button3, Qt::LeftButton);
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
    const QList<Doc> stored = tableRecords(BankFile);
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.last().value("NEWNUM").toString(), QStringLiteral("045004001"));
    QCOMPARE(stored.last().value("NAMEP").toString(), QStringLiteral("НОВЫЙ БАНК"));
    QCOMPARE(stored.last().value("N_REC").toInt(), 121);
    // The dialog was left with "Выход", so the new bank did not reach the order.
    QCOMPARE(doc("bica"), QStringLiteral("111111111"));
}

// A new record is in the file from the start, so leaving it empty has to take it out again. Both
// ways out are tried: "Выбор" on a blank row, and "Выход" after typing that was not saved.
void TestBankDialog::addedBankLeftBlankIsNotKept()
{
    QVERIFY(m_run->startAndShow());
    QVERIFY(open("N12", [&] {
        QTest::mouseClick(dialog()->Button1, Qt::LeftButton);
        QCOMPARE(tableRecords(BankFile).size(), 4);
        // "Выбор" on the blank row copies nothing and the row goes.
        QTest::mouseClick(dialog()->OKBtn, Qt::LeftButton);
    }));
    // Removed from the file, and the payee's fields have not been overwritten with blanks.
    QCOMPARE(tableRecords(BankFile).size(), 3);
    QCOMPARE(doc("bicb"), QStringLiteral("222222222"));
    QCOMPARE(doc("name_bb"), QStringLiteral("Банк Б"));
    QVERIFY(!main()->DocModified);
    // The list shows the file: the blank row is gone from it too.
    QCOMPARE(banks()->rowCount(), 3);
    QVERIFY(open("N12", [&] {
        // No answer is queued, which counts as No to the question about unsaved edits, so the
        // record goes together with the typed "0450".
        QTest::mouseClick(dialog()->Button1, Qt::LeftButton);
        dialog()->DBEnewnum->setFocus();
        QTest::keyClicks(dialog()->DBEnewnum, "0450");
        // Typed, not saved, then "Выход": the new row is dropped with the typing.
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
    // The old numbers in file order; 121 has left no trace.
    QCOMPARE(bankColumn("N_REC"), QStringList({ "120", "7", "30" }));
    QCOMPARE(banks()->rowCount(), 3);
}

void TestBankDialog::addTypeAndChooseKeepsTheBank()
{
    QVERIFY(m_run->startAndShow());
    // Queued before the dialog opens, because the question comes up while the steps are running.
    m_run->dialogs().answers << ui::Dialogs::Answer::Yes;
    QVERIFY(open("SpeedButton1", [&] {
        QTest::mouseClick(dialog()->Button1, Qt::LeftButton);
        dialog()->DBEnewnum->setFocus();
        QTest::keyClicks(dialog()->DBEnewnum, "045004001");
        dialog()->DBEnnp->setFocus();
        test::typeText(dialog()->DBEnnp, "НОВОСИБИРСК");
        QTest::mouseClick(dialog()->OKBtn, Qt::LeftButton);
    }));
    // What was typed into the new bank is written only when the clerk says so.
    QCOMPARE(m_run->dialogs().questions(),
        QStringList { "Изменения в списке банков не сохранены. Сохранить их в справочнике?" });
    // The order gets what was typed, and the name left blank overwrites "Банк А" with nothing: a
    // chosen bank is copied whole. QString() compares equal to an empty string.
    QCOMPARE(doc("bica"), QStringLiteral("045004001"));
    QCOMPARE(doc("citya"), QStringLiteral("НОВОСИБИРСК"));
    QCOMPARE(doc("name_ba"), QString());
    const QList<Doc> stored = tableRecords(BankFile);
    // Yes kept the added record, where a blank or dropped one would have been taken out again.
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.last().value("NEWNUM").toString(), QStringLiteral("045004001"));
}

// Edits the first bank in BIC order, which is index 2 in the file. "Button4" takes the typing back
// without touching the file; "Button3" writes the same typing. The text is selected first so that
// the new number replaces the old one.
void TestBankDialog::editSaveAndCancel()
{
    QVERIFY(m_run->startAndShow());
    QVERIFY(open("N12", [&] {
        books::TBDFindBnkseek *d = dialog();
        d->PCBankList->setCurrentWidget(d->TSBankDetal);
        d->DBEnewnum->setFocus();
        d->DBEnewnum->selectAll();
        QTest::keyClicks(d->DBEnewnum, "049999999");
        QTest::mouseClick(d->Button4, Qt::LeftButton);
        QCOMPARE(d->DBEnewnum->text(), QStringLiteral("040173604"));
        QCOMPARE(bankColumn("NEWNUM").at(2), QStringLiteral("040173604"));
        d->DBEnewnum->setFocus();
        d->DBEnewnum->selectAll();
        QTest::keyClicks(d->DBEnewnum, "049999999");
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        QCOMPARE(bankColumn("NEWNUM").at(2), QStringLiteral("049999999"));
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }));
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

// The bank current at opening is the first by BIC, N_REC 30, so Yes leaves 120 and 7 in the file.
// No and Cancel both keep all three, and the key in the grid must ask just as the button does.
void TestBankDialog::deleteAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("byKey"); // Ctrl+Delete in the grid instead of "Удалить"
    QTest::addColumn<QStringList>("left");
    QTest::newRow("Yes") << int(ui::Dialogs::Answer::Yes) << false << QStringList { "120", "7" };
    QTest::newRow("No") << int(ui::Dialogs::Answer::No) << false
                        << QStringList { "120", "7", "30" };
    QTest::newRow("Cancel") << int(ui::Dialogs::Answer::Cancel) << false
                            << QStringList { "120", "7", "30" };
    QTest::newRow("Ctrl+Delete, Yes")
        << int(ui::Dialogs::Answer::Yes) << true << QStringList { "120", "7" };
    QTest::newRow("Ctrl+Delete, No")
        << int(ui::Dialogs::Answer::No) << true << QStringList { "120", "7", "30" };
}

void TestBankDialog::deleteAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, byKey);
    QFETCH(QStringList, left);
    QVERIFY(m_run->startAndShow());
    m_run->dialogs().answers << ui::Dialogs::Answer(answer);
    QVERIFY(open("N12", [&] {
        if (byKey) {
            dialog()->RxDBGBank->setFocus();
            // Goes to the grid itself, which must have the focus for its own key handling to be
            // tried.
            QTest::keyClick(dialog()->RxDBGBank, Qt::Key_Delete, Qt::ControlModifier);
        } else {
            QTest::mouseClick(dialog()->Button2, Qt::LeftButton);
        }
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
    // One question per deletion, whatever the answer.
    QCOMPARE(m_run->dialogs().asked.size(), 1);
    QCOMPARE(m_run->dialogs().asked.at(0).caption,
        QStringLiteral("Подтвердите удаление из базы данных"));
    QCOMPARE(m_run->dialogs().asked.at(0).text,
        QStringLiteral("Хотите удалить текущую запись из базы данных? Удалить ? "));
    QCOMPARE(bankColumn("N_REC"), left);
    // The list must agree with the file, whether the record went or stayed.
    QCOMPARE(banks()->rowCount(), left.size());
}

// Adds a fourth bank that shares N_REC 30 with Barnaul's. Records are changed by that key, so a
// deletion or an edit could reach both; RxQListbank is set to refuse it (setRefuseSharedKeys). Its
// BIC 040000001 makes it the current one.
void TestBankDialog::sharedNumbersAreRefused()
{
    writeDocuments(
        { { { "NEWNUM", "040000001" }, { "NAMEP", "ДУБЛЬ" }, { "N_REC", 30.0 } } }, BankFile);
    QVERIFY(m_run->startAndShow());
    m_run->dialogs().answers << ui::Dialogs::Answer::Yes;
    QVERIFY(open("N12", [&] {
        // The first in BIC order is one of the two numbered 30.
        QCOMPARE(banks()->asText(u"N_REC"), QStringLiteral("30"));
        // The clerk's Yes is queued and used, and the deletion is still refused with an error
        // naming the file.
        QTest::mouseClick(dialog()->Button2, Qt::LeftButton);
        QCOMPARE(m_run->dialogs().errors().size(), 1);
        QVERIFY2(m_run->dialogs().errors().at(0).contains("bank.dbf"),
            qPrintable(m_run->dialogs().errors().at(0)));
        // Nothing went, and the list shows it.
        QCOMPARE(tableRecords(BankFile).size(), 4);
        QCOMPARE(banks()->rowCount(), 4);
        // A change of one of them is refused too.
        dialog()->PCBankList->setCurrentWidget(dialog()->TSBankDetal);
        dialog()->DBEnnp->setFocus();
        QTest::keyClicks(dialog()->DBEnnp, "X");
        QTest::mouseClick(dialog()->Button3, Qt::LeftButton);
        // The count runs on from the deletion: one error more for the refused edit.
        QCOMPARE(m_run->dialogs().errors().size(), 2);
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
    // "X" is found nowhere: the last value belongs to the added bank, written without a town, and
    // the others are as they were.
    QCOMPARE(bankColumn("NNP"), QStringList({ "МОСКВА", "САНКТ-ПЕТЕРБУРГ", "БАРНАУЛ", "" }));
}

// The stored value is Barnaul's town in the file after the dialog has closed. The order is the
// macro right after the question: Cancel leaves it at "newnum", while Yes and No let the list sort
// by NAMEP.
void TestBankDialog::reSortAsksAboutUnsavedEdits_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("order");
    QTest::newRow("Yes writes them") << int(ui::Dialogs::Answer::Yes) << "ТОМСК"
                                     << "NAMEP";
    QTest::newRow("No drops them") << int(ui::Dialogs::Answer::No) << "БАРНАУЛ"
                                   << "NAMEP";
    QTest::newRow("Cancel keeps the order") << int(ui::Dialogs::Answer::Cancel) << "БАРНАУЛ"
                                            << "newnum";
}

void TestBankDialog::reSortAsksAboutUnsavedEdits()
{
    QFETCH(int, answer);
    QFETCH(QString, stored);
    QFETCH(QString, order);
    QVERIFY(m_run->startAndShow());
    m_run->dialogs().answers << ui::Dialogs::Answer(answer);
    QVERIFY(open("N12", [&] {
        dialog()->PCBankList->setCurrentWidget(dialog()->TSBankDetal);
        dialog()->DBEnnp->setFocus();
        dialog()->DBEnnp->selectAll();
        test::typeText(dialog()->DBEnnp, "ТОМСК");
        // Back to the page with the grid, where the title can be clicked.
        dialog()->PCBankList->setCurrentWidget(dialog()->TabSheet1);
        clickTitle(0);
        // Counted before the dialog is closed: after Cancel the edit is still pending, and "Выход"
        // asks again. With no answer left that means No, so the file keeps "БАРНАУЛ".
        QCOMPARE(m_run->dialogs().questions().size(), 1);
        QCOMPARE(banks()->macro(u"order"), order);
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
    QCOMPARE(bankColumn("NNP").at(2), stored);
}

void TestBankDialog::closingDropsUnsavedEdits()
{
    QVERIFY(m_run->startAndShow());
    QVERIFY(open("N12", [&] {
        // An edit in a cell, posted by moving to another row, never saved.
        ui::DBGrid *g = dialog()->RxDBGBank;
        g->setFocus();
        // Row 0 in BIC order and column 3, the town: Barnaul's bank, index 2 in the file.
        g->setCurrentIndex(g->model()->index(0, 3));
        QTest::keyClick(g, Qt::Key_F2);
        // F2 must have opened a cell editor that took the focus. If the grid still had it, the
        // keys below would go to the search instead of the cell.
        QWidget *editor = g->focusWidget();
        QVERIFY(editor && editor != g);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, "OMSK");
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClick(g, Qt::Key_Down);
        // The edit is in the list but not in the file; this is the state the closing has to deal
        // with.
        QCOMPARE(banks()->text(0, banks()->fieldIndex(u"NNP")), QStringLiteral("OMSK"));
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
    // Asked, and No (no answer queued) drops the edit.
    QCOMPARE(m_run->dialogs().questions().size(), 1);
    QCOMPARE(bankColumn("NNP").at(2), QStringLiteral("БАРНАУЛ"));
    QCOMPARE(banks()->text(0, banks()->fieldIndex(u"NNP")), QStringLiteral("БАРНАУЛ"));
    // Nothing may stay pending, or the next opening would show and ask about an edit already
    // refused.
    QCOMPARE(banks()->unappliedChanges(), 0);
}

// The clicked cell doesn't matter, the sort column does. For "0449" from row 1: "0" and "04" lead
// to 040173604, "044" to 044030653, and "0449" begins no BIC, so that row stays. The last line of
// the table has a space inside the text, which must reach the search box like a letter.
void TestBankDialog::keysTypedOnTheGridSearch_data()
{
    QTest::addColumn<int>("sortColumn"); // -1: the default BIC order
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<int>("clickedColumn");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found"); // NEWNUM chosen
    QTest::newRow("name cell, BIC digits") << -1 << 2 << 0 << "0445" << "044525225";
    QTest::newRow("BIC cell, BIC digits") << -1 << 0 << 1 << "0445" << "044525225";
    QTest::newRow("town cell, then no BIC begins so") << -1 << 1 << 3 << "0449" << "044030653";
    QTest::newRow("sorted by name, lower-case letters") << 0 << 0 << 0 << "сев" << "044030653";
    QTest::newRow("sorted by name, a space typed") << 0 << 2 << 4 << "алтайский б" << "040173604";
}

void TestBankDialog::keysTypedOnTheGridSearch()
{
    QFETCH(int, sortColumn);
    QFETCH(int, clickedRow);
    QFETCH(int, clickedColumn);
    QFETCH(QString, typed);
    QFETCH(QString, found);
    QVERIFY(m_run->startAndShow());
    const QByteArray before = test::fileBytes(BankFile);
    QVERIFY(open("SpeedButton2", [&] {
        books::TBDFindBnkseek *d = dialog();
        // A search typed before: the keys on the grid start a new one.
        d->EFindBnkseek->setText(QStringLiteral("9"));
        // Rows are counted in the order shown, so the sorting comes before the click: row 2 is
        // 044525225 by BIC and 044030653 by name.
        if (sortColumn >= 0)
            clickTitle(sortColumn);
        ui::DBGrid *g = d->RxDBGBank;
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
            g->visualRect(g->model()->index(clickedRow, clickedColumn)).center());
        // The click has made this row current, so a different bank at the end is due to the
        // typing.
        QCOMPARE(banks()->currentRow(), clickedRow);
        // Typed where the focus is: on the grid first, then wherever it went.
        test::typeText(g, typed.left(1));
        // The first key moves the focus from the grid to the search box and replaces the old "9";
        // the rest is typed there. Looked up only now, since the focus has changed.
        test::typeText(d->focusWidget(), typed.mid(1));
        QCOMPARE(d->EFindBnkseek->text(), typed);
        QCOMPARE(d->focusWidget(), d->EFindBnkseek);
        QCOMPARE(banks()->asText(u"NEWNUM"), found);
        // Typing on a cell must not open its editor or change the bank.
        QVERIFY(!banks()->isModified());
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }));
    // Nothing was edited: no question, the directory as it was, the bank found chosen.
    QCOMPARE(m_run->dialogs().asked.size(), 0);
    QCOMPARE(test::fileBytes(BankFile), before);
    QCOMPARE(doc("bicb"), found);
}

// Yes writes the edit, No drops it, Cancel keeps the dialog open with the edit pending. Only
// "Выбор", Enter and a double click copy the bank, and they copy what is left after the answer:
// "ТОМСК" after Yes, "БАРНАУЛ" after No. "Город А" is the order's own town, so it stands for
// nothing copied.
void TestBankDialog::unsavedEditsAreAskedAbout_data()
{
    QTest::addColumn<QString>("how"); // how the clerk leaves the dialog
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("stored"); // NNP of the first bank in bank.dbf after
    QTest::addColumn<QString>("copied"); // the payer's town after
    QTest::addColumn<bool>("stays"); // the dialog is still open after the answer
    const int yes = int(ui::Dialogs::Answer::Yes), no = int(ui::Dialogs::Answer::No),
              cancel = int(ui::Dialogs::Answer::Cancel);
    QTest::newRow("Выбор, Yes") << "OKBtn" << yes << "ТОМСК" << "ТОМСК" << false;
    QTest::newRow("Выбор, No") << "OKBtn" << no << "БАРНАУЛ" << "БАРНАУЛ" << false;
    QTest::newRow("Выбор, Cancel") << "OKBtn" << cancel << "БАРНАУЛ" << "Город А" << true;
    QTest::newRow("Enter, Yes") << "Enter" << yes << "ТОМСК" << "ТОМСК" << false;
    QTest::newRow("double click, No") << "double" << no << "БАРНАУЛ" << "БАРНАУЛ" << false;
    QTest::newRow("Выход, Yes") << "CancelBtn" << yes << "ТОМСК" << "Город А" << false;
    QTest::newRow("Выход, No") << "CancelBtn" << no << "БАРНАУЛ" << "Город А" << false;
    QTest::newRow("Выход, Cancel") << "CancelBtn" << cancel << "БАРНАУЛ" << "Город А" << true;
    QTest::newRow("Esc, Cancel") << "Esc" << cancel << "БАРНАУЛ" << "Город А" << true;
}

void TestBankDialog::unsavedEditsAreAskedAbout()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(QString, stored);
    QFETCH(QString, copied);
    QFETCH(bool, stays);
    QVERIFY(m_run->startAndShow());
    // One answer for the one question expected; the rows that stay open queue another below.
    m_run->dialogs().answers << ui::Dialogs::Answer(answer);
    QVERIFY(open("SpeedButton1", [&] {
        books::TBDFindBnkseek *d = dialog();
        ui::DBGrid *g = d->RxDBGBank;
        // An edit on purpose: F2 on the first bank's town.
        g->setFocus();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
            g->visualRect(g->model()->index(0, 3)).center());
        QTest::keyClick(g, Qt::Key_F2);
        QWidget *editor = d->focusWidget();
        QVERIFY(editor && editor != g);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        test::typeText(editor, QStringLiteral("ТОМСК"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The grid writes the cell once the key is handled.
        QCoreApplication::processEvents();
        // Pending in the list by now, so the way out taken next has something to ask about.
        QCOMPARE(banks()->asText(u"NNP"), QStringLiteral("ТОМСК"));
        if (how == "Enter") {
            d->EFindBnkseek->setFocus();
            QTest::keyClick(d->EFindBnkseek, Qt::Key_Return);
        } else if (how == "double") {
            test::doubleClickCell(g, 0, 1);
        } else if (how == "Esc") {
            QTest::keyClick(g, Qt::Key_Escape);
        } else {
            // For the rest of the rows the text is the button's object name, "OKBtn" or
            // "CancelBtn".
            QTest::mouseClick(d->findChild<QPushButton *>(how), Qt::LeftButton);
        }
        QCOMPARE(m_run->dialogs().questions(),
            QStringList { "Изменения в списке банков не сохранены. Сохранить их в справочнике?" });
        QCOMPARE(d->isVisible(), stays);
        if (stays) {
            // Still there to be saved or dropped.
            QCOMPARE(banks()->asText(u"NNP"), QStringLiteral("ТОМСК"));
            // The edit is still pending, so this second attempt asks again; No lets the dialog
            // close and the file keep the old town.
            m_run->dialogs().answers << ui::Dialogs::Answer::No;
            QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
        }
    }));
    QCOMPARE(bankColumn("NNP").at(2), stored);
    QCOMPARE(doc("citya"), copied);
    // The order counts as modified exactly when a bank was copied into it: saving the directory
    // through "Выход" and Yes does not touch it.
    QCOMPARE(main()->DocModified, copied != QStringLiteral("Город А"));
}

void TestBankDialog::reopenBanksShowsANewDirectory()
{
    QVERIFY(m_run->startAndShow());
    // Never shown yet: nothing to read again.
    dialog()->reopenBanks();
    // The query is not opened before the dialog is first shown, and reading anew must not open it
    // either.
    QVERIFY(!banks()->isOpen());
    QVERIFY(open("N12", [&] {
        clickTitle(0);
        QTest::mouseClick(dialog()->CancelBtn, Qt::LeftButton);
    }));
    // Changes the file behind the list's back, as an import of a new directory would; the list
    // learns of it only through reopenBanks().
    writeDocuments(
        { { { "NEWNUM", "040000001" }, { "NAMEP", "БАНК НОВЫЙ" }, { "N_REC", 200.0 } } }, BankFile);
    dialog()->reopenBanks();
    QCOMPARE(banks()->rowCount(), 4);
    // The clerk's order survives the reading. By name "БАНК НОВЫЙ" falls between "АЛТАЙСКИЙ БАНК"
    // and "СБЕРБАНК РОССИИ", hence row 1 of four.
    QCOMPARE(banks()->macro(u"order"), QStringLiteral("NAMEP"));
    QCOMPARE(banks()->text(1, banks()->fieldIndex(u"NAMEP")), QStringLiteral("БАНК НОВЫЙ"));
}

void TestBankDialog::missingDirectoryIsReported()
{
    QVERIFY(QFile::remove(BankFile));
    QVERIFY(m_run->start());
    // Whatever came up during the start is cleared, so the single error counted in the dialog
    // belongs to its opening. That is why the program is started and shown in two steps here.
    m_run->dialogs().asked.clear();
    main()->show();
    QVERIFY(open("SpeedButton1", [&] {
        QCOMPARE(m_run->dialogs().errors().size(), 1);
        QVERIFY2(m_run->dialogs().errors().at(0).contains("bank"),
            qPrintable(m_run->dialogs().errors().at(0)));
        // With no directory open there is no bank to copy: "Выбор" must close the dialog and leave
        // the order alone.
        QTest::mouseClick(dialog()->OKBtn, Qt::LeftButton);
    }));
    QCOMPARE(doc("bica"), QStringLiteral("111111111"));
}

// Supplies main() with a QApplication, which the widgets need, and runs the private slots as
// tests. The .moc file is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestBankDialog)
#include "tst_bankdialog.moc"
