// The payer and payee book, the purposes and the payment kinds through the
// main window's openers, on a real working folder with the real windows
// offscreen and the dialogs service answering.

#include "documents.h"
#include "controls.h"
#include "modal.h"
#include "processes.h"
#include "readonly.h"
#include "runningprogram.h"

#include "books/zrn_cli.h"
#include "books/zrn_nazn.h"
#include "books/zrn_vop.h"
#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QAbstractItemModelTester>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace zrn;
using test::Doc;
using test::tableRecords;
using test::writeDocuments;
using Answer = ui::Dialogs::Answer;

namespace {

// The spelling of the names, upper case included, matters on a file system that tells case apart:
// there the "dbf/zr_pl.dbf" written by one test below is another file than this one.
const QString PayersFile = QStringLiteral("dbf/zr_pl.DBF");
const QString PayeesFile = QStringLiteral("dbf/zr_pol.DBF");
const QString PurposesFile = QStringLiteral("dbf/ZR_NAZN.DBF");
const QString KindsFile = QStringLiteral("dbf/ZR_VOP.DBF");

// The order of the records counts. The tests choose by position: the first record is current when
// the book opens, row 1 of the grid is "ООО Бета". Fields left out of a record, such as RUK1 in
// the second, are expected to be blank.
const QList<Doc> Payers = {
    { { "LS", "40702810000000000001" }, { "NAZV", "ООО Альфа" }, { "INN", "7701234567" },
        { "RUK1", "Иванов" } },
    { { "LS", "40702810000000000002" }, { "NAZV", "ООО Бета" }, { "INN", "7702000000" } },
};
const QList<Doc> Payees = {
    { { "LS", "40702810000000000009" }, { "NAZV", "ЗАО Гамма" }, { "INN", "7709000000" } },
};

// The one document each test starts with. Its account, name and ИНН on both sides differ from all
// the values in the books, so a copied field can be told from an untouched one. VOP is already
// "01", which matters to the payment kind tests.
const Doc Document = { { "NDOC", "15" }, { "N_REC", 1.0 }, { "LSA", "LSA-old" },
    { "NAME_CA", "Плательщик старый" }, { "INNA", "111" }, { "LSB", "LSB-old" },
    { "NAME_CB", "Получатель старый" }, { "INNB", "222" }, { "VOP", "01" },
    { "NAZN", "Старое назначение" } };

// Gives one field of all the records tableRecords() returns, as text and in record order. A number
// comes out without decimals, so N_REC 6.0 reads "6", and a field the record lacks gives an empty
// string.
QStringList column(const QString &file, const QString &field)
{
    QStringList values;
    for (const Doc &d : tableRecords(file))
        values << d.value(field).toString();
    return values;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so no
// test sees the files or dialogs another one left. A test usually writes its book files, calls
// start(), opens a dialog with open() and then compares the document's fields and the files on
// disk.
class TestBookDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup();

    void clientBook_data();
    void clientBook();
    void clientBookLayout();
    void clientDoubleClicks();
    void clientBookFromAnotherInstallation();
    void clientBookMissingOrReadOnly();
    void anotherTaxpayerTakesNoOldKpp();
    void purposeChosenIsCutToTheDocument();
    void purposeAddTakesTheLargestNumberPlusOne();
    void purposeAddedLeftBlankIsNotKept();
    void purposeDeleteAndCancel();
    void kindChoice_data();
    void kindChoice();
    void kindCodeWiderThanVopIsRefused();

private:
    editing::TMainForm *main() const { return m_run->main(); }
    start::Program *program() const { return m_run->program(); }
    // Reads the field from the running program's document list, not from the file. A test that
    // needs the saved value reads tableRecords() instead.
    QString doc(const QString &field) const { return m_run->list()->asText(field); }
    // The steps run while the dialog is modal and have to end by closing it, with OK, Cancel or a
    // double click. A QCOMPARE or QVERIFY that fails inside them returns from the lambda only, not
    // from the test function.
    bool open(QDialog *dialog, const QString &trigger, const std::function<void()> &steps)
    {
        return test::whileModal(dialog, main(), trigger, steps);
    }
    // Kept apart from init() so that a test can first replace, fill or remove the book files the
    // program is going to meet.
    void start() { QVERIFY(m_run->startAndShow()); }

    // Holds the program under test and its dialogs service. Answers are queued here before a
    // question is asked, while questions and errors pile up for the whole test, so a second error
    // is found at index 1.
    std::unique_ptr<test::RunningProgram> m_run;
};

void TestBookDialogs::init()
{
    // The book paths are relative to the working folder, so the run has to be set up before the
    // document is written.
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    writeDocuments({ Document });
}

void TestBookDialogs::cleanup()
{
    // Ends the run here and not at the next init(): make_unique builds the new object before the
    // assignment destroys the old one, so two runs would otherwise exist at the same time.
    m_run.reset();
}

// ---------------------------------------------------------------- clients

void TestBookDialogs::clientBook_data()
{
    // Four openers, two states of the books and seven actions make 56 rows, with names such as
    // "N13 / empty / delete No".
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("payer");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("action");
    const std::pair<const char *, bool> openers[] = { { "SpeedButton3", true }, { "N13", true },
        { "SpeedButton4", false }, { "N14", false } };
    // clientBook() picks its branch from these words by their start, their end or a part of them
    // ("add", "Yes", "save"), so rewording one can change what a row tests.
    const char *actions[] = { "choose", "add and OK", "add, save and OK", "delete Yes", "delete No",
        "delete Cancel", "edit and cancel" };
    for (const auto &[opener, payer] : openers) {
        for (bool filled : { true, false }) {
            for (const char *action : actions) {
                QTest::addRow("%s / %s / %s", opener, filled ? "filled" : "empty", action)
                    << QString::fromLatin1(opener) << payer << filled
                    << QString::fromLatin1(action);
            }
        }
    }
}

void TestBookDialogs::clientBook()
{
    QFETCH(QString, opener);
    QFETCH(bool, payer);
    QFETCH(bool, filled);
    QFETCH(QString, action);
    // Both books are filled although only one is opened, so that the check on the other file has
    // records to protect. Without filling, the rows count on tables that exist and have no
    // records.
    if (filled) {
        writeDocuments(Payers, PayersFile);
        writeDocuments(Payees, PayeesFile);
    }
    start();
    const QString file = payer ? PayersFile : PayeesFile;
    const QString otherFile = payer ? PayeesFile : PayersFile;
    const QStringList before = column(file, "NAZV");
    // Whole bytes are compared for the book that is not opened, which also catches a rewrite that
    // leaves the names as they were.
    const QByteArray otherBefore = test::fileBytes(otherFile);
    books::TBDCli *d = program()->windows().BDCli;
    // The answer has to be queued before the dialog opens, because the question comes up in the
    // middle of the click on Bdel. In the empty book no question is expected and the answer stays
    // unused.
    if (action.startsWith("delete"))
        m_run->dialogs().answers << (action.endsWith("Yes") ? Answer::Yes
                : action.endsWith("No")                     ? Answer::No
                                                            : Answer::Cancel);
    // One dialog object serves both sides of the order, and only the opener decides which book it
    // shows. The title is the first sign that the right one was taken.
    QVERIFY(open(d, opener, [&] {
        QCOMPARE(
            d->windowTitle(), payer ? QStringLiteral("Плательщик") : QStringLiteral("Получатель"));
        if (action == "choose") {
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        } else if (action.startsWith("add")) {
            QTest::mouseClick(d->Badd, Qt::LeftButton);
            QCOMPARE(test::control<QTabWidget>(d, "PCCliList")->currentWidget(),
                test::control<QWidget>(d, "TSCliadd"));
            // Only the name and the account are typed. The ИНН stays blank on purpose: the
            // document has to take the blank over too.
            test::control<ui::DBEdit>(d, "DBEnazv")->setFocus();
            test::typeText(test::control<ui::DBEdit>(d, "DBEnazv"), "ООО Новая");
            test::control<ui::DBEdit>(d, "DBEls")->setFocus();
            QTest::keyClicks(test::control<ui::DBEdit>(d, "DBEls"), "40702");
            // With "save" the record is stored before OK. Without it OK itself has to store the
            // record being added, and both ways must end in the same book and document.
            if (action.contains("save"))
                QTest::mouseClick(d->BCliSave, Qt::LeftButton);
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        } else if (action.startsWith("delete")) {
            // Leaving with Cancel shows that a confirmed deletion stays in the book file while the
            // document keeps its old client.
            QTest::mouseClick(d->Bdel, Qt::LeftButton);
            QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
        } else {
            // The typed text goes into the current record and Cancel has to drop it. In the empty
            // book the same keys must not create a record.
            test::control<ui::DBEdit>(d, "DBEnazv")->setFocus();
            test::typeText(test::control<ui::DBEdit>(d, "DBEnazv"), " изм");
            QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
        }
    }));

    // Account, name, ИНН: the lists of fields and of expected values share this order, as the loop
    // below pairs them by index.
    const QStringList lsFields = payer ? QStringList { "lsa", "name_ca", "inna" }
                                       : QStringList { "lsb", "name_cb", "innb" };
    const QStringList otherFields = payer ? QStringList { "lsb", "name_cb", "innb" }
                                          : QStringList { "lsa", "name_ca", "inna" };
    const QStringList oldPayer = { "LSA-old", "Плательщик старый", "111" };
    const QStringList oldPayee = { "LSB-old", "Получатель старый", "222" };
    // Starts from "nothing changed", and only the branches below alter it. For a payer in the
    // filled book, "choose" expects 40702810000000000001, ООО Альфа and 7701234567, and "delete
    // Yes" leaves only ООО Бета in the book. Choosing or deleting in an empty book changes
    // nothing.
    QStringList expected = payer ? oldPayer : oldPayee;
    QStringList book = before;
    if (action == "choose" && filled) {
        const Doc &first = (payer ? Payers : Payees).first();
        expected = { first["LS"].toString(), first["NAZV"].toString(), first["INN"].toString() };
    } else if (action.startsWith("add")) {
        // The blank ИНН of the new client replaces the document's old "111" or "222".
        expected = { "40702", "ООО Новая", "" };
        book << "ООО Новая";
    } else if (action == "delete Yes" && filled) {
        book.removeFirst();
    }
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(doc(lsFields[i]), expected[i]);
        QCOMPARE(doc(otherFields[i]), (payer ? oldPayee : oldPayer)[i]);
    }
    // The document has to be marked as changed exactly when the chosen side got other values, so
    // deleting from the book or cancelling an edit must not mark it.
    QCOMPARE(main()->DocModified, expected != (payer ? oldPayer : oldPayee));
    QCOMPARE(column(file, "NAZV"), book);
    QCOMPARE(test::fileBytes(otherFile), otherBefore);
    // Deletion asks once when there is a record to delete, and not at all in an empty book.
    QCOMPARE(m_run->dialogs().questions().size(), action.startsWith("delete") && filled ? 1 : 0);
    QVERIFY(m_run->dialogs().errors().isEmpty());
    // The book is closed when the dialog returns.
    QVERIFY(!program()->DM1->Tpl->isOpen() && !program()->DM1->tpol->isOpen());
}

