// The import command of the main window: the real program on a real working
// folder, offscreen, with the dialogs answering the file name. What a single
// line converts to is the file reader's test; this one is about the command:
// the dialog, the numbering, the list, the table, the progress window and the
// boxes.

#include "documents.h"
#include "processes.h"
#include "controls.h"
#include "showcounter.h"
#include "orderlines.h"
#include "workfolder.h"

#include "editing/mainform.h"
#include "import/ordercommand.h"
#include "editing/zrn_indi.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"
#include "platform/text/money.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

using namespace zrn;

namespace {

using test::Doc;
using test::fileBytes;
using test::tableRecords;
using test::writeDocuments;

using test::orderLine;
using test::putColumns;
using Answer = ui::Dialogs::Answer;

// Every element gets a CR LF, the last one too, so an empty element becomes a blank line of the
// file. No Ctrl-Z is added; a test that wants one writes its bytes itself.
QByteArray orderFile(const QList<QByteArray> &lines)
{
    QByteArray file;
    for (const QByteArray &l : lines)
        file += l + "\r\n";
    return file;
}

// Replaces whatever the path holds. A short or failed write ends the whole run through qFatal,
// because a test on half a fixture would prove nothing. The path comes back absolute, so it still
// points to the file after a dialog has changed the current folder.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return QFileInfo(path).absoluteFilePath();
}

// The SUMD of each live record in file order, its digits as stored, read by
// python3-dbfread without turning them into a float.
QStringList storedAmounts(const QString &table)
{
    // With raw=True dbfread hands over the field's bytes instead of a parsed number, so an amount
    // of 15 digits before the point arrives exactly as the table holds it.
    const test::Run r = test::python(QStringLiteral(R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], raw=True):
    print(r['SUMD'].decode('ascii').strip())
)"),
        { table });
    // A failing script is only reported here. The list then holds just what was printed before the
    // failure, and the caller's comparison with the expected amounts fails the test.
    if (r.exitCode != 0)
        qWarning("%s", r.err.constData());
    // Skipping empty parts drops the piece after the last newline. It would also drop a blank
    // SUMD, which then shows as a list that is one entry short.
    return QString::fromLatin1(r.out).split(u'\n', Qt::SkipEmptyParts);
}

// Takes the first argument of each emission in the order the signals came, so the spied signal has
// to carry a string first, as messageChanged does.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &s : spy)
        out << s.at(0).toString();
    return out;
}

// The scripted dialogs, also keeping the file name the dialog offers and, like
// a real dialog may, leaving another folder current when it closes.
class ImportDialogs : public test::ScriptedDialogs
{
public:
    // One entry for each time the file dialog opens; a null string stands for a dialog that offers
    // no name.
    QStringList offeredNames;
    // While this is empty the current folder is left alone. Once set, it applies to every later
    // dialog too, a cancelled one included.
    QString leaveCurrent;
    // The icons in the order of the message calls, kept here so that a test can check them beside
    // the caption and text.
    QList<Icon> icons;

    void message(QWidget *parent, const QString &caption, const QString &text, Icon icon) override
    {
        // The icon is noted first, then the base class records the box as usual, so
        // boxes("message") still works for these dialogs.
        icons << icon;
        test::ScriptedDialogs::message(parent, caption, text, icon);
    }

    QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
        const QString &fileName, const QString &filter) override
    {
        offeredNames << fileName;
        // A filter would be a change of the dialog's behaviour in every test, so it stops the run
        // instead of failing one comparison.
        if (!filter.isEmpty())
            qFatal("the import dialog has no filter");
        // The folder changes before the answer is returned, so the command receives the file name
        // with the other folder already current. A relative answer therefore depends on when the
        // command resolves it and when it goes back.
        if (!leaveCurrent.isEmpty())
            QDir::setCurrent(leaveCurrent);
        return test::ScriptedDialogs::openFileName(parent, caption, folder, fileName, filter);
    }
};


} // namespace

// Qt Test runs the private slots in the order of their declaration, with init and cleanup around
// each data row. A slot ending in _data fills the rows for the slot of the same name, and each row
// gets its own folder, dialogs and program.
class TestImportCommand : public QObject
{
    Q_OBJECT

private slots:
    // The formats are shared by the whole process, so they are set once here. A test that changes
    // them has to put the Russian ones back before it ends.
    void initTestCase() { text::setFormats(text::russianFormats()); }
    void init();
    void cleanup();

