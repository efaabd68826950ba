// The print command on a real working folder, with the real main window on
// the offscreen platform and the desktop's opener replaced by a recorder. The
// merged files are read back by unrtf, which we did not write.

#include "windowsfacts.h"
#include "documents.h"
#include "controls.h"
#include "processes.h"
#include "smalldisk.h"
#include "unrtf.h"
#include "workfolder.h"

#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/rtf/rtfengine.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/filenameedit.h"
#include "printing/print.h"
#include "start/program.h"
#include "store/zrn_dm.h"

#include <QDir>
#include <cctype>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace zrn;

namespace {

// The caption of the boxes that warn without being errors; Dialogs::messages() picks them out by
// it.
const QString kWarning = QStringLiteral("Предупреждение");

using test::Doc;
using test::fileBytes;
using test::tableRecords;
using test::writeDocuments;

// A failed check leaves this function only, so the calling test goes on and fails later for want
// of the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A template of the test's own: every variable and a few fields, one line.
const QByteArray ownTemplate = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 "
                               "E=[[=Evop]]|S=[[=Esum]]|W=[[=Ssum]]|N=[[NDOC]]|A=[[SUMD]]"
                               "|V=[[VOP]]|P=[[NAZN]]|D=[[DATE_DOC]]|K=[[NDS]]\\par}";

// The print table as dbfread sees it: one JSON object per live record.
QJsonArray printTableRecords()
{
    // Turns each value into text with str(), so a date reads "2024-03-07" and the number 1 reads
    // "1", while an empty field becomes a JSON null. Tests compare with these forms and not with
    // typed values.
    const test::Run r = test::python(
        "import sys, json, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp1251', load=True)\n"
        "print(json.dumps([{k: (None if v is None else str(v)) for k, v in r.items()}"
        " for r in t.records]))\n",
        { QStringLiteral("dbf/zrn_tmp.DBF") });
    // The reason goes to the test log and the result is then an empty array. Callers that count
    // the records, or compare the fields of the first one, fail on that.
    if (r.exitCode != 0)
        qWarning("dbfread: %s", r.err.constData());
    return QJsonDocument::fromJson(r.out).array();
}

// Stands in for the desktop's opener and appends each path to a list it does not own. The list has
// to outlive the program that holds this object.
class RecordingOpener : public rtf::Opener
{
public:
    explicit RecordingOpener(QStringList *opened)
        : m_opened(opened)
    {
    }
    void open(const QString &filePath) override { m_opened->append(filePath); }

private:
    QStringList *m_opened;
};

// The scripted dialogs, also keeping the icon of each box.
class Dialogs : public test::ScriptedDialogs
{
public:
    // One icon for each message box, in the order shown. Boxes of other kinds leave no entry here.
    QList<Icon> icons;
    void message(QWidget *parent, const QString &caption, const QString &text, Icon icon) override
    {
        icons << icon;
        ScriptedDialogs::message(parent, caption, text, icon);
    }
    // Picks the texts of the message boxes with this caption out of everything asked, in order. A
    // test can so demand the exact list of warnings, an empty one included.
    QStringList messages(const QString &caption) const
    {
        QStringList r;
        for (const Asked &a : asked) {
            if (a.kind == QLatin1String("message") && a.caption == caption)
                r << a.text;
        }
        return r;
    }
};

} // namespace

// Drives the program from a document table to a merged RTF file. init() gives each test its own
// folder and scripted dialogs, the test writes its documents and starts the program on them, and
// then prints through the command or the toolbar. The result is read from three sides: the paths
// the opener recorded, the files in the output folder, and the print table left in dbf. File names
// carry the minute of printing, so tests that expect a name repeat the print when the minute
// changes under them.
class TestPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void timeStampAndFileName_data();
    void timeStampAndFileName();
    void standardTemplateHoldsTheOrder();
    void standardTemplatePrintsTheTaxBoxes();
    void standardTemplatePrintsWholeNames();
    void variables_data();
    void variables();
    void outputName_data();
    void outputName();
    void twoPrintsInOneMinuteWriteTwoFiles();
    void linkAtTheOutputName();
    void fullDiskOpensNoHalfOrder();
    void missingTemplate_data();
    void missingTemplate();
    void purposeIsMergedAsPlainText();
    void markedRowsPrintOnlyTheCurrentRow();
    void documentsThatCannotBePrinted_data();
    void documentsThatCannotBePrinted();
    void templateBoxStoresThePath();
    void orderWithoutTemplatePrintsTheStandardOne();
    void chosenTemplateStaysTheOrders();
    void templateDialogKeepsTheStartFolder();

private:
    void startProgram();
    // Good only after startProgram(); before that there is no program to ask.
    editing::TMainForm *main() const { return m_program->MainForm.get(); }
    dataset::ListQuery *list() const { return m_program->DM1->TAll; }
    // Prints the current document within one minute of the clock and gives
    // the minute's time stamp (tried again when the minute turned meanwhile).
    QString print(int times = 1);
    // Hidden files count too, so a leftover with a leading dot cannot go unnoticed.
    QStringList outputFiles() const;
    // The text of an RTF file as unrtf reads it.
    QString textOf(const QString &path);

    std::unique_ptr<test::WorkFolder> m_folder;
    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<start::Program> m_program;
    // Lives as long as the test object, since the recorder keeps a pointer to it. It therefore
    // carries over from test to test unless init() clears it.
    QStringList m_opened;
};

void TestPrint::initTestCase()
{
    // Expected texts such as 18,5 and 07.03.2024 depend on these formats, so they are set before
    // any test runs.
    text::setFormats(text::russianFormats());
    // A failure in initTestCase() keeps Qt Test from running the other tests, so a missing unrtf
    // shows as one clear message and not as many wrong texts.
    QVERIFY2(test::unrtfAvailable(), "unrtf (Debian package unrtf) is needed to read RTF back");
}

