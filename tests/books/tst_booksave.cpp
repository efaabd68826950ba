// Saving the payer, the payee and the purpose of a saved document into their
// books, through the entry page's "Сохранить" on the real main window.

#include "documents.h"
#include "controls.h"
#include "runningprogram.h"

#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QFile>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace zrn;
using test::Doc;
using test::tableRecords;
using test::writeDocuments;
using Answer = ui::Dialogs::Answer;

namespace {

// These paths are relative, so like the default dbf/ZRN.DBF of the helpers they are looked up in
// the working folder of the moment.
const QString PayersFile = QStringLiteral("dbf/zr_pl.DBF");
const QString PayeesFile = QStringLiteral("dbf/zr_pol.DBF");
const QString PurposesFile = QStringLiteral("dbf/ZR_NAZN.DBF");

// Any step other than "payer" and "payee" means the purposes, so a misspelt step quietly reads
// that book.
QString fileOf(const QString &step)
{
    return step == "payer" ? PayersFile : step == "payee" ? PayeesFile : PurposesFile;
}

// A book as a list: clients by name, purposes as "number:text".
QStringList bookEntries(const QString &step)
{
    // Entries come in record order and without deleted records, so comparing the whole list also
    // catches an addition in the wrong place or a second copy. The number is taken as text, which
    // lets a value such as "abc" show up as it stands.
    QStringList entries;
    for (const Doc &d : tableRecords(fileOf(step)))
        entries << (step == "purpose"
                ? d.value("N_REC").toString() + ':' + d.value("NAZN").toString()
                : d.value("NAZV").toString());
    return entries;
}

} // namespace

// Each test puts its tables in place first, then calls startAndShow(), and only then sets the
// options, types and clicks. The outcome is read from two sides: the recorded dialogs, and the
// book files as tableRecords() finds them.
class TestBookSave : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup();

    void saving_data();
    void saving();
    void newClientTakesTheDocumentsAccountAndNumber();
    void onlyTheEntryPagesSaveSavesIntoTheBooks();
    void aNarrowerBookKeepsTheCutValueOnce();
    void aPurposeIsOneWhateverItsLineBreaks_data();
    void aPurposeIsOneWhateverItsLineBreaks();
    void aPurposeNumberThatIsNoNumberIsReported();
    void aMissingBookEndsTheRemainingSteps();

private:
    editing::TMainForm *main() const { return m_run->main(); }
    // Returns a reference, so the tests change the record the running program itself holds, and
    // can do so between two saves.
    settings::OptionsRecord &options() const { return m_run->program()->options; }
    void type(const QString &step, const QString &value);

    // Made in init() and released in cleanup(), so dialogs and options of one test never reach the
    // next. Pointers from main() are good only while it lives.
    std::unique_ptr<test::RunningProgram> m_run;
};

void TestBookSave::init()
{
    // Qt Test calls init() before each data row too, so every row of saving() gets its own program
    // and its own document.
    m_run = std::make_unique<test::RunningProgram>();
    QVERIFY(m_run->isValid());
    // Taxpayer numbers with right check digits: Save asks only of the books.
    writeDocuments({ { { "NDOC", "3" }, { "N_REC", 1.0 }, { "LSA", "40702810000000000001" },
        { "INNA", "7707083893" }, { "LSB", "40702810000000000009" }, { "INNB", "7727406020" } } });
}

void TestBookSave::cleanup()
{
    // Without this the assignment in init() would build the new program while the old one was
    // still alive.
    m_run.reset();
}

void TestBookSave::type(const QString &step, const QString &value)
{
    // The casts give the branches one common type, since DBEdit and DBMemo pointers do not convert
    // to each other in a conditional expression.
    QWidget *box = step == "payer" ? static_cast<QWidget *>(test::control<ui::DBEdit>(main(), "DBEname_ca"))
        : step == "payee"          ? static_cast<QWidget *>(test::control<ui::DBEdit>(main(), "DBEname_cb"))
                                   : static_cast<QWidget *>(test::control<ui::DBMemo>(main(), "DBEnazn1"));
    // Typing into a second box moves the focus out of the first one, as it would for a clerk.
    box->setFocus();
    test::typeText(box, value);
}