    void importsAfterTheLargestNumber_data();
    void importsAfterTheLargestNumber();
    void fileWithoutOrders_data();
    void fileWithoutOrders();
    void failingLineLeavesTheOrdersBeforeItPending_data();
    void failingLineLeavesTheOrdersBeforeItPending();
    void dialogStartsAtPresetOnceAndTheWorkingFolderIsRestored();
    void cancelledDialogChangesNothing();
    void paddedNumbersAndBlankDatesOfRealFiles();
    void fileThatCannotBeOpened_data();
    void fileThatCannotBeOpened();
    void conversionFollowsTheOptions_data();
    void conversionFollowsTheOptions();
    void conversionOptionIsReadForEveryLine();
    void separatorThatWouldMisreadAmountsIsRefused_data();
    void separatorThatWouldMisreadAmountsIsRefused();
    void repeatedOrdersAreAskedAbout_data();
    void repeatedOrdersAreAskedAbout();
    void amountsLandByTheirDigits_data();
    void amountsLandByTheirDigits();
    void repeatsToldApartByOneKopeck();
    void repeatsOfTheTableAsStored_data();
    void repeatsOfTheTableAsStored();

private:
    // Called by each test itself rather than by init, because the test first has to put its
    // documents into the table the program will open.
    void startProgram();
    // This and the next two accessors go through m_program, so they may be used only after
    // startProgram.
    editing::TMainForm *main() const { return m_program->MainForm.get(); }
    dataset::ListQuery *list() const { return m_program->DM1->TAll; }
    importing::TFimport *progress() const { return m_program->windows().Fimport; }
    // The click is delivered synchronously and the scripted dialogs answer at once, so the whole
    // import is over when this returns and the checks can follow directly.
    void clickImport() { QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton4"), Qt::LeftButton); }

    // The members are declared in the order they depend on each other: the program uses the
    // dialogs and the folder. Destruction in reverse order therefore ends the program first, as
    // cleanup does.
    std::unique_ptr<test::WorkFolder> m_folder;
    std::unique_ptr<ImportDialogs> m_dialogs;
    std::unique_ptr<start::Program> m_program;
};

// A fresh folder and fresh dialogs for each data row keep table contents, recorded boxes and
// queued answers from leaking into the next row.
void TestImportCommand::init()
{
    m_folder = std::make_unique<test::WorkFolder>();
    QVERIFY(m_folder->isValid());
    m_dialogs = std::make_unique<ImportDialogs>();
}

void TestImportCommand::cleanup()
{
    // The program goes first, while the dialogs it may call and the folder with its open tables
    // still exist; the folder is removed last.
    m_program.reset();
    m_dialogs.reset();
    m_folder.reset();
}

void TestImportCommand::startProgram()
{
    m_program = std::make_unique<start::Program>();
    QVERIFY(m_program->start(nullptr));
    main()->show();
    QVERIFY(QTest::qWaitForWindowExposed(main()));
    QVERIFY(progress());
    // Errors of the start itself are ruled out here, so an error found later in a test belongs to
    // the import.
    QVERIFY(m_dialogs->errors().isEmpty());
}

void TestImportCommand::importsAfterTheLargestNumber_data()
{
    QTest::addColumn<QList<Doc>>("docs");
    QTest::addColumn<bool>("viaMenu");
    // The numbers of the whole table in ascending order, the old records first and the three new
    // ones last. In the second row the ndoc texts sort as 10, 2, 9, so the last row of the list
    // carries number 5; counting on from it would give 6 instead of 58.
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty table, toolbar") << QList<Doc>() << false << QList<int>{1, 2, 3};
    // The list starts sorted by ndoc, so the largest number is not its last row.
    QTest::newRow("largest 57, menu")
        << QList<Doc>{{{"NDOC", "9"}, {"N_REC", 5.0}},
                      {{"NDOC", "10"}, {"N_REC", 57.0}},
                      {{"NDOC", "2"}, {"N_REC", 12.0}}}
        << true << QList<int>{5, 12, 57, 58, 59, 60};
}

void TestImportCommand::importsAfterTheLargestNumber()
{
    QFETCH(QList<Doc>, docs);
    QFETCH(bool, viaMenu);
    QFETCH(QList<int>, expected);
    writeDocuments(docs);
    // The third element is a blank line between orders, so the file has four lines but only three
    // orders.
    const QString path = writeFile(
        m_folder->filePath("import/orders.txt"),
        orderFile({orderLine("00001"), orderLine("00002"), "", orderLine("00003")}));
    startProgram();
    m_dialogs->fileNames << path;

    // The spy is attached before the command runs, because the counting messages come before the
    // first order is imported.
    QSignalSpy statuses(test::control<QStatusBar>(progress(), "SBfimport"), &QStatusBar::messageChanged);
    // Collects each text that was set while the window was hidden. An empty list at the end proves
    // that the user could see the counting as well as the import.
    QStringList hiddenWhileSet;
    connect(test::control<QStatusBar>(progress(), "SBfimport"), &QStatusBar::messageChanged, this,
            [&](const QString &t) {
                if (!progress()->isVisible())
                    hiddenWhileSet << t;
            });
    test::ShowCounter shows;
    // The filter sees the window's show events, so a window that is hidden and shown again between
    // the two phases would count twice.
    progress()->installEventFilter(&shows);

    // Both ways in have to end in the same command with the same result; all the checks below are
    // shared.
    if (viaMenu) {
        auto *item = main()->findChild<QAction *>("File1");
        QVERIFY(item);
        // The caption is checked so that the test does not trigger some other menu item that
        // happens to bear this object name.
        QCOMPARE(item->text(), QStringLiteral("Из файла"));
        item->trigger();
    } else {
        clickImport();
    }

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    // The dialog: the working folder, no file offered.
    const QList<test::ScriptedDialogs::Asked> opened = m_dialogs->boxes("open");
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).text, m_folder->filePath("import"));
    QCOMPARE(m_dialogs->offeredNames, QStringList{QString()});

    // The blank third line is no order: three are counted and imported.
    QCOMPARE(texts(statuses),
             QStringList({"Подсчет колличества строк: 1", "Подсчет колличества строк: 2",
                          "Подсчет колличества строк: 3", "Осталось импортировать: 2",
                          "Осталось импортировать: 1", "Осталось импортировать: 0"}));
    QVERIFY(hiddenWhileSet.isEmpty());
    // One show for counting and importing together: the window stays up between them.
    QCOMPARE(shows.shown, 1);
    QVERIFY(!progress()->isVisible());
    // The status line painted with the window while the import ran; it
    // paints itself again after it.
    QVERIFY(test::control<QStatusBar>(progress(), "SBfimport")->updatesEnabled());
    // The maximum is the number of orders counted, not of lines in the file, so the blank line
    // does not keep the gauge from filling.
    QCOMPARE(test::control<QProgressBar>(progress(), "Gimport")->maximum(), 3);
    QCOMPARE(test::control<QProgressBar>(progress(), "Gimport")->value(), 3);

    const QList<test::ScriptedDialogs::Asked> messages = m_dialogs->boxes("message");
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).caption, QStringLiteral("Импортирование"));
    QCOMPARE(messages.at(0).text, QStringLiteral("Импортировано  документов : 3"));
    QCOMPARE(m_dialogs->icons, QList<ui::Dialogs::Icon>{ui::Dialogs::Icon::Question});

    // Written to the table, numbered after the largest, in file order.
    const QList<Doc> stored = tableRecords();
    QCOMPARE(test::recordNumbers(stored), expected);
    // The old records keep their places and the new ones follow, so new order i is found at
    // docs.size() + i. With three old records the first new one is at index 3 and must have number
    // 58.
    for (int i = 0; i < 3; ++i) {
        const Doc &d = stored.at(docs.size() + i);
        QCOMPARE(d["N_REC"].toInt(), expected.at(docs.size() + i));
        // The file holds 00001 to 00003; the table gets the numbers without leading zeros.
        QCOMPARE(d["NDOC"].toString(), QString::number(i + 1));
        QCOMPARE(d["OCH"].toString(), QStringLiteral("1"));
        QCOMPARE(d["SUMD"].toDouble(), 1234.5);
        QCOMPARE(d["INNA"].toString(), QStringLiteral("770812345620"));
        QCOMPARE(d["DATE_DOC"].toDate(), QDate(2024, 6, 13));
        QCOMPARE(d["DATE_PL"].toDate(), QDate(2024, 6, 15));
        // The time of input comes from the clock of the run, so only its shape can be checked:
        // hours and minutes, each followed by a colon.
        QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:$").match(d["TIME_IN"].toString()).hasMatch(),
                 qPrintable(d["TIME_IN"].toString()));
        // These two compare decoded text with the line's default values, so they also show that
        // the Cyrillic of the file was converted for the table.
        QCOMPARE(d["NAZN"].toString(), test::OrderLine().nazn);
        QCOMPARE(d["NAME_CA"].toString(), test::OrderLine().nameCa);
        QVERIFY(d["PRINT_SHAB"].toString().isEmpty());
        QVERIFY(d["NDS"].isNull());
        // The file has no columns for the tax fields: they stay empty.
        for (const dbf::FieldSpec &f : store::taxFields()) {
            // The field has to be there before its emptiness means anything; otherwise a field
            // absent from the table could pass for an empty one.
            QVERIFY2(d.contains(f.name), qPrintable(f.name));
            QVERIFY2(d[f.name].toString().isEmpty(), qPrintable(f.name));
        }
    }

    // The list: sorted by n_rec, nothing left pending, the last import current.
    QCOMPARE(list()->macro(u"order"), QStringLiteral("n_rec"));
    // The macro above is what the query is built with, while this is the column the list reports
    // as its sort order. The two have to agree.
    QCOMPARE(list()->sortedBy(), list()->fieldIndex(u"n_rec"));
    QCOMPARE(list()->rowCount(), expected.size());
    for (int row = 0; row < list()->rowCount(); ++row)
        QCOMPARE(list()->value(row, list()->fieldIndex(u"n_rec")).toInt(), expected.at(row));
    QCOMPARE(list()->unappliedChanges(), 0);
    QCOMPARE(list()->asInteger(u"n_rec"), expected.last());
    // The entry page and the grid follow the list again.
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBndoc")->text(), QStringLiteral("3"));
    QCOMPARE(test::control<ui::DBGrid>(main(), "DBGList2")->model()->rowCount(), expected.size());
    // Relative paths such as dbf/ZRN.DBF depend on the current folder, so the command has to leave
    // it as it found it.
    QCOMPARE(QDir::currentPath(), m_folder->path());
}