void TestPrint::init()
{
    // Qt Test calls init() before each test and before each row of a test with data, so no row
    // sees files or dialogs of the one before.
    m_folder = std::make_unique<test::WorkFolder>();
    QVERIFY(m_folder->isValid());
    m_dialogs = std::make_unique<Dialogs>();
    m_opened.clear();
    writeFile(m_folder->filePath("template/own.rtf"), ownTemplate);
}

void TestPrint::cleanup()
{
    // The program goes first, while the dialogs and the folder it worked with are still there.
    m_program.reset();
    m_dialogs.reset();
    m_folder.reset();
}

void TestPrint::startProgram()
{
    m_program = std::make_unique<start::Program>();
    QVERIFY(m_program->start(nullptr));
    // Has to follow start() and come before the first print, or the print would go to the real
    // opener. The program takes over the recorder, but the list stays here.
    m_program->DM1->RTFzr1->setOpener(std::make_unique<RecordingOpener>(&m_opened));
    main()->show();
    QVERIFY(QTest::qWaitForWindowExposed(main()));
    main()->activateWindow();
    // The tests move the keyboard focus and type, which needs an active window. Being shown is not
    // enough for that.
    QVERIFY(QTest::qWaitForWindowActive(main()));
}

// Reads the stamp before and after printing. Equal stamps mean the whole print fell within one
// minute, so the name of the file is known: with 0905 before and 0906 after, it could carry
// either. Gives an empty string after three spoiled tries, and callers check for that.
QString TestPrint::print(int times)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString before = main()->PrintTimeStamp();
        for (int i = 0; i < times; ++i)
            main()->command(&editing::TMainForm::BCprint);
        if (main()->PrintTimeStamp() == before)
            return before;
        // The minute turned: start again from a clean output folder.
        for (const QString &f : outputFiles())
            QFile::remove(m_folder->filePath("rtf/" + f));
        // Left in place, the paths and questions of the spoiled try would be counted with those of
        // the next, and tests expect exactly one opened file.
        m_opened.clear();
        m_dialogs->asked.clear();
    }
    return QString();
}

QStringList TestPrint::outputFiles() const
{
    // The names come sorted, QDir's default, so tests may compare the list as a whole.
    return QDir(m_folder->filePath("rtf")).entryList(QDir::Files | QDir::Hidden);
}

QString TestPrint::textOf(const QString &path)
{
    return test::unrtfText(path).trimmed();
}

// ---------------------------------------------------------------- names

void TestPrint::timeStampAndFileName_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("ndoc");
    QTest::addColumn<QString>("name");
    // The 59 seconds are there to show that the stamp drops them and does not round up: the name
    // ends in 0905 and not 0906.
    const QDateTime march7(QDate(2024, 3, 7), QTime(9, 5, 59));
    QTest::newRow("document 123") << march7 << "123"
                                  << "0123_2024_03_07_0905.rtf";
    // The leading 0 belongs to every name, so an order without a number still gets one that does
    // not begin with the underscore.
    QTest::newRow("no number") << march7 << ""
                               << "0_2024_03_07_0905.rtf";
    QTest::newRow("evening, last minute of the year")
        << QDateTime(QDate(2023, 12, 31), QTime(23, 59)) << "7"
        << "07_2023_12_31_2359.rtf";
    QTest::newRow("Cyrillic and blanks stay") << march7 << "Аб 1"
                                              << "0Аб 1_2024_03_07_0905.rtf";
    // Each of the two dots and the slash becomes an underscore, which leaves "0___x" and no way
    // out of the folder.
    QTest::newRow("parent folder") << march7 << "../x"
                                   << "0___x_2024_03_07_0905.rtf";
    QTest::newRow("slash") << march7 << "a/b"
                           << "0a_b_2024_03_07_0905.rtf";
    QTest::newRow("backslash") << march7 << "a\\b"
                               << "0a_b_2024_03_07_0905.rtf";
    // Seven refused characters give seven underscores, and the one before the date makes eight.
    QTest::newRow("what Windows refuses") << march7 << "<:*?\"|>"
                                          << "0________2024_03_07_0905.rtf";
    // The last two characters are added one by one: U+202E, which turns the direction of the text
    // behind it, and the null character, which would end a plain literal. Each becomes an
    // underscore like the tab and the line break.
    QTest::newRow("control and format characters")
        << march7 << QString("a\tb\nc") + QChar(0x202E) + QChar(0)
        << "0a_b_c___2024_03_07_0905.rtf";
}

void TestPrint::timeStampAndFileName()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, ndoc);
    QFETCH(QString, name);
    // Needs no running program: both functions work from their arguments alone, so the moment can
    // be chosen freely.
    QCOMPARE(printing::printFileName(ndoc, printing::printTimeStamp(at)), name);
}

// ---------------------------------------------------------------- printing