void TestBookSave::saving_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("automatic");
    // The records the book holds before the program starts; "after" is the whole book at the end,
    // these records included.
    QTest::addColumn<QList<Doc>>("book");
    QTest::addColumn<QString>("typed");
    // Replies queued before the first click. An empty list goes with rows where no question may
    // come up.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("saves");
    // All questions over all the saves of the row together, not for each save.
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("after");

    const QString payerQ = QStringLiteral("В справочнике Плательщиков нет значения: ");
    const QString payeeQ = QStringLiteral("В справочнике Получателей нет значения: ");
    const QString purposeQ = QStringLiteral("В справочнике Назначений нет значения: ");
    const QList<Doc> none;
    // Kept as int because the column is a list of int; saving() turns them back into Answer.
    const int yes = int(Answer::Yes), no = int(Answer::No), cancel = int(Answer::Cancel);
    QTest::newRow("payer asked, Yes")
        << "payer" << false << none << "ООО Альфа" << QList<int> { yes } << 1
        << QStringList { payerQ + "ООО Альфа" } << QStringList { "ООО Альфа" };
    QTest::newRow("payer asked, No") << "payer" << false << none << "ООО Альфа" << QList<int> { no }
                                     << 1 << QStringList { payerQ + "ООО Альфа" } << QStringList {};
    // Cancel leaves the book as No does, and it does not undo the save: saving() still expects the
    // document to be unmodified afterwards.
    QTest::newRow("payer asked, Cancel")
        << "payer" << false << none << "ООО Альфа" << QList<int> { cancel } << 1
        << QStringList { payerQ + "ООО Альфа" } << QStringList {};
    QTest::newRow("payee automatic") << "payee" << true << none << "ЗАО Гамма" << QList<int> {} << 1
                                     << QStringList {} << QStringList { "ЗАО Гамма" };
    // Two clicks but one answer and one question: the second save has to find the name that the
    // first one added.
    QTest::newRow("payee asked, saved twice: added once")
        << "payee" << false << none << "ЗАО Гамма" << QList<int> { yes } << 2
        << QStringList { payeeQ + "ЗАО Гамма" } << QStringList { "ЗАО Гамма" };
    QTest::newRow("purpose automatic, saved twice: added once")
        << "purpose" << true << none << "Оплата" << QList<int> {} << 2 << QStringList {}
        << QStringList { "1:Оплата" };
    // "ООО Альфа" is the beginning of "ООО Альфа-Плюс". A search content with a partial match
    // would take the first record for the name and add nothing.
    QTest::newRow("a longer name first is not the name")
        << "payer" << true << QList<Doc> { { { "NAZV", "ООО Альфа-Плюс" } } } << "ООО Альфа"
        << QList<int> {} << 1 << QStringList {} << QStringList { "ООО Альфа-Плюс", "ООО Альфа" };
    // The reverse case: the search must go on past the longer name. Stopping there would bring up
    // a question for a name the book already has.
    QTest::newRow("the name after a longer one is found")
        << "payer" << false
        << QList<Doc> { { { "NAZV", "ООО Альфа-Плюс" } }, { { "NAZV", "ООО Альфа" } } }
        << "ООО Альфа" << QList<int> {} << 1 << QStringList {}
        << QStringList { "ООО Альфа-Плюс", "ООО Альфа" };
    QTest::newRow("a name differing in case is another name")
        << "payee" << false << QList<Doc> { { { "NAZV", "ооо альфа" } } } << "ООО Альфа"
        << QList<int> { yes } << 1 << QStringList { payeeQ + "ООО Альфа" }
        << QStringList { "ооо альфа", "ООО Альфа" };
    // An empty value is skipped altogether: no question, and no blank record in the book.
    QTest::newRow("empty payer: nothing asked")
        << "payer" << false << none << "" << QList<int> {} << 1 << QStringList {} << QStringList {};
    QTest::newRow("empty purpose: nothing asked")
        << "purpose" << false << none << "" << QList<int> {} << 1 << QStringList {}
        << QStringList {};
    QTest::newRow("first purpose gets 1")
        << "purpose" << false << none << "Аванс" << QList<int> { yes } << 1
        << QStringList { purposeQ + "Аванс" } << QStringList { "1:Аванс" };
    // The new number is the largest one in the book plus one: 7 + 1 = 8.
    QTest::newRow("after 7 comes 8")
        << "purpose" << true << QList<Doc> { { { "N_REC", 7.0 }, { "NAZN", "Старое" } } } << "Аванс"
        << QList<int> {} << 1 << QStringList {} << QStringList { "7:Старое", "8:Аванс" };
    // The largest of 9 and 7 gives 9 + 1 = 10. Counting from the last record would give 8, and
    // counting the records would give 3.
    QTest::newRow("the largest number counts, not the last")
        << "purpose" << true
        << QList<Doc> { { { "N_REC", 9.0 }, { "NAZN", "Девять" } },
               { { "N_REC", 7.0 }, { "NAZN", "Семь" } } }
        << "Аванс" << QList<int> {} << 1 << QStringList {}
        << QStringList { "9:Девять", "7:Семь", "10:Аванс" };
    // The text alone decides whether a purpose is known, so the record keeps its number 3 and
    // nothing is asked although automatic adding is off.
    QTest::newRow("a purpose already there")
        << "purpose" << false << QList<Doc> { { { "N_REC", 3.0 }, { "NAZN", "Аванс" } } } << "Аванс"
        << QList<int> {} << 1 << QStringList {} << QStringList { "3:Аванс" };
}