// Three files without an order: no bytes at all, the DOS end-of-file mark alone, and lines that
// are empty or hold only spaces before that mark.
void TestImportCommand::fileWithoutOrders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only Ctrl-Z") << QByteArray("\x1a");
    QTest::newRow("blank lines") << QByteArray("\r\n   \r\n\r\n\x1a");
}

void TestImportCommand::fileWithoutOrders()
{
    QFETCH(QByteArray, bytes);
    writeDocuments({{{"NDOC", "9"}, {"N_REC", 5.0}}});
    const QString path = writeFile(m_folder->filePath("import/orders.txt"), bytes);
    startProgram();
    // The table's bytes are taken after the start, so that anything the start itself writes does
    // not count as a change made by the import.
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
    m_dialogs->fileNames << path;
    QSignalSpy statuses(test::control<QStatusBar>(progress(), "SBfimport"), &QStatusBar::messageChanged);

    clickImport();

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    const QList<test::ScriptedDialogs::Asked> messages = m_dialogs->boxes("message");
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).caption, QStringLiteral("Импортирование"));
    QCOMPARE(messages.at(0).text, QStringLiteral("Импортировано  документов : 0"));
    // Nothing counted, nothing left to import.
    QCOMPARE(texts(statuses), QStringList());
    QVERIFY(!progress()->isVisible());
    // An empty gauge, not a busy indicator.
    QVERIFY(test::control<QProgressBar>(progress(), "Gimport")->maximum() > test::control<QProgressBar>(progress(), "Gimport")->minimum());
    // A Qt progress bar whose minimum and maximum are both 0 is drawn as busy, which is why a
    // count of 0 cannot simply become the maximum.
    QCOMPARE(test::control<QProgressBar>(progress(), "Gimport")->value(), 0);
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
    QCOMPARE(list()->rowCount(), 1);
    QCOMPARE(list()->unappliedChanges(), 0);
    // The re-sort happens even when there turns out to be nothing to import, unlike after a
    // cancelled dialog, where the order stays ndoc.
    QCOMPARE(list()->macro(u"order"), QStringLiteral("n_rec"));
}