void TestPrint::standardTemplateHoldsTheOrder()
{
    writeDocuments({ { { "NDOC", "123" }, { "N_REC", 1.0 }, { "DATE_DOC", QDate(2024, 3, 7) },
        { "SUMD", 1500.0 }, { "VOP", "01" }, { "OCH", "5" }, { "BICA", "044525225" },
        { "LSA", "40702810900000000001" }, { "KSA", "30101810400000000225" },
        { "INNA", "7701234567" }, { "NAME_CA", "ООО \"Ромашка\"" }, { "NAME_BA", "ПАО Сбербанк" },
        { "CITYA", "Москва" }, { "BICB", "046577674" }, { "LSB", "40702810100000000002" },
        { "NAME_CB", "АО Лютик" }, { "NAZN", "Оплата по счёту № 15 от 01.03.2024" },
        { "PRINT_SHAB", "template\\zrn_zr1.rtf" } } });
    startProgram();
    // The box shows the path as it is stored, backslash included, on any platform.
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName(), QStringLiteral("template\\zrn_zr1.rtf"));

    const QString stamp = print();
    QVERIFY(!stamp.isEmpty());
    QCOMPARE(m_dialogs->asked.size(), 0);
    const QString output = QDir(main()->StartDir).filePath("rtf/0123_" + stamp + ".rtf");
    // One comparison covers both the count and the path: a second opening would fail it as well as
    // a wrong name.
    QCOMPARE(m_opened, QStringList(output));
    QCOMPARE(outputFiles(), QStringList("0123_" + stamp + ".rtf"));

    // unrtf writes a tab after the first word of some of this template's
    // paragraphs (its fixed text "М.П." included); it is no part of the text.
    const QString text = textOf(output).remove(QRegularExpression(QStringLiteral("\t(?=[ .])")));
    // The amount is sought twice, as 1500-00 and in words, because the form takes them from two
    // different variables.
    for (const char *value :
        { "ПЛАТЕЖНОЕ ПОРУЧЕНИЕ", "123", "07.03.2024", "1500-00",
            "Одна тысяча пятьсот рублей 00 копеек", "Платёжное поручение", "044525225", "40702810900000000001",
            "30101810400000000225", "7701234567", "ООО \"Ромашка\"", "ПАО Сбербанк", "Москва",
            "046577674", "40702810100000000002", "АО Лютик", "Оплата по счёту № 15 от 01.03.2024" })
        QVERIFY2(text.contains(QString::fromUtf8(value)), value);

    // The print table holds the printed document alone, without its amount.
    const QJsonArray records = printTableRecords();
    // Counted before the fields are read, so a table with older rows left in it fails here.
    QCOMPARE(records.size(), 1);
    const QJsonObject r = records.at(0).toObject();
    QCOMPARE(r.value("NDOC").toString(), QStringLiteral("123"));
    QCOMPARE(r.value("NAME_CA").toString(), QStringLiteral("ООО \"Ромашка\""));
    QCOMPARE(r.value("DATE_DOC").toString(), QStringLiteral("2024-03-07"));
    QCOMPARE(r.value("N_REC").toString(), QStringLiteral("1"));
    QVERIFY(r.value("SUMD").isNull());
}

// The form's widths: a number of six characters, names of 160 (a treasury
// payee's), each printed whole and kept whole in the print table.
void TestPrint::standardTemplatePrintsWholeNames()
{
    // Four repeats make more than 160 characters, 51 and 48 at a time, and the cut brings both
    // names to the full width. The payer's then ends in the middle of a word, at "Обществ", so a
    // single lost character would show.
    const QString payer = QStringLiteral("Общество с ограниченной ответственностью «Ромашка» ")
                              .repeated(4)
                              .left(160);
    const QString payee = QStringLiteral("УФК ПО Г. МОСКВЕ (ИФНС РОССИИ № 1 ПО Г. МОСКВЕ) ")
                              .repeated(4)
                              .left(160);
    writeDocuments({ { { "NDOC", "603168" }, { "N_REC", 1.0 }, { "DATE_DOC", QDate(2024, 3, 7) },
        { "SUMD", 10.0 }, { "VOP", "01" }, { "OCH", "5" }, { "NAME_CA", payer }, { "NAME_CB", payee },
        { "PRINT_SHAB", "template\\zrn_zr1.rtf" } } });
    startProgram();
    const QString stamp = print();
    QVERIFY(!stamp.isEmpty());
    // value(0) gives an empty entry when nothing was asked, so building the message does no harm
    // in the good case.
    QVERIFY2(m_dialogs->asked.isEmpty(), qPrintable(m_dialogs->asked.value(0).text));
    const QString output = QDir(main()->StartDir).filePath("rtf/0603168_" + stamp + ".rtf");
    QCOMPARE(m_opened, QStringList(output));
    // unrtf breaks long cells into lines: the words are compared.
    const QString text = textOf(output).simplified();
    // Both sides have their runs of blanks and line breaks reduced to single blanks, so only the
    // words and their order count.
    for (const QString &name : { payer, payee })
        QVERIFY2(text.contains(name.simplified()), qPrintable(name));
    QVERIFY(text.contains(QStringLiteral("603168")));
    const QJsonObject r = printTableRecords().at(0).toObject();
    QCOMPARE(r.value("NDOC").toString(), QStringLiteral("603168"));
    QCOMPARE(r.value("NAME_CA").toString(), payer.trimmed());
    QCOMPARE(r.value("NAME_CB").toString(), payee.trimmed());
}