void TestBookSave::saving()
{
    QFETCH(QString, step);
    QFETCH(bool, automatic);
    QFETCH(QList<Doc>, book);
    QFETCH(QString, typed);
    QFETCH(QList<int>, answers);
    QFETCH(int, saves);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, after);
    writeDocuments(book, fileOf(step));
    QVERIFY(m_run->startAndShow());
    settings::OptionsRecord &o = options();
    // Only the step under test is on; the others' automatic options are on,
    // so a wrong step would add without asking and show in the books.
    o.CBplat = step == "payer";
    o.CBpol = step == "payee";
    o.CBnazn = step == "purpose";
    o.CBplatAuto = step == "payer" ? automatic : true;
    o.CBpolAuto = step == "payee" ? automatic : true;
    o.CBnaznAuto = step == "purpose" ? automatic : true;
    // Queued ahead, because a question comes up while the click below is still being handled.
    for (int a : answers)
        m_run->dialogs().answers << Answer(a);
    type(step, typed);
    for (int i = 0; i < saves; ++i)
        QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);

    // The whole list is compared, so a question too many fails the row just as a missing one does.
    QCOMPARE(m_run->dialogs().questions(), questions);
    for (const auto &a : m_run->dialogs().asked)
        QCOMPARE(a.caption, QStringLiteral("Добавить? "));
    QVERIFY(m_run->dialogs().errors().isEmpty());
    QCOMPARE(bookEntries(step), after);
    for (const QString &other : { "payer", "payee", "purpose" }) {
        if (other != step)
            QCOMPARE(bookEntries(other), QStringList());
    }
    // The document was saved first.
    QVERIFY(!main()->DocModified);
}