void TestImportCommand::failingLineLeavesTheOrdersBeforeItPending_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<QString>("error");
    // This line already fails when it is converted. The error names the line of the file, counted
    // from 1, and the field.
    QTest::newRow("no integer") << orderLine("00002", "xx")
                                << "Строка 2, поле OCH: 'xx' is not a valid integer value";
    // Converted, but too large for the table's field: refused half-way
    // through the document.
    QByteArray tooLarge = orderLine("00002");
    // The field N 18,2 has room for 15 digits before the point. This amount has 16, and with .00
    // it takes 19 characters, one more than the field.
    putColumns(tooLarge, 134, "  1000000000000000");
    QTest::newRow("amount too large for the table")
        << tooLarge << "Строка 2, поле SUMD: Значение 1000000000000000.00 не помещается в поле sumd (N 18,2)";
}

void TestImportCommand::failingLineLeavesTheOrdersBeforeItPending()
{
    QFETCH(QByteArray, bad);
    QFETCH(QString, error);
    // The largest number is 57, so the good first order becomes 58 and the failing one would have
    // been 59.
    writeDocuments({{{"NDOC", "9"}, {"N_REC", 57.0}}});
    const QString path = writeFile(m_folder->filePath("import/orders.txt"),
                                   orderFile({orderLine("00001"), bad, orderLine("00003")}));
    startProgram();
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
    m_dialogs->fileNames << path;
    QSignalSpy statuses(test::control<QStatusBar>(progress(), "SBfimport"), &QStatusBar::messageChanged);

    clickImport();

    QCOMPARE(m_dialogs->errors(), QStringList{error});
    QVERIFY(m_dialogs->boxes("message").isEmpty());
    QVERIFY(!progress()->isVisible());
    // Three orders were counted and one was imported, which leaves 2. The failing line stops the
    // command before it can announce 1.
    QCOMPARE(texts(statuses).last(), QStringLiteral("Осталось импортировать: 2"));

    // Nothing reached the table; the first order waits in the list, the
    // failing one is gone.
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
    // The old record and the first order. The failing order may leave no half-filled row behind,
    // even when some of its fields were already set.
    QCOMPARE(list()->rowCount(), 2);
    QCOMPARE(list()->unappliedChanges(), 1);
    // Browse means that the insert of the failing order was cancelled and not left open for the
    // user to post by accident.
    QCOMPARE(list()->state(), dataset::DataSet::State::Browse);
    QCOMPARE(list()->asInteger(u"n_rec"), 58);
    QCOMPARE(test::control<ui::DBEdit>(main(), "DBndoc")->text(), QStringLiteral("1"));
    QCOMPARE(test::control<ui::DBGrid>(main(), "DBGList2")->model()->rowCount(), 2);
    QVERIFY(list()->gotoKey(u"58"));
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("1"));
    QVERIFY(!list()->gotoKey(u"59"));

    // The table's lock is free again: the user's save writes the order.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton8"), Qt::LeftButton);
    // The box list still holds the error of the import, so a size of 1 means that the save added
    // none.
    QVERIFY(m_dialogs->errors().size() == 1);
    QCOMPARE(test::recordNumbers(tableRecords()), QList<int>({57, 58}));
}

void TestImportCommand::dialogStartsAtPresetOnceAndTheWorkingFolderIsRestored()
{
    // The relative path works because the test's working folder is the current one.
    QVERIFY(QDir().mkpath("download"));
    writeFile("download/today.txt", orderFile({orderLine("00001")}));
    startProgram();
    const QString work = main()->StartDir;
    QCOMPARE(work, m_folder->path());

    // A dialog that leaves its own folder current and answers a relative name.
    m_dialogs->leaveCurrent = m_folder->filePath("download");
    // The file exists only in the download folder, so the bare name can be opened only while the
    // folder left by the dialog is current. The name has to be resolved first and the working
    // folder restored afterwards, before the tables are used again.
    m_dialogs->fileNames << "today.txt";
    main()->importCommand().presetFile(m_folder->filePath("download"), "today.txt");
    clickImport();
    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    QCOMPARE(QDir::currentPath(), work);
    QCOMPARE(test::recordNumbers(tableRecords()), QList<int>{1});

    // The preset held for that run only; a cancelled dialog restores too.
    clickImport();
    QCOMPARE(QDir::currentPath(), work);
    const QList<test::ScriptedDialogs::Asked> opened = m_dialogs->boxes("open");
    QCOMPARE(opened.size(), 2);
    // The first dialog opens in the preset folder with the preset name. The second is back at the
    // usual import folder with no name.
    QCOMPARE(opened.at(0).text, m_folder->filePath("download"));
    QCOMPARE(opened.at(1).text, m_folder->filePath("import"));
    QCOMPARE(m_dialogs->offeredNames, QStringList({"today.txt", QString()}));
}