// A payment to the treasury with every tax box filled, printed from the
// toolbar: each value in its box of the form, and in the print table.
void TestPrint::standardTemplatePrintsTheTaxBoxes()
{
    // Every value that is checked later differs from the others around it, so a value printed in
    // its neighbour's box breaks the pattern of its row.
    writeDocuments({ { { "NDOC", "7" }, { "N_REC", 1.0 }, { "DATE_DOC", QDate(2024, 4, 25) },
        { "SUMD", 12500.0 }, { "VOP", "01" }, { "OCH", "5" }, { "BICA", "044525225" },
        { "KSA", "30101810400000000225" }, { "LSA", "40702810938000012349" },
        { "INNA", "7707083893" }, { "KPPA", "773601001" }, { "NAME_CA", "ООО \"Ромашка\"" },
        { "BICB", "017003983" }, { "KSB", "40102810445370000059" },
        { "LSB", "03100643000000018500" }, { "INNB", "7727406020" }, { "KPPB", "770801001" },
        { "NAME_CB", "Казначейство России (ФНС России)" }, { "STATUS", "01" },
        { "KBK", "18201061201010000510" }, { "OKTMO", "45382000" }, { "OSN", "ТП" },
        { "NPERIOD", "МС.03.2024" }, { "NNUMDOC", "0" }, { "NDATEDOC", "25.04.2024" },
        { "UIN", "18209965244389543210" }, { "NAZN", "Единый налоговый платёж" },
        { "PRINT_SHAB", "template\\zrn_zr1.rtf" } } });
    startProgram();
    // Does by hand what print() does, because here the toolbar button itself is to be clicked. If
    // all three tries are spoiled the stamp stays empty, and the comparison of the opened path
    // fails.
    QString stamp;
    for (int attempt = 0; attempt < 3 && stamp.isEmpty(); ++attempt) {
        const QString before = main()->PrintTimeStamp();
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
        if (main()->PrintTimeStamp() == before)
            stamp = before;
        else
            m_opened.clear();
    }
    QCOMPARE(m_dialogs->asked.size(), 0);
    const QString output = QDir(main()->StartDir).filePath("rtf/07_" + stamp + ".rtf");
    QCOMPARE(m_opened, QStringList(output));

    // unrtf gives a row of the form a line, its cells mostly parted by tabs;
    // the tabs it writes after the first word of some cells are no text.
    const QString text = textOf(output).remove(QRegularExpression(QStringLiteral("\t(?=[ .])")));
    // One pattern for each row of the form. A "\t?" stands where unrtf may or may not write a tab
    // between two cells, and "\t+" lets empty cells lie between the title and the status.
    const char *rows[] = {
        // The status (101) in the last box of the title's row.
        "^ПЛАТЕЖНОЕ ПОРУЧЕНИЕ № 7\t25\.04\.2024\t+01$",
        "^ИНН 7707083893\t?КПП 773601001\t",
        "^ИНН 7727406020\t?КПП 770801001\t",
        // The payment code beside "Код", the reserved box empty.
        "\tКод\t18209965244389543210\tРез\. поле\t?$",
        // 104 to 109 under the payee; box 110 stays empty.
        "^\t?18201061201010000510\t?45382000\t?ТП\t?МС\.03\.2024\t?0\t?25\.04\.2024\t?$",
    };
    for (const char *row : rows) {
        // The multiline option makes ^ and $ match at each line of the text. Without it a row
        // could be found only at the very start or end of the document.
        const QRegularExpression re(QString::fromUtf8(row), QRegularExpression::MultilineOption);
        QVERIFY2(re.match(text).hasMatch(), row);
    }

    // The УИН at the size of the other values, in a box wide enough for it.
    const QByteArray rtf = test::fileBytes(output);
    // Finds the value in the raw RTF and gives the last \fs word before it, digits included, for
    // example \fs20. The result is empty when the value or a size before it is missing.
    auto sizeOf = [&rtf](const QByteArray &value) {
        const qsizetype at = rtf.indexOf(value);
        // A value that was not found must not reach lastIndexOf(): a position of -1 there means
        // the end of the data, and some unrelated size would come back.
        const qsizetype fs = at < 0 ? -1 : rtf.lastIndexOf("\\fs", at);
        qsizetype end = fs + 3;
        while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf.at(end))))
            ++end;
        return fs < 0 ? QByteArray() : rtf.mid(fs, end - fs);
    };
    // RTF counts type sizes in half points, so \fs20 is 10 points. This line also guards the next
    // one, which two empty results would pass.
    QCOMPARE(sizeOf("18209965244389543210"), QByteArray("\\fs20"));
    QCOMPARE(sizeOf("18209965244389543210"), sizeOf("03100643000000018500"));

    const QJsonObject r = printTableRecords().at(0).toObject();
    QCOMPARE(r.value("KPPA").toString(), QStringLiteral("773601001"));
    QCOMPARE(r.value("UIN").toString(), QStringLiteral("18209965244389543210"));
    QCOMPARE(r.value("NPERIOD").toString(), QStringLiteral("МС.03.2024"));
}

void TestPrint::variables_data()
{
    QTest::addColumn<QVariant>("amount");
    QTest::addColumn<QString>("vop");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("line");
    // The line follows the test's own template from E to K. A, the amount field, stays empty in
    // every row because the print table holds no amount, while S and W still show it from the
    // variables.
    QTest::newRow("1500, kind 1")
        << QVariant(1500.0) << "1"
        << ""
        << "E=Платёжное поручение|S=1500-00|W=Одна тысяча пятьсот рублей 00 копеек|N=7|A=|V=1"
           "|P=|D=07.03.2024|K=18,5";
    // The kind is matched as a number, so 01 names the same document as 1, yet V prints it as it
    // was entered.
    QTest::newRow("0.05, kind 01 is kind 1") << QVariant(0.05) << "01"
                                             << ""
                                             << "E=Платёжное поручение|S=0-05|W=Ноль рублей 05 "
                                                "копеек|N=7|A=|V=01|P=|D=07.03.2024|K=18,5";
    // One more than the largest signed 32-bit number, plus 50 kopecks. An amount forced through an
    // int on the way would show here in S or in W.
    QTest::newRow("kind 16")
        << QVariant(2147483648.5) << "16"
        << ""
        << "E=Платёжный ордер|S=2147483648-50|W=Два миллиарда сто сорок семь миллионов "
           "четыреста восемьдесят три тысячи шестьсот сорок восемь рублей 50 копеек|N=7|A=|V=16"
           "|P=|D=07.03.2024|K=18,5";
    // The warning does not stop the print: the name of the kind stays empty and V still shows 77.
    QTest::newRow("unknown kind printed after its warning")
        << QVariant(1.0) << "77"
        << "Операция 77 не описана"
        << "E=|S=1-00|W=Один рубль 00 копеек|N=7|A=|V=77|P=|D=07.03.2024|K=18,5";
    // No kind chosen: the kind's box stays empty, without a question.
    QTest::newRow("no kind")
        << QVariant(1.0) << ""
        << ""
        << "E=|S=1-00|W=Один рубль 00 копеек|N=7|A=|V=|P=|D=07.03.2024|K=18,5";
    // Blanks count as no kind at all. They bring no warning, and V comes out empty.
    QTest::newRow("kind of blanks")
        << QVariant(1.0) << "  "
        << ""
        << "E=|S=1-00|W=Один рубль 00 копеек|N=7|A=|V=|P=|D=07.03.2024|K=18,5";
    QTest::newRow("kind that is no number")
        << QVariant(1.0) << "ab"
        << "Операция ab не описана"
        << "E=|S=1-00|W=Один рубль 00 копеек|N=7|A=|V=ab|P=|D=07.03.2024|K=18,5";
}