void TestBookSave::aPurposeIsOneWhateverItsLineBreaks_data()
{
    QTest::addColumn<QString>("stored"); // the order's purpose in the table
    QTest::addColumn<bool>("typed"); // the clerk types it instead, with Enter
    QTest::addColumn<QString>("book");
    // A book made by the old program holds CR LF; so does an order that came
    // from the bank's exchange file.
    QTest::newRow("typed, the book from Windows")
        << QString() << true << QStringLiteral("Аванс\r\nза декабрь");
    // Here the document has CR LF and the book a bare LF, so treating only the book's text
    // specially would not be enough.
    QTest::newRow("from the exchange file, the book typed here")
        << QStringLiteral("Аванс\r\nза декабрь") << false << QStringLiteral("Аванс\nза декабрь");
}

void TestBookSave::aPurposeIsOneWhateverItsLineBreaks()
{
    QFETCH(QString, stored);
    QFETCH(bool, typed);
    QFETCH(QString, book);
    // The table is made anew to drop the document written by init(), leaving one whose purpose is
    // set by the row.
    QFile::remove("dbf/ZRN.DBF");
    dbf::Table::create("dbf/ZRN.DBF", store::documentFields());
    writeDocuments({ { { "NDOC", "3" }, { "N_REC", 1.0 }, { "LSA", "40702810000000000001" },
        { "INNA", "7707083893" }, { "NAZN", stored } } });
    writeDocuments({ { { "N_REC", 4.0 }, { "NAZN", book } } }, PurposesFile);
    QVERIFY(m_run->startAndShow());
    // With automatic adding off, a purpose wrongly taken for a new one shows as a question.
    options().CBnazn = true;
    options().CBnaznAuto = false;
    if (typed) {
        test::control<ui::DBMemo>(main(), "DBEnazn1")->setFocus();
        test::typeText(test::control<ui::DBMemo>(main(), "DBEnazn1"), "Аванс");
        // Enter goes in as a key press of its own, so the line break is the one the memo itself
        // makes.
        QTest::keyClick(test::control<ui::DBMemo>(main(), "DBEnazn1"), Qt::Key_Return);
        test::typeText(test::control<ui::DBMemo>(main(), "DBEnazn1"), "за декабрь");
    }
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);

    QCOMPARE(m_run->dialogs().questions(), QStringList());
    QVERIFY(m_run->dialogs().errors().isEmpty());
    // The record also keeps the line breaks it had; a match does not rewrite the book.
    QCOMPARE(bookEntries("purpose"), QStringList { "4:" + book });
}

// Each client takes the details of its own side of the document from init(): LSA and INNA go to
// the payer, LSB and INNB to the payee.
void TestBookSave::newClientTakesTheDocumentsAccountAndNumber()
{
    QVERIFY(m_run->startAndShow());
    options().CBplat = options().CBplatAuto = true;
    options().CBpol = options().CBpolAuto = true;
    type("payer", "ООО Альфа");
    type("payee", "ЗАО Гамма");
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    const QList<Doc> payers = tableRecords(PayersFile);
    QCOMPARE(payers.size(), 1);
    QCOMPARE(payers[0].value("LS").toString(), QStringLiteral("40702810000000000001"));
    QCOMPARE(payers[0].value("INN").toString(), QStringLiteral("7707083893"));
    // The document written by init() gives nothing for this field, so it stays empty in the new
    // record.
    QCOMPARE(payers[0].value("RUK1").toString(), QString());
    const QList<Doc> payees = tableRecords(PayeesFile);
    QCOMPARE(payees.size(), 1);
    QCOMPARE(payees[0].value("LS").toString(), QStringLiteral("40702810000000000009"));
    QCOMPARE(payees[0].value("NAZV").toString(), QStringLiteral("ЗАО Гамма"));
    QCOMPARE(payees[0].value("INN").toString(), QStringLiteral("7727406020"));
    // Left open for the next save.
    QVERIFY(m_run->program()->DM1->Tpl->isOpen());
}