void TestImportCommand::paddedNumbersAndBlankDatesOfRealFiles()
{
    // As other software writes them: numbers padded on the right, most
    // orders without a payment term, some without a date of input.
    test::OrderLine first;
    // The blank stands behind the digit here and in front of it in the second order, so both ways
    // of padding a two-character number are covered.
    first.och = "5 ";
    first.ndoc = "42   ";
    first.datePl = "        ";
    test::OrderLine second;
    second.och = " 3";
    second.dateInp = "        ";
    second.datePl = "        ";
    writeFile(m_folder->filePath("import/orders.txt"), orderFile({first.bytes(), second.bytes()}));
    startProgram();
    // Without a folder "import" the dialog offers the working folder.
    QVERIFY(QDir(m_folder->filePath("import")).removeRecursively());
    // An empty answer cancels this first run; it serves only to record which folder the dialog
    // offers when import is missing.
    m_dialogs->fileNames << QString();
    clickImport();
    // The folder went away with its file, so both are made again for the second run.
    QVERIFY(QDir().mkpath(m_folder->filePath("import")));
    writeFile(m_folder->filePath("import/orders.txt"), orderFile({first.bytes(), second.bytes()}));
    m_dialogs->fileNames << m_folder->filePath("import/orders.txt");
    clickImport();

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    const QList<test::ScriptedDialogs::Asked> opened = m_dialogs->boxes("open");
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0).text, QStringLiteral("."));
    QCOMPARE(opened.at(1).text, m_folder->filePath("import"));
    const QList<Doc> stored = tableRecords();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0)["OCH"].toString(), QStringLiteral("5"));
    QCOMPARE(stored.at(0)["NDOC"].toString(), QStringLiteral("42"));
    // A blank date slot has to become an empty date and not an error, while the other dates of the
    // same order still arrive.
    QVERIFY(stored.at(0)["DATE_PL"].isNull());
    QCOMPARE(stored.at(0)["DATE_INP"].toDate(), QDate(2024, 6, 14));
    QCOMPARE(stored.at(0)["DATE_DOC"].toDate(), QDate(2024, 6, 13));
    QCOMPARE(stored.at(1)["OCH"].toString(), QStringLiteral("3"));
    QVERIFY(stored.at(1)["DATE_INP"].isNull());
    QVERIFY(stored.at(1)["DATE_PL"].isNull());
    const QList<test::ScriptedDialogs::Asked> messages = m_dialogs->boxes("message");
    // Two runs but one message: the cancelled run ends without a summary.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).text, QStringLiteral("Импортировано  документов : 2"));
}

void TestImportCommand::cancelledDialogChangesNothing()
{
    writeDocuments({{{"NDOC", "9"}, {"N_REC", 5.0}}, {{"NDOC", "10"}, {"N_REC", 57.0}}});
    startProgram();
    // An edit waiting in the list survives: the command stops before the re-sort.
    list()->first();
    list()->setValue(u"nazn", QStringLiteral("правка"));
    list()->post();
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
    test::ShowCounter shows;
    progress()->installEventFilter(&shows);

    clickImport();

    // The file dialog is the only box of the whole run: no error, no question and no summary
    // follow a cancel.
    QCOMPARE(m_dialogs->asked.size(), 1);
    QCOMPARE(m_dialogs->asked.at(0).kind, QStringLiteral("open"));
    QCOMPARE(shows.shown, 0);
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
    QCOMPARE(list()->macro(u"order"), QStringLiteral("ndoc"));
    QCOMPARE(list()->unappliedChanges(), 1);
    QCOMPARE(list()->asText(u"nazn"), QStringLiteral("правка"));
}

void TestImportCommand::fileThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << "import/none.txt" << "File not found";
    // A folder exists under the name, so this is not the missing-file case; opening it fails with
    // another message.
    QTest::newRow("a folder") << "import" << "File access denied";
}

void TestImportCommand::fileThatCannotBeOpened()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    writeDocuments({{{"NDOC", "9"}, {"N_REC", 5.0}}});
    startProgram();
    // The pending edit makes an early re-sort visible: the command has to open the file before it
    // touches the list or shows its window.
    list()->first();
    list()->setValue(u"nazn", QStringLiteral("правка"));
    list()->post();
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
    test::ShowCounter shows;
    progress()->installEventFilter(&shows);
    m_dialogs->fileNames << m_folder->filePath(name);

    clickImport();

    QCOMPARE(m_dialogs->errors(), QStringList{error});
    QVERIFY(m_dialogs->boxes("message").isEmpty());
    QCOMPARE(shows.shown, 0);
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
    QCOMPARE(list()->macro(u"order"), QStringLiteral("ndoc"));
    QCOMPARE(list()->unappliedChanges(), 1);
    QCOMPARE(QDir::currentPath(), m_folder->path());
}

// Only the single comma is accepted among these rows. An empty setting, a digit, a blank and two
// characters are refused.
void TestImportCommand::separatorThatWouldMisreadAmountsIsRefused_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("refused");
    QTest::newRow("comma") << "," << false;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("digit") << "0" << true;
    QTest::newRow("blank") << " " << true;
    QTest::newRow("two") << ",," << true;
}