void TestPrint::variables()
{
    QFETCH(QVariant, amount);
    QFETCH(QString, vop);
    QFETCH(QString, warning);
    QFETCH(QString, line);
    writeDocuments({ { { "NDOC", "7" }, { "N_REC", 1.0 }, { "SUMD", amount }, { "VOP", vop },
        { "DATE_DOC", QDate(2024, 3, 7) }, { "NDS", 18.5 },
        { "PRINT_SHAB", "template/own.rtf" } } });
    startProgram();

    const QString stamp = print();
    QVERIFY(!stamp.isEmpty());
    // The whole list is compared, so a warning shown twice fails, and so does one shown where the
    // row expects none.
    QCOMPARE(
        m_dialogs->messages(kWarning), warning.isEmpty() ? QStringList() : QStringList(warning));
    if (!warning.isEmpty())
        QCOMPARE(m_dialogs->icons, QList<ui::Dialogs::Icon>({ ui::Dialogs::Icon::Question }));
    // Errors are kept apart from warnings: a print that merely warned must not have raised any.
    QVERIFY(m_dialogs->errors().isEmpty());
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(textOf(m_opened.first()), line);
}

void TestPrint::outputName_data()
{
    QTest::addColumn<QString>("ndoc");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("no number") << ""
                               << "0_";
    QTest::newRow("number") << "42"
                            << "042_";
    QTest::newRow("parent folder") << "../x"
                                   << "0___x_";
    QTest::newRow("slash") << "a/b"
                           << "0a_b_";
    // Two dots, a backslash and two dots make five underscores; the sixth parts the number from
    // the date.
    QTest::newRow("backslash") << "..\\.."
                               << "0______";
}

void TestPrint::outputName()
{
    QFETCH(QString, ndoc);
    QFETCH(QString, prefix);
    writeDocuments({ { { "NDOC", ndoc }, { "N_REC", 1.0 }, { "SUMD", 5.0 }, { "VOP", "1" },
        { "PRINT_SHAB", "template/own.rtf" } } });
    startProgram();
    // Taken after the start, so that whatever the program creates while starting is in both
    // listings and only the print can make them differ.
    const QStringList before
        = QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const QString stamp = print();
    QVERIFY(!stamp.isEmpty());
    QCOMPARE(m_dialogs->asked.size(), 0);
    const QString name = prefix + stamp + ".rtf";
    QCOMPARE(outputFiles(), QStringList(name));
    QCOMPARE(m_opened, QStringList(QDir(main()->StartDir).filePath("rtf/" + name)));
    // Nothing was written beside the output folder.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // Only the file name is cleaned. The text of the order keeps the number as it was typed,
    // slashes and all.
    QVERIFY(textOf(m_opened.first()).contains("|N=" + ndoc + "|"));
}

// A print is always a new file: a second print of the same number within
// the minute takes a name of its own and the first one stays as it was.
void TestPrint::twoPrintsInOneMinuteWriteTwoFiles()
{
    writeDocuments({ { { "NDOC", "9" }, { "N_REC", 1.0 }, { "SUMD", 10.0 }, { "VOP", "1" },
        { "NAZN", "первый" }, { "PRINT_SHAB", "template/own.rtf" } } });
    startProgram();

    // An order and its copy, with another purpose, printed within a minute;
    // a try that the minute's turn spoiled starts again from the order
    // itself, not from the copy it made.
    QString stamp;
    // Has a loop of its own because several clicks and some typing must all fall within the same
    // minute, not just one command.
    for (int attempt = 0; attempt < 3 && stamp.isEmpty(); ++attempt) {
        // The key is the record number and not the document number, which is 9 here.
        QVERIFY(list()->gotoKey(u"1"));
        for (const QString &f : outputFiles())
            QFile::remove(m_folder->filePath("rtf/" + f));
        m_opened.clear();
        m_dialogs->asked.clear();
        const QString before = main()->PrintTimeStamp();
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
        // Makes the copy and leaves it as the current order, so the typing below changes the copy
        // alone.
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton2"), Qt::LeftButton);
        test::control<ui::DBMemo>(main(), "DBEnazn1")->setFocus();
        // Selecting everything lets the typed word replace the copied purpose instead of adding to
        // it.
        test::control<ui::DBMemo>(main(), "DBEnazn1")->selectAll();
        test::typeText(test::control<ui::DBMemo>(main(), "DBEnazn1"), QStringLiteral("второй"));
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
        // Prints the copy a second time without a change. That makes three prints of number 9 and
        // must give a third name.
        QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
        if (main()->PrintTimeStamp() == before)
            stamp = before;
    }
    QVERIFY(!stamp.isEmpty());
    const QDir rtf(QDir(main()->StartDir).filePath("rtf"));
    const QStringList names
        = { "09_" + stamp + ".rtf", "09_" + stamp + "_2.rtf", "09_" + stamp + "_3.rtf" };
    // The suffix counts up from _2, and the files were opened in the order they were printed.
    QCOMPARE(m_opened,
        QStringList({ rtf.filePath(names[0]), rtf.filePath(names[1]), rtf.filePath(names[2]) }));
    // The sorted listing agrees with this order because the dot of ".rtf" sorts before the
    // underscore of "_2".
    QCOMPARE(outputFiles(), names);
    // The first print is still there as it was written.
    const QString first = textOf(rtf.filePath(names[0])), second = textOf(rtf.filePath(names[1]));
    QVERIFY2(first.contains("|P=первый|"), qPrintable(first));
    QVERIFY2(second.contains("|P=второй|"), qPrintable(second));
    QVERIFY(m_dialogs->errors().isEmpty());
}