void TestBookDialogs::clientBookLayout()
{
    writeDocuments(Payers, PayersFile);
    start();
    books::TBDCli *d = program()->windows().BDCli;
    QVERIFY(open(d, "SpeedButton3", [&] {
        QCOMPARE(test::control<QTabWidget>(d, "PCCliList")->tabText(0), QStringLiteral("Список"));
        QCOMPARE(test::control<QTabWidget>(d, "PCCliList")->tabText(1), QStringLiteral("Подробно"));
        // At its first opening the dialog shows the detail page, not the list, with the first
        // record already in its boxes.
        QCOMPARE(test::control<QTabWidget>(d, "PCCliList")->currentWidget(),
            test::control<QWidget>(d, "TSCliadd"));
        QCOMPARE(test::control<ui::DBEdit>(d, "DBEruk1")->text(), QStringLiteral("Иванов"));
        QStringList titles;
        for (int c = 0; c < d->DBGrid1->model()->columnCount(); ++c)
            titles << d->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
        // The grid has the table's own field names as titles, in this order.
        QCOMPARE(titles, QStringList({ "LS", "NAZV", "INN", "RUK1", "BUH1", "ADR1", "PRIM1" }));
        QVERIFY(d->OKBtn->isDefault());
        // The tester watches the model's signals while the next two clicks add a row and take it
        // back, and reports a broken sequence as a test failure.
        QAbstractItemModelTester tester(
            d->DBGrid1->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTest::mouseClick(d->Badd, Qt::LeftButton);
        QTest::mouseClick(d->BcliCancel, Qt::LeftButton);
        // Leaves the list page in front so that the next opening, this time for the payee, can
        // show that the page is kept across both books.
        test::control<QTabWidget>(d, "PCCliList")
            ->setCurrentWidget(test::control<QWidget>(d, "TSCliList"));
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }));
    // The page last shown stays.
    QVERIFY(open(d, "N14", [&] {
        QCOMPARE(test::control<QTabWidget>(d, "PCCliList")->currentWidget(),
            test::control<QWidget>(d, "TSCliList"));
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }));
    // The record added and then cancelled must have left nothing behind in the file.
    QCOMPARE(column(PayersFile, "NAZV"), QStringList({ "ООО Альфа", "ООО Бета" }));
}

// The book keeps no КПП: a client of another ИНН leaves the side's КПП
// empty, the same taxpayer chosen again keeps the one the clerk typed.
void TestBookDialogs::anotherTaxpayerTakesNoOldKpp()
{
    writeDocuments(Payers, PayersFile);
    writeDocuments(Payees, PayeesFile);
    start();
    books::TBDCli *d = program()->windows().BDCli;
    // The list page has to be in front before a cell of the grid can be clicked. The double click
    // both takes the client and closes the dialog, so no button follows.
    auto choose = [&](const QString &opener, int row) {
        QVERIFY(open(d, opener, [&] {
            test::control<QTabWidget>(d, "PCCliList")
                ->setCurrentWidget(test::control<QWidget>(d, "TSCliList"));
            test::doubleClickCell(d->DBGrid1, row, 1);
        }));
    };
    // selectAll() makes the keys replace an earlier КПП instead of adding to it, and Tab then
    // leaves the box as a clerk would.
    auto typeKpp = [&](ui::DBEdit *box, const QString &kpp) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, kpp);
        QTest::keyClick(box, Qt::Key_Tab);
    };
    typeKpp(test::control<ui::DBEdit>(main(), "DBEkppa"), "773601001");
    typeKpp(test::control<ui::DBEdit>(main(), "DBEkppb"), "770201001");

    choose("SpeedButton3", 0); // ООО Альфа, another ИНН than the order's
    // The payer's ИНН goes from 111 to 7701234567, so the typed 773601001 is cleared in both the
    // record and the box. The payee's КПП belongs to the other side and stays.
    QCOMPARE(doc("inna"), QStringLiteral("7701234567"));
    QCOMPARE(doc("kppa"), QString());
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBEkppa")->text(), QString());
    QCOMPARE(doc("kppb"), QStringLiteral("770201001"));

    typeKpp(test::control<ui::DBEdit>(main(), "DBEkppa"), "770101001");
    choose("N13", 0); // the same taxpayer again
    // The ИНН is 7701234567 before and after this choice, so the КПП typed in between survives.
    QCOMPARE(doc("kppa"), QStringLiteral("770101001"));
    choose("SpeedButton4", 0); // ЗАО Гамма for the payee
    QCOMPARE(doc("name_cb"), QStringLiteral("ЗАО Гамма"));
    // Here the payee's ИНН goes from 222 to 7709000000: its КПП is cleared while the payer's
    // stays.
    QCOMPARE(doc("kppb"), QString());
    QCOMPARE(doc("kppa"), QStringLiteral("770101001"));

    // The made-up accounts and ИНН fail the checks: saved all the same.
    m_run->dialogs().answers << Answer::Yes;
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    // Reads the document back from disk, to show that the cleared КПП is stored as blank and the
    // kept one with its value.
    const Doc saved = tableRecords().first();
    QCOMPARE(saved["KPPA"].toString(), QStringLiteral("770101001"));
    QCOMPARE(saved["KPPB"].toString(), QString());
}