void TestImportCommand::separatorThatWouldMisreadAmountsIsRefused()
{
    QFETCH(QString, separator);
    QFETCH(bool, refused);
    const QString path = writeFile(m_folder->filePath("import/orders.txt"),
                                   orderFile({orderLine("00001")}));
    startProgram();
    // Set in the running program's options after the start, so the settings loaded at the start
    // cannot replace it.
    m_program->options.EOptDiv = separator;
    const QByteArray before = fileBytes("dbf/ZRN.DBF");
    m_dialogs->fileNames << path;

    clickImport();

    // The accepted separator goes the whole way to a stored record, which shows that the check
    // does not refuse a usable setting.
    if (!refused) {
        QCOMPARE(m_dialogs->errors(), QStringList());
        QCOMPARE(tableRecords().size(), 1);
        return;
    }
    // The message quotes the setting in its first words, so the user sees even an empty or blank
    // value between the quotation marks. Only this beginning is compared.
    QCOMPARE(m_dialogs->errors().size(), 1);
    QVERIFY2(m_dialogs->errors()[0].startsWith(QStringLiteral("Разделитель копеек в настройках импорта («")
                                               + separator + QStringLiteral("»)")),
             qPrintable(m_dialogs->errors()[0]));
    QCOMPARE(fileBytes("dbf/ZRN.DBF"), before);
    QCOMPARE(list()->unappliedChanges(), 0);
}

void TestImportCommand::conversionFollowsTheOptions_data()
{
    QTest::addColumn<bool>("iconv");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestImportCommand::conversionFollowsTheOptions()
{
    QFETCH(bool, iconv);
    const QByteArray line = orderLine("00001");
    const QString path = writeFile(m_folder->filePath("import/orders.txt"), orderFile({line}));
    startProgram();
    m_program->options.CBopt_iconv = iconv;
    m_dialogs->fileNames << path;

    clickImport();

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    const QList<Doc> stored = tableRecords();
    QCOMPARE(stored.size(), 1);
    const struct
    {
        // The field's name, then the place of its slot in the line: the column counted from 1 and
        // the width in bytes.
        const char *field;
        int column;
        int width;
    } textSlots[] = {{"NAZN", 229, 250}, {"NAME_BA", 485, 80}, {"NAME_CA", 566, 80},
                 {"NAME_BB", 647, 80}, {"NAME_CB", 728, 80}, {"CITYA", 809, 30},
                 {"CITYB", 890, 30}};
    for (const auto &s : textSlots) {
        // Columns count from 1 and mid counts from 0, so NAZN at column 229 starts at byte 228.
        const QByteArray raw = line.mid(s.column - 1, s.width);
        const QByteArray expected = iconv ? text::oemToAnsi(raw) : raw;
        // The names' fields are wider than their slots: the rest is blank.
        const QByteArray got = stored.at(0)[QString::fromLatin1(s.field) + '@'].toByteArray();
        // The name with @ appended gives the field's stored bytes instead of decoded text. Bytes
        // are needed here, because with the conversion off the slot must arrive unchanged even
        // where it makes no readable text.
        QCOMPARE(got.left(s.width), expected);
        QVERIFY(got.mid(s.width).trimmed().isEmpty());
    }
    // Works in both directions: with the option on the text has to read correctly, with it off it
    // must not. Otherwise the test line would be unable to tell the two settings apart.
    QCOMPARE(stored.at(0)["NAZN"].toString() == test::OrderLine().nazn, iconv);
}

void TestImportCommand::conversionOptionIsReadForEveryLine()
{
    // The three lines are identical, so the stored texts can differ only through the setting at
    // the moment each line was converted.
    const QByteArray line = orderLine("00001");
    const QString path
        = writeFile(m_folder->filePath("import/orders.txt"), orderFile({line, line, line}));
    startProgram();
    m_dialogs->fileNames << path;
    // Conversion goes off once the first order is in: the option is read
    // again for every line.
    connect(test::control<QStatusBar>(progress(), "SBfimport"), &QStatusBar::messageChanged, this, [this](const QString &t) {
        if (t == QStringLiteral("Осталось импортировать: 2"))
            m_program->options.CBopt_iconv = false;
    });

    clickImport();

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    const QList<Doc> stored = tableRecords();
    QCOMPARE(stored.size(), 3);
    // The NAZN slot: column 229 counted from 1, 250 bytes.
    const QByteArray raw = line.mid(228, 250);
    QCOMPARE(stored.at(0)["NAZN@"].toByteArray(), text::oemToAnsi(raw));
    QCOMPARE(stored.at(1)["NAZN@"].toByteArray(), raw);
    QCOMPARE(stored.at(2)["NAZN@"].toByteArray(), raw);
}

void TestImportCommand::repeatedOrdersAreAskedAbout_data()
{
    QTest::addColumn<int>("answer");           // to the question about the repeats
    QTest::addColumn<QStringList>("stored");    // the NDOC of the table's orders afterwards
    QTest::addColumn<QString>("note");          // what the summary adds

    // In the table: order 1 of 13.06.2024, 1234.50, the usual accounts. The
    // file: order 1 again, order 2, order 3, and order 2 once more.
    QTest::newRow("Yes skips the repeats") << int(Answer::Yes) << QStringList{"1", "2", "3"}
                                           << "\nПропущено повторов: 2";
    QTest::newRow("No takes them too") << int(Answer::No) << QStringList{"1", "1", "2", "2", "3"}
                                       << "\nИмпортированы и повторы: 2";
    QTest::newRow("Cancel imports nothing") << int(Answer::Cancel) << QStringList{"1"}
                                            << "\nИмпорт отменён: ничего не сохранено.";
}

void TestImportCommand::repeatedOrdersAreAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(QStringList, stored);
    QFETCH(QString, note);
    // The order that a first import of the same file left in the table, as
    // this program stores it.
    writeDocuments({{{"N_REC", 1.0}, {"NDOC", "1"}, {"DATE_DOC", QDate(2024, 6, 13)},
                     {"SUMD", 1234.5}, {"LSA", "40702810938000012345"},
                     {"LSB", "40702810255000067890"}}});
    // Another amount, another payee's account: no repeat.
    test::OrderLine other;
    other.ndoc = "00003";
    other.sumd = "          1,234.51";
    const QString path = writeFile(m_folder->filePath("import/orders.txt"),
        orderFile({orderLine("00001"), orderLine("00002"), other.bytes(), orderLine("00002")}));
    startProgram();
    m_dialogs->fileNames << path;
    // Queued before the click, because the question comes up while the click is still being
    // handled.
    m_dialogs->answers << Answer(answer);
    clickImport();

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    QCOMPARE(m_dialogs->questions(),
        QStringList{importing::OrderFileCommand::RepeatsText
            + "\n№ 1 от 13.06.2024, сумма 1234.50, строка 1"
              "\n№ 2 от 13.06.2024, сумма 1234.50, строка 4\n\n"
            + importing::OrderFileCommand::RepeatsQuestion});
    QStringList numbers;
    for (const Doc &d : tableRecords())
        numbers << d["NDOC"].toString().trimmed();
    // Sorted as text, so the comparison depends on which orders are stored and not on their places
    // in the table.
    numbers.sort();
    QCOMPARE(numbers, stored);
    const auto messages = m_dialogs->boxes("message");
    QCOMPARE(messages.size(), 1);
    // One of the stored orders was there before the import, so the summary must count one less: 2
    // after Yes, 4 after No, 0 after Cancel.
    QCOMPARE(messages[0].text, importing::OrderFileCommand::SummaryText
                                   + QString::number(stored.size() - 1) + note);
    // Whatever the answer, nothing may stay behind in the list as an unsaved change.
    QVERIFY(!list()->hasPendingChanges() || list()->unappliedChanges() == 0);
}