// A link planted at the output name is never written through.
void TestPrint::linkAtTheOutputName()
{
    writeDocuments({ { { "NDOC", "9" }, { "N_REC", 1.0 }, { "SUMD", 10.0 }, { "VOP", "1" },
        { "PRINT_SHAB", "template/own.rtf" } } });
    // Lies outside the output folder, so the only way to it from there is the link.
    const QString victim = m_folder->filePath("victim.txt");
    writeFile(victim, "precious");
    startProgram();
    QString stamp;
    for (int attempt = 0; attempt < 3 && stamp.isEmpty(); ++attempt) {
        // Takes away the link of a spoiled try together with its output. Removing a link leaves
        // the file it points to, so the victim stays.
        for (const QString &f : outputFiles())
            QFile::remove(m_folder->filePath("rtf/" + f));
        m_opened.clear();
        const QString now = main()->PrintTimeStamp();
        ZRN_NEEDS_FILE_LINKS();
        // The link has to bear the exact name the print is about to choose, which is why the stamp
        // is read just before it.
        QVERIFY(QFile::link(victim, m_folder->filePath("rtf/09_" + now + ".rtf")));
        main()->command(&editing::TMainForm::BCprint);
        if (main()->PrintTimeStamp() == now)
            stamp = now;
    }
    QVERIFY(!stamp.isEmpty());
    QCOMPARE(fileBytes(victim), QByteArray("precious"));
    // The link is still a link: the print neither wrote through it nor put its own file in its
    // place.
    QVERIFY(QFileInfo(m_folder->filePath("rtf/09_" + stamp + ".rtf")).isSymLink());
    for (const QString &opened : m_opened)
        QVERIFY(!QFileInfo(opened).isSymLink());
}

// The folder of printed orders on a full disk: no half order is opened.
void TestPrint::fullDiskOpensNoHalfOrder()
{
    // The small disk is laid over the output folder alone, so the tables and templates keep their
    // room. As a local it is gone before cleanup() removes the folder beneath it.
    test::SmallDisk disk(m_folder->filePath("rtf"));
    // Mounting needs rights that a test run may lack, so the test is skipped then and does not
    // fail.
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    QVERIFY(disk.fill());
    writeDocuments({ { { "NDOC", "9" }, { "N_REC", 1.0 }, { "SUMD", 10.0 }, { "VOP", "1" },
        { "PRINT_SHAB", "template/own.rtf" } } });
    startProgram();
    const QString stamp = print();
    QVERIFY(!stamp.isEmpty());
    QVERIFY(m_opened.isEmpty());
    // Only the file that fills the disk is left. A partly written order would be listed here too,
    // under a temporary or hidden name as well.
    QCOMPARE(outputFiles(), QStringList(".filler"));
    QCOMPARE(m_dialogs->errors().size(), 1);
    // The message must end in the system's own words for a full disk, so the clerk learns the
    // cause and not just that the print failed.
    QVERIFY2(m_dialogs->errors().at(0).endsWith(": " + zrn::test::diskFullText() + "."),
        qPrintable(m_dialogs->errors().at(0)));
}

void TestPrint::missingTemplate_data()
{
    QTest::addColumn<QString>("path");
    // An order without a path falls back on the standard template, so this row fails only because
    // the test removes that template first.
    QTest::newRow("no path, no standard template") << "";
    QTest::newRow("no such file") << "template\\none.rtf";
    // The path exists but is no file, so a check for mere existence would let it through.
    QTest::newRow("a folder") << "template";
}

void TestPrint::missingTemplate()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QVERIFY(QFile::remove(m_folder->filePath("template/zrn_zr1.rtf")));
    writeDocuments({ { { "NDOC", "3" }, { "N_REC", 1.0 }, { "SUMD", 10.0 }, { "VOP", "1" },
        { "PRINT_SHAB", path } } });
    startProgram();
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName(), path);

    // Calls the command directly: nothing is written, so there is no file name that depends on the
    // minute.
    main()->command(&editing::TMainForm::BCprint);
    // The path stands in the message as it was stored. With no path at all, two blanks meet where
    // it would be.
    QCOMPARE(m_dialogs->messages(kWarning), QStringList("Файл шаблона " + path + " не существует"));
    QCOMPARE(m_dialogs->icons, QList<ui::Dialogs::Icon>({ ui::Dialogs::Icon::Question }));
    QVERIFY(m_dialogs->errors().isEmpty());
    QVERIFY(m_opened.isEmpty());
    // The template is checked before the output is created, so no empty file is left behind.
    QVERIFY(outputFiles().isEmpty());
    // The print table was refilled before the print stopped.
    const QJsonArray records = printTableRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).toObject().value("NDOC").toString(), QStringLiteral("3"));
    QVERIFY(records.at(0).toObject().value("SUMD").isNull());
}

void TestPrint::purposeIsMergedAsPlainText()
{
    // Holds what would be RTF markup: a field group, a paragraph mark and braces that do not
    // balance. Copied in raw, it would add a hyperlink or end the template's group too early.
    const QString purpose = QStringLiteral("a}b\\c{\\field{\\*\\fldinst HYPERLINK x}}\\par d{");
    writeDocuments({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 1.0 }, { "VOP", "1" },
        { "NAZN", purpose }, { "PRINT_SHAB", "template/own.rtf" } } });
    startProgram();

    QVERIFY(!print().isEmpty());
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(textOf(m_opened.first()).contains("|P=" + purpose + "|"));
    const QByteArray bytes = fileBytes(m_opened.first());
    // An escaped brace is followed by an escaped backslash, as in \{\\field, so the bytes of a
    // real field group, {\field, must not occur anywhere.
    QVERIFY(!bytes.contains("{\\field"));
    // The doubled backslash must be in the file: \\par is the text "\par", while a single one
    // would start a new paragraph.
    QVERIFY(bytes.contains("\\\\par d"));
}