void TestBookDialogs::clientDoubleClicks()
{
    writeDocuments(Payers, PayersFile);
    start();
    books::TBDCli *d = program()->windows().BDCli;
    QVERIFY(open(d, "SpeedButton3", [&] {
        test::control<QTabWidget>(d, "PCCliList")
            ->setCurrentWidget(test::control<QWidget>(d, "TSCliList"));
        test::doubleClickCell(d->DBGrid1, 1, 1);
    }));
    // Row 1 of the grid, counted from 0, is the second payer.
    QCOMPARE(doc("name_ca"), QStringLiteral("ООО Бета"));
    // On the dialog's background.
    QVERIFY(
        open(d, "SpeedButton4", [&] { QTest::mouseDClick(d, Qt::LeftButton, {}, QPoint(3, 3)); }));
    // The payee book has no records yet: the double click still closes the dialog, but there is
    // nothing to copy.
    QCOMPARE(doc("name_cb"), QStringLiteral("Получатель старый"));
    // The file can be replaced while the program runs because the client book is closed between
    // two openings. The next opening reads the new record.
    writeDocuments(Payees, PayeesFile);
    QVERIFY(
        open(d, "SpeedButton4", [&] { QTest::mouseDClick(d, Qt::LeftButton, {}, QPoint(3, 3)); }));
    QCOMPARE(doc("name_cb"), QStringLiteral("ЗАО Гамма"));
    QCOMPARE(doc("lsb"), QStringLiteral("40702810000000000009"));
}