// The amounts in the file have a decimal point. The row with the comma checks that the locale does
// not decide how they are read.
void TestImportCommand::amountsLandByTheirDigits_data()
{
    QTest::addColumn<QChar>("localePoint");
    QTest::newRow("decimal comma") << QChar(u',');
    QTest::newRow("decimal point") << QChar(u'.');
}

void TestImportCommand::amountsLandByTheirDigits()
{
    // The kopeck separator stays the options' default ",", as most clerks
    // leave it, whatever the locale's decimal separator.
    QFETCH(QChar, localePoint);
    text::Formats formats = text::russianFormats();
    formats.decimalSeparator = localePoint;
    text::setFormats(formats);
    // A failed comparison returns from the test early, and the guard restores the formats on that
    // way out as well, so the tests after it are not affected.
    auto back = qScopeGuard([] { text::setFormats(text::russianFormats()); });

    // The slot as the other software writes it, and the digits SUMD must hold.
    QList<std::pair<QByteArray, QString>> amounts;
    const auto add = [&amounts](const QByteArray &slot, const char *stored) {
        amounts.append({ slot, QString::fromLatin1(stored) });
    };
    const QByteArray digits = "987654321098765";
    // Amounts with 1 to 15 digits before the point. The kopecks stay between 10 and 99 and so
    // always have two digits: n = 1 gives 9.17, n = 13 gives 91 % 90 + 10 = 11. At n = 15 the
    // amount fills all 18 characters of the slot.
    for (int n = 1; n <= 15; ++n) {
        const QByteArray kopecks = QByteArray::number(10 + n * 7 % 90);
        amounts.append({ (digits.left(n) + '.' + kopecks).rightJustified(18, ' '),
            QString::fromLatin1(digits.left(n) + '.' + kopecks) });
    }
    // The largest amount the field can hold. Doubles of this size lie 0.125 apart, so the nearest
    // one is 1000000000000000.00, which no longer fits.
    add("999999999999999.99", "999999999999999.99");
    add("123456789012345.67", "123456789012345.67");
    // The nearest double is 123456789012345.6875, which would be written with two decimals as .69.
    add("123456789012345.68", "123456789012345.68");
    // In kopecks this is 9007199254740993, or 2^53 + 1, the first whole number a double cannot
    // hold.
    add(" 90071992547409.93", "90071992547409.93");
    add("              0.01", "0.01");
    // The comma is the separator set in the options and drops out of the amount; the point marks
    // the kopecks. The next line has the blanks on the other side.
    add("          1,234.50", "1234.50");
    add("1,234.50          ", "1234.50");
    add("   987,654,321.09", "987654321.09");
    // Without a point the digits are whole rubles, and the blanks on both sides do not count.
    add("            100   ", "100.00");
    // The comma drops out here too, which leaves 150000 whole rubles.
    add("           1500,00", "150000.00");
    add("0.05", "0.05");

    QList<QByteArray> lines;
    QStringList expected;
    for (const auto &[slot, stored] : std::as_const(amounts)) {
        test::OrderLine order;
        // Each order gets its own number, so equal amounts such as the two of 1234.50 are not
        // taken for repeats and no question comes up.
        order.ndoc = QByteArray::number(lines.size() + 1).rightJustified(5, '0');
        order.sumd = slot;
        lines << order.bytes();
        expected << stored;
    }
    const QString path = writeFile(m_folder->filePath("import/orders.txt"), orderFile(lines));
    startProgram();
    m_dialogs->fileNames << path;

    clickImport();

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    QVERIFY(m_dialogs->questions().isEmpty());
    // Read by a separate program straight from the file, so an error shared by this program's
    // writing and reading of amounts cannot hide.
    QCOMPARE(storedAmounts(m_folder->filePath("dbf/ZRN.DBF")), expected);
    // The list holds what the table does.
    const int sumd = list()->fieldIndex(u"sumd");
    QCOMPARE(list()->rowCount(), expected.size());
    // An empty amount is compared as zero and fails, since none of the expected amounts is zero.
    for (int row = 0; row < list()->rowCount(); ++row)
        QCOMPARE(list()->money(row, sumd).value_or(text::Money()).toString(), expected.at(row));
}