void TestPrint::markedRowsPrintOnlyTheCurrentRow()
{
    QList<Doc> docs;
    // Number, record and amount agree in each order, so any of them tells which one was printed.
    for (int i = 1; i <= 4; ++i)
        docs << Doc { { "NDOC", QString::number(i) }, { "N_REC", double(i) }, { "SUMD", double(i) },
            { "VOP", "1" }, { "PRINT_SHAB", "template/own.rtf" } };
    writeDocuments(docs);
    startProgram();

    main()->N5Click();
    ui::DBGrid *grid = test::control<ui::DBGrid>(main(), "DBGList1");
    // Rows count from 0, so orders 1, 3 and 4 are marked and order 2 is not. Holding Ctrl adds
    // each row to those already marked.
    for (int row : { 0, 2, 3 }) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
    QCOMPARE(grid->markedRows(), QList<int>({ 0, 2, 3 }));
    // Makes the one unmarked order current. Had the print followed the marks, there would be three
    // files and none named 02.
    QVERIFY(list()->gotoKey(u"2"));

    const QString stamp = print();
    QVERIFY(!stamp.isEmpty());
    QCOMPARE(outputFiles(), QStringList("02_" + stamp + ".rtf"));
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(textOf(m_opened.first()).contains("|S=2-00|"));
    const QJsonArray records = printTableRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).toObject().value("NDOC").toString(), QStringLiteral("2"));
    // Printing leaves the list on the order it was on.
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("2"));
}

void TestPrint::documentsThatCannotBePrinted_data()
{
    QTest::addColumn<QVariant>("amount");
    QTest::addColumn<QString>("vop");
    QTest::addColumn<QString>("error");
    // Named as the clerk knows the box, in Russian.
    QTest::newRow("no amount") << QVariant() << "1"
                               << "Сумма: «» не является числом";
    // Both boxes are empty here, but only the amount is complained about, as the test allows for a
    // single error.
    QTest::newRow("no amount, no kind") << QVariant() << ""
                                        << "Сумма: «» не является числом";
    QTest::newRow("negative amount") << QVariant(-5.0) << "1"
                                     << "отрицательной";
}

void TestPrint::documentsThatCannotBePrinted()
{
    QFETCH(QVariant, amount);
    QFETCH(QString, vop);
    QFETCH(QString, error);
    // Starts without an amount, and one is added only when the row has it. An empty amount is thus
    // a field left out of the document and not a zero.
    Doc doc { { "NDOC", "4" }, { "N_REC", 1.0 }, { "VOP", vop },
        { "PRINT_SHAB", "template/own.rtf" } };
    if (amount.isValid())
        doc["SUMD"] = amount;
    writeDocuments({ doc });
    startProgram();

    main()->command(&editing::TMainForm::BCprint);
    // Exactly one error: the print stops at the first thing wrong.
    QCOMPARE(m_dialogs->errors().size(), 1);
    QVERIFY2(m_dialogs->errors().first().contains(error), qPrintable(m_dialogs->errors().first()));
    QVERIFY(m_opened.isEmpty());
    QVERIFY(outputFiles().isEmpty());
    // The print table was already filled when the amount was refused, so its row is there although
    // no file is.
    QCOMPARE(printTableRecords().size(), 1);
}

// ---------------------------------------------------------------- template box

void TestPrint::templateBoxStoresThePath()
{
    // The first order has no template and the second has one, so a path stored with the wrong
    // order would show.
    writeDocuments({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 1.0 }, { "VOP", "1" } },
        { { "NDOC", "2" }, { "N_REC", 2.0 }, { "SUMD", 2.0 }, { "VOP", "1" },
            { "PRINT_SHAB", "template\\zrn_zr1.rtf" } } });
    startProgram();
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("1"));
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName(), QString());

    // Typed into the box, stored when the box is left, even from elsewhere.
    QLineEdit *box = test::control<ui::FileNameEdit>(main(), "FETemplate")->edit();
    // The box must have the focus first, or there would be nothing to leave further down and the
    // path would not be stored.
    box->setFocus();
    box->setText(QStringLiteral("template/own.rtf"));
    // The window losing the focus to a message box is no leaving of the box.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(box, &away);
    // Nothing may be stored yet: the order is not being edited and its path is still empty.
    QVERIFY(!list()->isEditing());
    QVERIFY(list()->asText(u"print_shab").isEmpty());
    // Moves the current folder away on purpose. Leaving the box has to bring it back to the start
    // folder, since paths such as template/own.rtf are relative to it.
    QVERIFY(QDir::setCurrent(m_folder->filePath("rtf")));
    test::control<ui::DBEdit>(main(), "DBndoc")->setFocus();
    QCOMPARE(QDir::currentPath(), main()->StartDir);
    QCOMPARE(list()->asText(u"print_shab"), QStringLiteral("template/own.rtf"));
    // The change is already posted, so the order is out of editing, but it waits in memory until
    // the save.
    QVERIFY(!list()->isEditing());
    QVERIFY(list()->hasPendingChanges());
    QVERIFY(main()->FreshOnRecNo);

    // The print takes the box's path.
    QVERIFY(!print().isEmpty());
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(textOf(m_opened.first()).startsWith("E=Платёжное поручение|S=1-00|"));

    // The save writes it to the document table.
    main()->command(&editing::TMainForm::BSaveDbClick);
    // Reads the file itself and not the program's list, so it shows what really reached the disk.
    // The relative path works because the current folder was brought back above.
    dbf::Table t;
    t.open(QStringLiteral("dbf/ZRN.DBF"));
    const dbf::Field &shab = t.field(t.fieldIndex(u"PRINT_SHAB"));
    // Text fields in a DBF have a fixed width and are filled up with blanks, hence trimmed().
    QCOMPARE(dbf::decode(shab, t.readRecord(0)).toString().trimmed(),
        QStringLiteral("template/own.rtf"));
    // The order that was not touched keeps its path, backslash included.
    QCOMPARE(dbf::decode(shab, t.readRecord(1)).toString().trimmed(),
        QStringLiteral("template\\zrn_zr1.rtf"));
}