void TestBookDialogs::clientBookFromAnotherInstallation()
{
    // Written by python3-dbf: other widths, another order, an extra field
    // and the address as a memo.
    QVERIFY(QFile::remove(PayersFile));
    const test::Run r = test::python(QStringLiteral(R"(
import dbf, sys
t = dbf.Table(sys.argv[1], 'EXTRA N(5,0); NAZV C(40); INN C(12); LS C(10); ADR1 M; PRIM1 C(30)',
              codepage='cp1251', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append({'nazv': 'ООО Бета', 'inn': '7701000001', 'ls': '4070281000',
          'adr1': 'Москва, ул. Длинная, дом 1', 'extra': 5})
t.close()
)"),
        { QStringLiteral("dbf/zr_pl.dbf") });
    // A failed script, for example without the dbf module, stops the test here and shows Python's
    // own error text.
    QVERIFY2(r.exitCode == 0, r.err.constData());
    start();
    books::TBDCli *d = program()->windows().BDCli;
    const QByteArray before = test::fileBytes("dbf/zr_pl.dbf");
    QVERIFY(open(d, "SpeedButton3", [&] {
        QStringList titles;
        for (int c = 0; c < d->DBGrid1->model()->columnCount(); ++c)
            titles << d->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
        // The columns follow the file that was found, with its extra field and its own order. RUK1
        // and BUH1 are not in it and get no column.
        QCOMPARE(titles, QStringList({ "EXTRA", "NAZV", "INN", "LS", "ADR1", "PRIM1" }));
        // ADR1 is a memo in this file, so its box takes no typing, while PRIM1 is a plain
        // character field and can be edited. The grid has to agree: column 4 is ADR1 and column 1
        // is NAZV.
        QVERIFY(test::control<ui::DBMemo>(d, "DBMadr1")->isReadOnly());
        QVERIFY(!test::control<ui::DBMemo>(d, "DBMprim1")->isReadOnly());
        QVERIFY(
            !(d->DBGrid1->model()->flags(d->DBGrid1->model()->index(0, 4)) & Qt::ItemIsEditable));
        QVERIFY(d->DBGrid1->model()->flags(d->DBGrid1->model()->index(0, 1)) & Qt::ItemIsEditable);
        // The key must be ignored. Otherwise OK would store a changed record and the byte
        // comparison below would fail.
        test::control<ui::DBMemo>(d, "DBMadr1")->setFocus();
        test::typeText(test::control<ui::DBMemo>(d, "DBMadr1"), "x");
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }));
    QCOMPARE(doc("name_ca"), QStringLiteral("ООО Бета"));
    // LS is the fourth field here and the first in the program's own table, so the values have to
    // be found by field name and not by position.
    QCOMPARE(doc("lsa"), QStringLiteral("4070281000"));
    QCOMPARE(doc("inna"), QStringLiteral("7701000001"));
    // The memo's block number is as it was: nothing was written.
    QCOMPARE(test::fileBytes("dbf/zr_pl.dbf"), before);
    // Reads the address back with the library that wrote it, to show that the record still leads
    // to its memo text.
    const test::Run check = test::python(QStringLiteral(R"(
import dbf, sys
t = dbf.Table(sys.argv[1]); t.open()
print(t[0].adr1.strip())
)"),
        { QStringLiteral("dbf/zr_pl.dbf") });
    QCOMPARE(QString::fromUtf8(check.out).trimmed(), QStringLiteral("Москва, ул. Длинная, дом 1"));
}

void TestBookDialogs::clientBookMissingOrReadOnly()
{
    writeDocuments(Payers, PayersFile);
    QVERIFY(QFile::remove(PayeesFile));
    start();
    books::TBDCli *d = program()->windows().BDCli;
    // Clicked directly and not through open(), because no dialog may appear: the missing table has
    // to end in one error message that names the file.
    QTest::mouseClick(test::control<QPushButton>(main(), "SpeedButton4"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(m_run->dialogs().errors().size(), 1);
    QVERIFY2(m_run->dialogs().errors().at(0).contains("zr_pol", Qt::CaseInsensitive),
        qPrintable(m_run->dialogs().errors().at(0)));
    QCOMPARE(doc("name_cb"), QStringLiteral("Получатель старый"));

    const QByteArray before = test::fileBytes(PayersFile);
    test::ReadOnlyFile readOnly(PayersFile);
    // The checks on the missing payee book have already run by now, so skipping loses only the
    // read-only half.
    if (!readOnly.ok())
        QSKIP("no way to make a file read-only here");
    QVERIFY(open(d, "SpeedButton3", [&] {
        QTest::mouseClick(d->Badd, Qt::LeftButton);
        test::control<ui::DBEdit>(d, "DBEnazv")->setFocus();
        test::typeText(test::control<ui::DBEdit>(d, "DBEnazv"), "ООО Новая");
        QTest::mouseClick(d->BCliSave, Qt::LeftButton);
        // The first error is the one about the payee book, so the failed save makes two. The
        // dialog has to stay open after it, which is why Cancel still follows.
        QCOMPARE(m_run->dialogs().errors().size(), 2);
        QVERIFY2(m_run->dialogs().errors().at(1).contains("zr_pl", Qt::CaseInsensitive),
            qPrintable(m_run->dialogs().errors().at(1)));
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }));
    QCOMPARE(test::fileBytes(PayersFile), before);
    QCOMPARE(doc("name_ca"), QStringLiteral("Плательщик старый"));
    QVERIFY(!main()->DocModified);
}

// ---------------------------------------------------------------- purposes

void TestBookDialogs::purposeChosenIsCutToTheDocument()
{
    // 254 characters of two letters, so the place of the cut can be seen: the first 250 are 200
    // "я" and 46 "ж".
    const QString text = QString(200, u'я') + QString(54, u'ж');
    writeDocuments({ { { "N_REC", 1.0 }, { "NAZN", text } } }, PurposesFile);
    start();
    books::TBDnazn *d = program()->windows().BDnazn;
    QVERIFY(!main()->DocModified);
    QVERIFY(open(d, "SpeedButton6", [&] {
        QCOMPARE(d->windowTitle(), QStringLiteral("Список назначений платежа"));
        QCOMPARE(test::control<QTabWidget>(d, "PCNaznList")->currentWidget(),
            test::control<QWidget>(d, "TSNaznList"));
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }));
    QCOMPARE(doc("nazn"), text.left(250));
    QVERIFY(main()->DocModified);
    // From the menu, Cancel copies nothing.
    main()->DocModified = false;
    writeDocuments({ { { "N_REC", 2.0 }, { "NAZN", "Другое" } } }, PurposesFile);
    QVERIFY(open(d, "N15", [&] { QTest::mouseClick(d->CancelBtn, Qt::LeftButton); }));
    QCOMPARE(doc("nazn"), text.left(250));
    QVERIFY(!main()->DocModified);
}

void TestBookDialogs::purposeAddTakesTheLargestNumberPlusOne()
{
    writeDocuments(
        { { { "N_REC", 1.0 }, { "NAZN", "Первое" } }, { { "N_REC", 2.0 }, { "NAZN", "Второе" } },
            { { "N_REC", 3.0 }, { "NAZN", "Третье" } },
            { { "N_REC", 4.0 }, { "NAZN", "Четвёртое" } },
            { { "N_REC", 5.0 }, { "NAZN", "Пятое" } } },
        PurposesFile);
    start();
    books::TBDnazn *d = program()->windows().BDnazn;
    QVERIFY(open(d, "SpeedButton6", [&] {
        QAbstractItemModelTester tester(
            d->DBGrid1->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The second of five is current.
        QTest::mouseClick(d->DBGrid1->viewport(), Qt::LeftButton, {},
            d->DBGrid1->visualRect(d->DBGrid1->model()->index(1, 1)).center());
        QCOMPARE(program()->DM1->TNazn->asText(u"NAZN"), QStringLiteral("Второе"));
        QTest::mouseClick(d->Badd, Qt::LeftButton);
        QCOMPARE(test::control<QTabWidget>(d, "PCNaznList")->currentWidget(),
            test::control<QWidget>(d, "TSNaznadd"));
        // Written at once with its number.
        QCOMPARE(column(PurposesFile, "N_REC"), QStringList({ "1", "2", "3", "4", "5", "6" }));
        test::control<ui::DBMemo>(d, "DBRichEdit1")->setFocus();
        test::typeText(test::control<ui::DBMemo>(d, "DBRichEdit1"), "Оплата по счёту 7");
        // OK has to store the text typed into the record that was already written, and copy it to
        // the document in the same step.
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }));
    QCOMPARE(doc("nazn"), QStringLiteral("Оплата по счёту 7"));
    QCOMPARE(column(PurposesFile, "NAZN").last(), QStringLiteral("Оплата по счёту 7"));
    QCOMPARE(column(PurposesFile, "N_REC").last(), QStringLiteral("6"));
}

void TestBookDialogs::purposeAddedLeftBlankIsNotKept()
{
    writeDocuments({ { { "N_REC", 7.0 }, { "NAZN", "Первое" } } }, PurposesFile);
    start();
    books::TBDnazn *d = program()->windows().BDnazn;
    QVERIFY(open(d, "SpeedButton6", [&] {
        QTest::mouseClick(d->Badd, Qt::LeftButton);
        // The book holds one record with number 7, so 8 can only come from the largest number and
        // not from the count of records, which would give 2.
        QCOMPARE(column(PurposesFile, "N_REC"), QStringList({ "7", "8" }));
        test::control<ui::DBMemo>(d, "DBRichEdit1")->setFocus();
        test::typeText(test::control<ui::DBMemo>(d, "DBRichEdit1"), "не сохранено");
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }));
    // The new record was already in the file, so Cancel has to take it out again and not merely
    // forget the typed text.
    QCOMPARE(column(PurposesFile, "N_REC"), QStringList({ "7" }));
    QCOMPARE(doc("nazn"), QStringLiteral("Старое назначение"));
    // "OK" on the blank new purpose copies nothing and drops it too.
    QVERIFY(open(d, "SpeedButton6", [&] {
        QTest::mouseClick(d->Badd, Qt::LeftButton);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }));
    QCOMPARE(column(PurposesFile, "N_REC"), QStringList({ "7" }));
    QCOMPARE(doc("nazn"), QStringLiteral("Старое назначение"));
    QVERIFY(!main()->DocModified);
}

void TestBookDialogs::purposeDeleteAndCancel()
{
    writeDocuments(
        { { { "N_REC", 1.0 }, { "NAZN", "Первое" } }, { { "N_REC", 2.0 }, { "NAZN", "Второе" } } },
        PurposesFile);
    start();
    books::TBDnazn *d = program()->windows().BDnazn;
    // The answers are used up in this order: the first click on Bdel is refused, the second one
    // confirmed.
    m_run->dialogs().answers << Answer::No << Answer::Yes;
    QVERIFY(open(d, "N15", [&] {
        QTest::mouseClick(d->Bdel, Qt::LeftButton);
        QCOMPARE(column(PurposesFile, "NAZN"), QStringList({ "Первое", "Второе" }));
        QTest::mouseClick(d->Bdel, Qt::LeftButton);
        // The file is read while the dialog is still open, so the deletion has to be written at
        // once. "Второе" then becomes the current record, which the typing below relies on.
        QCOMPARE(column(PurposesFile, "NAZN"), QStringList({ "Второе" }));
        // Typed, then "Отменить": the text as stored comes back.
        test::control<QTabWidget>(d, "PCNaznList")
            ->setCurrentWidget(test::control<QWidget>(d, "TSNaznadd"));
        test::control<ui::DBMemo>(d, "DBRichEdit1")->setFocus();
        test::typeText(test::control<ui::DBMemo>(d, "DBRichEdit1"), " изм");
        QTest::mouseClick(d->BcliCancel, Qt::LeftButton);
        QCOMPARE(
            test::control<ui::DBMemo>(d, "DBRichEdit1")->toPlainText(), QStringLiteral("Второе"));
        // Typed and left with "Cancel": dropped too, the book stays open.
        test::typeText(test::control<ui::DBMemo>(d, "DBRichEdit1"), " изм");
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }));
    QCOMPARE(m_run->dialogs().questions().size(), 2);
    QCOMPARE(column(PurposesFile, "NAZN"), QStringList({ "Второе" }));
    // Unlike the client books, the purposes table stays open after the dialog. It must not be left
    // in the middle of an edit, and its current record has to show the stored text.
    QVERIFY(program()->DM1->TNazn->isOpen());
    QVERIFY(!program()->DM1->TNazn->isEditing());
    QCOMPARE(program()->DM1->TNazn->asText(u"NAZN"), QStringLiteral("Второе"));
}

// ---------------------------------------------------------------- payment kinds

void TestBookDialogs::kindChoice_data()
{
    // A row of -1 means that no cell is clicked. Rows are positions in the list and not codes: row
    // 1 holds code 2, but row 6 holds code 16.
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("vop");
    // The book's two-character code, as the exchange files carry it.
    QTest::newRow("code 2 by a double click") << "SBvop" << false << 1 << true << "02";
    QTest::newRow("code 16 by OK, from the menu") << "N16" << false << 6 << false << "16";
    QTest::newRow("code 1 by OK") << "SBvop" << false << 0 << false << "01";
    QTest::newRow("empty table") << "SBvop" << true << -1 << false << "01";
}

void TestBookDialogs::kindChoice()
{
    QFETCH(QString, opener);
    QFETCH(bool, empty);
    QFETCH(int, row);
    QFETCH(bool, doubleClick);
    QFETCH(QString, vop);
    // Puts a table of the same structure but without records in place of the one in the working
    // folder, whose payment kinds the other rows choose from.
    if (empty) {
        QVERIFY(QFile::remove(KindsFile));
        dbf::Table::create(KindsFile, store::paymentKindFields());
    }
    start();
    books::TBDialogVop *d = program()->windows().BDialogVop;
    QVERIFY(open(d, opener, [&] {
        QCOMPARE(d->windowTitle(), QStringLiteral("Вид оплаты"));
        QCOMPARE(test::control<QGroupBox>(d, "GroupBox1")->title(), QStringLiteral("Вид оплаты"));
        QAbstractItemModelTester tester(test::control<ui::DBGrid>(d, "DBGrid1")->model(),
            QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (doubleClick) {
            test::doubleClickCell(test::control<ui::DBGrid>(d, "DBGrid1"), row, 0);
            // The double click accepts the choice and closes the dialog, so there is no OK to
            // press afterwards.
            return;
        }
        if (row >= 0)
            QTest::mouseClick(test::control<ui::DBGrid>(d, "DBGrid1")->viewport(), Qt::LeftButton,
                {},
                test::control<ui::DBGrid>(d, "DBGrid1")
                    ->visualRect(test::control<ui::DBGrid>(d, "DBGrid1")->model()->index(row, 1))
                    .center());
        QTest::mouseClick(test::control<QPushButton>(d, "OKBtn"), Qt::LeftButton);
    }));
    QCOMPARE(doc("vop"), vop);
    // Choosing marks the document as changed even if the code stays the same: "code 1 by OK" goes
    // from "01" to "01" and still expects the mark. Only OK on the empty table leaves it unset.
    QCOMPARE(main()->DocModified, !empty);
    QVERIFY(!program()->DM1->TVop->isOpen());
    QVERIFY(m_run->dialogs().errors().isEmpty());
}

void TestBookDialogs::kindCodeWiderThanVopIsRefused()
{
    QVERIFY(QFile::remove(KindsFile));
    // VOP is made four digits wide so that the table can hold 101, a code of three digits that
    // does not fit the two characters of the document's code.
    dbf::Table::create(KindsFile, { { "VOP", 'N', 4, 0 }, { "VOP_NAZV", 'C', 48, 0 } });
    writeDocuments({ { { "VOP", 101.0 }, { "VOP_NAZV", "Широкий" } } }, KindsFile);
    start();
    books::TBDialogVop *d = program()->windows().BDialogVop;
    QVERIFY(open(d, "SBvop", [&] {
        QTest::mouseClick(test::control<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        // OK has to refuse the code with a message that names it, and not cut it to "10" or "01".
        QCOMPARE(m_run->dialogs().errors().size(), 1);
        QVERIFY2(m_run->dialogs().errors().at(0).contains("101"),
            qPrintable(m_run->dialogs().errors().at(0)));
        // The dialog stays for another choice.
        QVERIFY(d->isVisible());
        QTest::mouseClick(test::control<QPushButton>(d, "CancelBtn"), Qt::LeftButton);
    }));
    QCOMPARE(doc("vop"), QStringLiteral("01"));
    QVERIFY(!main()->DocModified);
}

QTEST_MAIN(TestBookDialogs)
#include "tst_bookdialogs.moc"