void TestImportCommand::repeatsToldApartByOneKopeck()
{
    // Fifteen digits of rubles: a double holds neither amount exactly, and
    // both come to the same count of kopecks through one.
    writeDocuments({{{"N_REC", 1.0}, {"NDOC", "1"}, {"DATE_DOC", QDate(2024, 6, 13)},
        {"SUMD", QVariant::fromValue(text::Money::fromKopecks(12345678901234567))},
        {"LSA", "40702810938000012345"}, {"LSB", "40702810255000067890"}}});
    test::OrderLine kopeckMore;
    kopeckMore.ndoc = "00001";
    kopeckMore.sumd = "123456789012345.68";
    test::OrderLine same = kopeckMore;
    same.sumd = "123456789012345.67";
    const QString path = writeFile(m_folder->filePath("import/orders.txt"),
        orderFile({kopeckMore.bytes(), same.bytes(), kopeckMore.bytes()}));
    startProgram();
    m_dialogs->fileNames << path;
    m_dialogs->answers << Answer::Yes;

    clickImport();

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    // The table's order again, and the first line again; not the first line.
    QCOMPARE(m_dialogs->questions(),
        QStringList{importing::OrderFileCommand::RepeatsText
            + "\n№ 1 от 13.06.2024, сумма 123456789012345.67, строка 2"
              "\n№ 1 от 13.06.2024, сумма 123456789012345.68, строка 3\n\n"
            + importing::OrderFileCommand::RepeatsQuestion});
    QCOMPARE(storedAmounts(m_folder->filePath("dbf/ZRN.DBF")),
        QStringList({"123456789012345.67", "123456789012345.68"}));
}

void TestImportCommand::repeatsOfTheTableAsStored_data()
{
    // The table's order as stored, its values in the shapes other writers
    // leave them; the file holds order 1 of 13.06.2024, 1234.50, the usual
    // accounts.
    QTest::addColumn<QString>("ndoc");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("lsa");
    QTest::addColumn<QString>("lsb");
    QTest::addColumn<bool>("repeat");
    const QDate day(2024, 6, 13);
    const QString payer = "40702810938000012345", payee = "40702810255000067890";
    QTest::newRow("the same") << "1" << day << payer << payee << true;
    QTest::newRow("number right-aligned") << "    1" << day << payer << payee << true;
    // Blanks of other kinds round a value, as other writers leave them.
    QTest::newRow("number after a no-break space") << "\u00a01" << day << payer << payee << true;
    QTest::newRow("number after a tab") << "\t1" << day << payer << payee << true;
    QTest::newRow("number before a no-break space") << "1\u00a0" << day << payer << payee << true;
    // A soft hyphen is no blank: it stays part of the number, which then differs from 1.
    QTest::newRow("number after a soft hyphen") << "\u00ad1" << day << payer << payee << false;
    // Guards against comparing only the beginning of the number.
    QTest::newRow("another number") << "11" << day << payer << payee << false;
    QTest::newRow("a day later") << "1" << day.addDays(1) << payer << payee << false;
    // An order without a date matches no dated one, even when everything else agrees.
    QTest::newRow("no date") << "1" << QDate() << payer << payee << false;
    QTest::newRow("payer's account differs") << "1" << day << "40702810938000012346" << payee << false;
    QTest::newRow("payee's account differs") << "1" << day << payer << "40702810255000067891" << false;
    // Both accounts occur in both orders, but payer and payee are compared each in its own place.
    QTest::newRow("accounts swapped") << "1" << day << payee << payer << false;
}

void TestImportCommand::repeatsOfTheTableAsStored()
{
    QFETCH(QString, ndoc);
    QFETCH(QDate, date);
    QFETCH(QString, lsa);
    QFETCH(QString, lsb);
    QFETCH(bool, repeat);
    writeDocuments({{{"N_REC", 1.0}, {"NDOC", ndoc}, {"DATE_DOC", date.isValid() ? QVariant(date) : QVariant()},
        {"SUMD", 1234.5}, {"LSA", lsa}, {"LSB", lsb}}});
    const QString path = writeFile(m_folder->filePath("import/orders.txt"), orderFile({orderLine("00001")}));
    startProgram();
    m_dialogs->fileNames << path;
    // Queued for every row; where no repeat is found, no question comes up and the answer stays
    // unused.
    m_dialogs->answers << Answer::Yes;

    clickImport();

    QVERIFY2(m_dialogs->errors().isEmpty(), qPrintable(m_dialogs->errors().join('\n')));
    // The stored number may carry blanks around it, yet the question shows it as plain 1.
    const QStringList asked = repeat
        ? QStringList{importing::OrderFileCommand::RepeatsText
            + "\n№ 1 от 13.06.2024, сумма 1234.50, строка 1\n\n"
            + importing::OrderFileCommand::RepeatsQuestion}
        : QStringList();
    QCOMPARE(m_dialogs->questions(), asked);
    // The file has a single order. Yes skips it as a repeat and the table keeps its one record;
    // otherwise it is added as the second.
    QCOMPARE(tableRecords().size(), repeat ? 1 : 2);
}

// Supplies main with a QApplication and runs the slots. The .moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestImportCommand)
#include "tst_importcommand.moc"