void TestPrint::orderWithoutTemplatePrintsTheStandardOne()
{
    writeDocuments({ { { "NDOC", "5" }, { "N_REC", 1.0 }, { "SUMD", 1500.0 }, { "VOP", "1" } } });
    startProgram();
    // The box stays empty as well: the standard template is used without being shown as the
    // order's own.
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName(), QString());
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
    // Falling back on the standard template is no reason for a question or a warning.
    QVERIFY(m_dialogs->asked.isEmpty());
    QCOMPARE(m_opened.size(), 1);
    const QString text = textOf(m_opened.first());
    QVERIFY2(text.contains("ПЛАТЕЖНОЕ ПОРУЧЕНИЕ") && text.contains("1500-00"), qPrintable(text));
    // The order itself keeps no path.
    QVERIFY(list()->asText(u"print_shab").isEmpty());
}

void TestPrint::chosenTemplateStaysTheOrders()
{
    writeDocuments({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "SUMD", 1.0 }, { "VOP", "1" } },
        { { "NDOC", "2" }, { "N_REC", 2.0 }, { "SUMD", 2.0 }, { "VOP", "1" } } });
    startProgram();
    // The clerk picks the template with the box's button.
    m_dialogs->fileNames = { m_folder->filePath("template/own.rtf") };
    QTest::mouseClick(test::control<ui::FileNameEdit>(main(), "FETemplate")->button(), Qt::LeftButton);
    // The dialog's path is turned to the platform's own separators before it is stored. On Windows
    // the slashes become backslashes, elsewhere nothing changes.
    const QString chosen = QDir::toNativeSeparators(m_folder->filePath("template/own.rtf"));
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName(), chosen);
    QCOMPARE(list()->asText(u"print_shab"), chosen);

    // Walks the list to the next order and back, then returns to the entry
    // page: the box still holds the order's template.
    QTest::mouseClick(test::control<QTabWidget>(main(), "PCplList")->tabBar(), Qt::LeftButton, {},
        test::control<QTabWidget>(main(), "PCplList")->tabBar()->tabRect(0).center());
    QCOMPARE(test::control<QTabWidget>(main(), "PCplList")->currentWidget(), test::control<QWidget>(main(), "TSHlist"));
    test::control<ui::DBGrid>(main(), "DBGList1")->setFocus();
    QTest::keyClick(test::control<ui::DBGrid>(main(), "DBGList1"), Qt::Key_Down);
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("2"));
    // Order 2 has no template, yet the box goes on showing the one chosen for order 1 while the
    // list is walked. The last check of this test makes sure that it was not stored there.
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName(), chosen);
    QTest::keyClick(test::control<ui::DBGrid>(main(), "DBGList1"), Qt::Key_Up);
    QTest::mouseClick(test::control<QTabWidget>(main(), "PCplList")->tabBar(), Qt::LeftButton, {},
        test::control<QTabWidget>(main(), "PCplList")->tabBar()->tabRect(1).center());
    QCOMPARE(list()->asText(u"ndoc"), QStringLiteral("1"));
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName(), chosen);

    // The print takes it without a word; the save keeps it in the table.
    QTest::mouseClick(test::control<QToolButton>(main(), "RxSpeedButton3"), Qt::LeftButton);
    QVERIFY(m_dialogs->messages(kWarning).isEmpty());
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(textOf(m_opened.first()).startsWith("E=Платёжное поручение|S=1-00|"));
    QTest::mouseClick(test::control<QPushButton>(main(), "BSaveDb"), Qt::LeftButton);
    QCOMPARE(tableRecords().at(0)["PRINT_SHAB"].toString(), chosen);
    // Passing over the second order must not have given it the path that the box was still
    // showing.
    QVERIFY(tableRecords().at(1)["PRINT_SHAB"].toString().isEmpty());
}

void TestPrint::templateDialogKeepsTheStartFolder()
{
    // Has no amount, since nothing is printed here.
    writeDocuments({ { { "NDOC", "1" }, { "N_REC", 1.0 }, { "PRINT_SHAB", "template/own.rtf" } } });
    startProgram();

    // Half-typed text gives way to the stored path before the dialog opens.
    test::control<ui::FileNameEdit>(main(), "FETemplate")->edit()->setText(QStringLiteral("elsewhere/x.rtf"));
    // The answer the scripted dialog will give; it has to be set before browse() asks.
    m_dialogs->fileNames = { m_folder->filePath("template/zrn_zr1.rtf") };
    test::control<ui::FileNameEdit>(main(), "FETemplate")->browse();
    QCOMPARE(m_dialogs->asked.size(), 1);
    QCOMPARE(m_dialogs->asked.first().kind, QStringLiteral("open"));
    QCOMPARE(m_dialogs->asked.first().caption, QStringLiteral("Шаблон для печати"));
    // Shows that the stored path was used: the half-typed one would have opened the dialog in a
    // folder named elsewhere. Comparing QDir objects keeps a difference in the spelling of the
    // path from mattering.
    QCOMPARE(QDir(m_dialogs->asked.first().text), QDir(m_folder->filePath("template")));
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->fileName(),
        QDir::toNativeSeparators(m_folder->filePath("template/zrn_zr1.rtf")));
    QCOMPARE(test::control<ui::FileNameEdit>(main(), "FETemplate")->button()->accessibleName(),
        QStringLiteral("Выберите файл шаблона для печати."));
    QVERIFY(test::control<ui::FileNameEdit>(main(), "FETemplate")->button()->toolTip().isEmpty());

    // A dialog that moved the current folder leaves it at the start folder.
    QVERIFY(QDir::setCurrent(m_folder->filePath("rtf")));
    // Sends the box's signal by hand, after the folder was moved, to play a dialog that changed
    // the current folder.
    emit test::control<ui::FileNameEdit>(main(), "FETemplate")->afterDialog();
    QCOMPARE(QDir::currentPath(), main()->StartDir);
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