void TestBookSave::onlyTheEntryPagesSaveSavesIntoTheBooks()
{
    QVERIFY(m_run->startAndShow());
    options().CBplat = options().CBplatAuto = true;
    type("payer", "ООО Альфа");
    // The option is on and a name is typed, so only the choice of button keeps the book empty
    // here.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);
    QCOMPARE(bookEntries("payer"), QStringList());
    // The option is read at the moment of the save.
    options().CBplat = false;
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(bookEntries("payer"), QStringList());
    options().CBplat = true;
    // The name is not typed again after the previous save, so the book step must run even when the
    // document has no new changes.
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(bookEntries("payer"), QStringList({ "ООО Альфа" }));
}

void TestBookSave::aNarrowerBookKeepsTheCutValueOnce()
{
    QVERIFY(QFile::remove(PayersFile));
    // The name has 9 characters and the field 8, so "ООО Альфа" is kept as "ООО Альф". The
    // 20-digit account is cut to its first 10 digits. Other client fields, such as RUK1, are
    // absent from this book.
    dbf::Table::create(
        PayersFile, { { "NAZV", 'C', 8, 0 }, { "LS", 'C', 10, 0 }, { "INN", 'C', 12, 0 } });
    QVERIFY(m_run->startAndShow());
    options().CBplat = true;
    // The second answer is a spare: should the next save fail to recognise the cut name, it would
    // be answered Yes and a second record would appear.
    m_run->dialogs().answers << Answer::Yes << Answer::Yes;
    type("payer", "ООО Альфа");
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    // The question shows the value as the book will hold it, already cut.
    QCOMPARE(m_run->dialogs().questions(),
        QStringList({ QStringLiteral("В справочнике Плательщиков нет значения: ООО Альф") }));
    const QList<Doc> payers = tableRecords(PayersFile);
    QCOMPARE(payers.size(), 1);
    QCOMPARE(payers[0].value("NAZV").toString(), QStringLiteral("ООО Альф"));
    QCOMPARE(payers[0].value("LS").toString(), QStringLiteral("4070281000"));
}

void TestBookSave::aPurposeNumberThatIsNoNumberIsReported()
{
    QVERIFY(QFile::remove(PurposesFile));
    // A character field in place of a number lets the book hold "abc", from which no next number
    // can be worked out.
    dbf::Table::create(PurposesFile, { { "N_REC", 'C', 5, 0 }, { "NAZN", 'C', 254, 0 } });
    writeDocuments({ { { "N_REC", "abc" }, { "NAZN", "Старое" } } }, PurposesFile);
    QVERIFY(m_run->startAndShow());
    options().CBnazn = options().CBnaznAuto = true;
    type("purpose", "Аванс");
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().errors(), QStringList({ "'abc' is not a valid integer value" }));
    QCOMPARE(bookEntries("purpose"), QStringList({ "abc:Старое" }));
    // The failed addition must be given up in the open table as well as in the file: no edit left
    // pending and no extra row.
    QVERIFY(!m_run->program()->DM1->TNazn->isEditing());
    QCOMPARE(m_run->program()->DM1->TNazn->rowCount(), 1);
}

// The payer's step comes first and fails on the missing file. The payee's step is then not run,
// though it is on and automatic, so there is one error and an empty payees book.
void TestBookSave::aMissingBookEndsTheRemainingSteps()
{
    QVERIFY(QFile::remove(PayersFile));
    QVERIFY(m_run->startAndShow());
    options().CBplat = options().CBplatAuto = true;
    options().CBpol = options().CBpolAuto = true;
    type("payer", "ООО Альфа");
    type("payee", "ЗАО Гамма");
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(m_run->dialogs().errors().size(), 1);
    QVERIFY2(m_run->dialogs().errors().at(0).contains("zr_pl", Qt::CaseInsensitive),
        qPrintable(m_run->dialogs().errors().at(0)));
    QCOMPARE(bookEntries("payee"), QStringList());
    // The document itself was saved.
    QCOMPARE(tableRecords().at(0).value("NAME_CA").toString(), QStringLiteral("ООО Альфа"));
}

// The class with Q_OBJECT is defined in this .cpp, so the output of moc has to be included below,
// after the class.
QTEST_MAIN(TestBookSave)
#include "tst_booksave.moc"
