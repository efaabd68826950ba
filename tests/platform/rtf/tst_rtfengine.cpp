/*
 * Checks the printing of an order through an RTF template: placeholders [[NAME]] are filled from a
 * field source and [[=NAME]] from variables, the header is brought to code page 1251, and the
 * result is written to a new file and handed to an opener. The merge tests call mergeTemplate()
 * directly and compare bytes or read the result back through unrtf, an independent reader. The
 * report tests drive RtfReport, which needs its template, output path and variables set before it
 * executes. A recording opener stands in for the real program, so a test can tell whether an
 * output was opened. One temporary folder serves the whole run, so file names and the order of the
 * tests matter.
 */
#include "windowsfacts.h"
#include "platform/rtf/rtfengine.h"
#include "platform/rtf/standardtemplate.h"

#include "platform/error.h"
#include "smalldisk.h"
#include "unrtf.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace zrn::rtf;

namespace {

using Fields = QHash<QString, QString>;

// The lambda keeps its own copy of the hash, so a temporary may be passed in. The lookup is exact
// in case, and an unknown name gives nullopt rather than an empty string.
FieldSource fieldsOf(const Fields &fields)
{
    return [fields](const QString &name) -> std::optional<QString> {
        const auto it = fields.find(name);
        if (it == fields.end())
            return std::nullopt;
        return *it;
    };
}

// Records what it was asked to open; fails when told to.
class RecordingOpener : public Opener
{
public:
    // The list belongs to the caller and must outlive the report that owns this opener.
    explicit RecordingOpener(QStringList *opened, bool fail = false)
        : m_opened(opened)
        , m_fail(fail)
    {
    }
    void open(const QString &filePath) override
    {
        // Recorded before the throw, so a test of the failure can still see that the opener was
        // asked.
        m_opened->append(filePath);
        if (m_fail)
            throw zrn::Error(QStringLiteral("no program"));
    }

private:
    QStringList *m_opened;
    bool m_fail;
};

// Wraps a body in a small complete RTF file. Its header already names code page 1251, so merging
// leaves the header alone and expected output can be built with this same function. The blank
// after \fs24 ends that control word and is not part of the text.
QByteArray document(const QByteArray &body)
{
    return "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New "
           "Roman;}}"
           "\\pard\\plain\\f0\\fs24 "
        + body + "\\par}";
}

} // namespace

// Qt Test runs the private slots in the order they are declared here; outputErrors() depends on
// running before the tests that create the "rtf" folder.
class TestRtfEngine : public QObject
{
    Q_OBJECT

private:
    // Shared by every test and row, unlike a folder made anew in init(): a file written by one is
    // still there for the next.
    QTemporaryDir m_dir;
    // Takes the records of openers whose calls a test does not check.
    QStringList m_unused;

    QString write(const QString &name, const QByteArray &bytes);
    QByteArray read(const QString &path);
    // The text of an RTF file as unrtf reads it, one line per paragraph.
    QString textOf(const QString &path);
    // Goes through one fixed file, "readback.rtf", which each call overwrites.
    QString textOfBytes(const QByteArray &rtf);

private slots:
    void initTestCase();

    void variables();
    void merge_data();
    void merge();
    void hiddenGroupsAreNotMerged();
    void valueKeepsFirstCharacterFormatting();
    void escaping_data();
    void escaping();
    void escapedBytes();
    void header_data();
    void header();
    void templateErrors_data();
    void templateErrors();
    void outputErrors();
    void outputNeverReplaced_data();
    void outputNeverReplaced();
    void outputOnFullDisk();
    void headerWordThatIsNotRtfN_data();
    void headerWordThatIsNotRtfN();
    void opensOutput();
    void openerFailure();
    void standardTemplate_data();
    void standardTemplate();
};

// Returns the full path, so it can be used straight in setTemplateFile(). A failure stops the
// program with qFatal, because QVERIFY can't return from a function that has a result.
QString TestRtfEngine::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A file that can't be opened reads as empty, the same as a file of no length.
QByteArray TestRtfEngine::read(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString TestRtfEngine::textOf(const QString &path)
{
    return zrn::test::unrtfText(path);
}

QString TestRtfEngine::textOfBytes(const QByteArray &rtf)
{
    return textOf(write(QStringLiteral("readback.rtf"), rtf));
}

void TestRtfEngine::initTestCase()
{
    // A failure in initTestCase() keeps Qt Test from running the other tests, so a missing unrtf
    // is reported once.
    QVERIFY(m_dir.isValid());
    QVERIFY2(zrn::test::unrtfAvailable(), "unrtf (Debian package unrtf) is needed to read RTF back");
}

// Each entry is "name=value", cut at the first "=", so "Formula=a=b" has the value "a=b". Names
// are looked up without regard to case, and of two entries with one name the first wins: Esum
// stays 1500-00, not 999-99.
void TestRtfEngine::variables()
{
    RtfReport report(std::make_unique<RecordingOpener>(&m_unused));
    report.addVariable(QStringLiteral("Evop=Платежное поручение"));
    report.addVariable(QStringLiteral("Esum=1500-00"));
    report.addVariable(QStringLiteral("Esum=999-99"));
    report.addVariable(QStringLiteral("Formula=a=b"));
    report.addVariable(QStringLiteral("NoValue"));
    report.addVariable(QStringLiteral("Empty="));

    // The repeated Esum and the entry without "=" are kept in the list and count towards the six.
    QCOMPARE(report.variables().size(), 6);
    QCOMPARE(report.variable("Esum"), std::optional<QString>("1500-00"));
    QCOMPARE(report.variable("ESUM"), std::optional<QString>("1500-00"));
    QCOMPARE(report.variable("evop"), std::optional<QString>("Платежное поручение"));
    QCOMPARE(report.variable("Formula"), std::optional<QString>("a=b"));
    // "Empty=" has a value, the empty string, while "NoValue" without "=" is treated as not set.
    QCOMPARE(report.variable("Empty"), std::optional<QString>(""));
    QCOMPARE(report.variable("NoValue"), std::nullopt);
    QCOMPARE(report.variable("Ssum"), std::nullopt);

    report.clearVariables();
    QVERIFY(report.variables().isEmpty());
    QCOMPARE(report.variable("Esum"), std::nullopt);
}

// Each row is a template body and the text unrtf should read from the merged file, with a line end
// for every paragraph or line break.
void TestRtfEngine::merge_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    // Fields NDOC=123, NAME_CA=ООО Ромашка; variables Esum=1500-00, Ssum=….
    QTest::newRow("field") << QByteArray("N [[NDOC]] from [[NAME_CA]].")
                           << "N 123 from ООО Ромашка.";
    // The test's field source matches case exactly and knows NDOC alone, so the merge itself must
    // ask for the name in capitals.
    QTest::newRow("case-blind field") << QByteArray("[[ndoc]]/[[NDoc]]") << "123/123";
    // Blanks are dropped around the name and on both sides of the "=".
    QTest::newRow("blanks inside") << QByteArray("[[ NDOC ]]|[[ = Esum ]]") << "123|1500-00";
    QTest::newRow("variable") << QByteArray("[[=Esum]] ([[=Ssum]])")
                              << "1500-00 (Одна тысяча пятьсот рублей 00 копеек)";
    QTest::newRow("case-blind variable") << QByteArray("[[=ESUM]]") << "1500-00";
    // The placeholder goes away even when its name is unknown; it is not left in the print.
    QTest::newRow("unknown field prints nothing") << QByteArray("a[[NOSUCH]]b") << "ab";
    QTest::newRow("missing variable prints nothing") << QByteArray("a[[=Evop]]b") << "ab";
    // The "=" alone picks the source: Esum exists as a variable and NDOC as a field, so asking the
    // other source finds neither.
    QTest::newRow("fields and variables apart") << QByteArray("a[[Esum]]b[[=NDOC]]c") << "abc";
    QTest::newRow("adjacent") << QByteArray("[[NDOC]][[=Esum]]") << "1231500-00";
    // Text that only resembles a placeholder is kept as written: a name with a blank inside, no
    // name, single brackets, or a missing second closing bracket.
    QTest::newRow("not a name") << QByteArray("[[two words]] [[]] [NDOC] [[NDOC]")
                                << "[[two words]] [[]] [NDOC] [[NDOC]";
    // The escapes are code page 1251 bytes: b9 is the number sign, ee and f2 are the two letters
    // after the value.
    QTest::newRow("cyrillic around") << QByteArray("\\'b9 [[NDOC]] \\'ee\\'f2") << "№ 123 от";

    // As editors write a placeholder back.
    QTest::newRow("control words inside")
        << QByteArray("[[\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid123 NDOC]]") << "123";
    // An editor may split one placeholder over several runs, each a group with its own control
    // words, so the opening brackets, name and closing brackets are found across the braces.
    QTest::newRow("word rsid runs")
        << QByteArray("{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 [[}{\\rtlch\\fcs1 \\af0 "
                      "\\ltrch\\fcs0 \\insrsid2 NDOC}{\\insrsid3 ]]}")
        << "123";
    QTest::newRow("groups inside") << QByteArray("[[{}{\\b ND}{OC}]]") << "123";
    // The bold group closes in the middle of the name. Its brace has to stay, or the rest of the
    // document would turn bold and the braces would no longer pair up.
    QTest::newRow("group ends inside") << QByteArray("{\\b [[ND}OC]] after") << "123 after";
    // Even the two characters of one bracket pair can be parted by a bookmark group, which holds
    // no visible text.
    QTest::newRow("bookmark inside")
        << QByteArray("[{\\*\\bkmkstart b1}[NDOC]{\\*\\bkmkend b1}]") << "123";
    QTest::newRow("libreoffice run")
        << QByteArray("{\\hich\\af0\\loch\\f0\\loch\n[[NDOC]]}") << "123";
    // Bare line ends in an RTF source are not text, so the name still reads NDOC.
    QTest::newRow("line ends inside") << QByteArray("[[ND\r\nOC]]") << "123";
    // 91 and 93 are the character codes of the square brackets. The "?" after each is the fallback
    // for readers without Unicode and must be skipped with it.
    QTest::newRow("unicode brackets") << QByteArray("\\u91?\\u91?NDOC\\u93?\\u93?") << "123";
    QTest::newRow("optional hyphen inside") << QByteArray("[[ND\\-OC]]") << "123";

    // A control word ended by the placeholder's own first character: the value
    // must not run on into it.
    QTest::newRow("right after a word") << QByteArray("\\b[[NAME_CA]]\\b0  x") << "ООО Ромашка x";
    // Put straight after \b, the value 123 would read as \b123, a control word with a number. A
    // blank has to end the word first.
    QTest::newRow("digits after a word") << QByteArray("\\b[[NDOC]]\\b0 x") << "123x";
    // Here the control word stands inside the placeholder. With the closing brackets gone, \b0
    // would meet the 5 and become \b05, losing a digit from the text.
    QTest::newRow("deleted after a word") << QByteArray("[[NDOC\\b0]]5") << "1235";

    // A placeholder never spans paragraphs, cells or tabs.
    QTest::newRow("across par") << QByteArray("[[ND\\par OC]]") << "[[ND\nOC]]";
    QTest::newRow("across line") << QByteArray("[[ND\\line OC]]") << "[[ND\nOC]]";
    // (unrtf prints \~ as nothing.)
    QTest::newRow("across non-breaking space") << QByteArray("[[\\~NDOC]]") << "[[NDOC]]";
}

// Field names are matched exactly by fieldsOf(), variable names without regard to case by the
// lambda below, in the same way as RtfReport::variable().
void TestRtfEngine::merge()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);

    const Fields fields { { "NDOC", "123" }, { "NAME_CA", "ООО Ромашка" } };
    const QHash<QString, QString> vars { { "Esum", "1500-00" },
        { "Ssum", "Одна тысяча пятьсот рублей 00 копеек" } };
    const QByteArray out = mergeTemplate(
        document(body), fieldsOf(fields), [&](const QString &name) -> std::optional<QString> {
            for (auto it = vars.begin(); it != vars.end(); ++it)
                if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                    return *it;
            return std::nullopt;
        });
    // No row's body or value has an escaped brace, so equal counts mean that removing placeholders
    // lost no group's start or end.
    QCOMPARE(out.count('{'), out.count('}'));
    QCOMPARE(textOfBytes(out), text);
}

// Placeholders stand in the font table, the document info, an ignorable \* group and a field's
// instruction, none of which is printed text. Only the field's result is, so only that one may be
// filled.
void TestRtfEngine::hiddenGroupsAreNotMerged()
{
    QStringList asked;
    // Every name gets an answer, so a placeholder filled in the wrong place would show as an X,
    // and the list shows which names were asked for.
    const FieldSource fields = [&](const QString &name) -> std::optional<QString> {
        asked.append(name);
        return QStringLiteral("X");
    };
    const QByteArray in = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 [[FONT]];}}"
                          "{\\colortbl;\\red0\\green0\\blue0;}{\\info{\\title [[TITLE]]}}"
                          "{\\*\\userprops [[PROP]]}{\\field{\\*\\fldinst HYPERLINK \"[[URL]]\"}"
                          "{\\fldrslt [[SHOWN]]}}\\par}";
    // The empty third argument is a variable source that can't be called; this template has no
    // [[=...]] to need one.
    const QByteArray out = mergeTemplate(in, fields, {});
    QCOMPARE(asked, QStringList { "SHOWN" });
    QVERIFY(out.contains("{\\f0 [[FONT]];}"));
    QVERIFY(out.contains("{\\title [[TITLE]]}"));
    QVERIFY(out.contains("[[PROP]]"));
    QVERIFY(out.contains("HYPERLINK \"[[URL]]\""));
    QVERIFY(out.contains("{\\fldrslt X}"));
}

// The value takes the place of the first opening bracket; the placeholder's other characters
// vanish, while braces and control words between them stay where they were.
void TestRtfEngine::valueKeepsFirstCharacterFormatting()
{
    const FieldSource fields = [](const QString &) { return QStringLiteral("VALUE"); };
    // The brackets open before the bold group, so VALUE comes out plain and the emptied groups
    // follow it.
    QCOMPARE(
        mergeTemplate(document("[[{}{\\b ND}{OC}]] z"), fields, {}), document("VALUE{}{\\b }{} z"));
    // The brackets open inside the bold group, so the whole value is bold although the name ends
    // in italics.
    QCOMPARE(mergeTemplate(document("{\\b [[ND}{\\i OC]]}z"), fields, {}),
        document("{\\b VALUE}{\\i }z"));
    // The blank after \b is added by the merge: without it the reader would take the word for
    // \bVALUE.
    QCOMPARE(mergeTemplate(document("\\b[[NDOC]]\\b0 z"), fields, {}), document("\\b VALUE\\b0 z"));
}

// Values come from users' data, so whatever they hold must print as plain text and not act as RTF.
void TestRtfEngine::escaping_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("braces and backslash") << "a}b\\c{d"
                                          << "a}b\\c{d";
    // Unescaped, the first brace would close the document and the rest of the order would be lost.
    QTest::newRow("closing the group") << "}}}\\par\\b x"
                                       << "}}}\\par\\b x";
    QTest::newRow("a field") << "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt click}}"
                             << "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt click}}";
    QTest::newRow("hex escape") << "\\'41\\u65?"
                                << "\\'41\\u65?";
    // A value is put in and not searched again, so brackets inside it are printed.
    QTest::newRow("placeholder in a value") << "[[NDOC]]"
                                            << "[[NDOC]]";
    QTest::newRow("LF") << "one\ntwo"
                        << "one\ntwo";
    // CR LF is one break, not two: the pair after "two" is followed by another pair and gives a
    // single empty line.
    QTest::newRow("CR LF") << "one\r\ntwo\r\n\r\nthree"
                           << "one\ntwo\n\nthree";
    QTest::newRow("CR") << "one\rtwo"
                        << "one\ntwo";
    QTest::newRow("cyrillic") << "Оплата по счёту №15 «Ёж» — НДС не облагается"
                              << "Оплата по счёту №15 «Ёж» — НДС не облагается";
    QTest::newRow("outside 1251") << "Ω≈中 ok"
                                  << "Ω≈中 ok";
    // The literal is cut after each hex escape because C++ would otherwise read the next letter, b
    // or c, as another hex digit. The control characters themselves are dropped from the print.
    QTest::newRow("control characters") << QString("a\x01"
                                                   "b\x1f"
                                                   "c")
                                        << "abc";
}

// The angle brackets mark both ends of the value, so anything lost or swallowed at its edges shows
// in the comparison.
void TestRtfEngine::escaping()
{
    QFETCH(QString, value);
    QFETCH(QString, text);

    const FieldSource fields = [&](const QString &) { return value; };
    const QByteArray out = mergeTemplate(document("<[[NAZN]]>"), fields, {});
    QCOMPARE(textOfBytes(out), "<" + text + ">");
}

void TestRtfEngine::escapedBytes()
{
    // Cyrillic goes out as its code page 1251 byte (after \uN for Unicode
    // readers); the output is plain ASCII.
    QCOMPARE(escapeText(u"Аб"), QByteArray("{\\uc1 \\u1040\\'c0\\u1073\\'e1}"));
    // With no 1251 byte to offer, the fallback after the number is a question mark.
    QCOMPARE(escapeText(u"Ω"), QByteArray("{\\uc1 \\u937?}"));
    QCOMPARE(escapeText(u"\xFFFF"), QByteArray("{\\uc1 \\u-1?}"));
    QCOMPARE(escapeText(u"a\\b{c}"), QByteArray("a\\\\b\\{c\\}"));
    // Each kind of line end becomes \line, with a blank that ends the word; otherwise the 2 would
    // be read as its number, \line2.
    QCOMPARE(escapeText(u"1\r\n2\n3"), QByteArray("1\\line 2\\line 3"));
    const QByteArray out = escapeText(u"Назначение платежа: оплата по счёту №7");
    for (char c : out)
        QVERIFY(uchar(c) < 0x80);
}

// The output's text uses 1251 bytes, so the header has to say \ansi\ansicpg1251 whatever the
// template said. The words already there are replaced in place, and missing ones are added.
void TestRtfEngine::header_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("1251 kept") << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0 x}")
                               << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0 x}");
    QTest::newRow("1252 replaced") << QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0 x}")
                                   << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0 x}");
    // The code page goes directly after \ansi, ahead of the other header words.
    QTest::newRow("code page added")
        << QByteArray("{\\rtf1\\ansi\\deff3\\adeflang1025 x}")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff3\\adeflang1025 x}");
    // With neither word present, both follow \rtf1, before the blank that ended it.
    QTest::newRow("charset added")
        << QByteArray("{\\rtf1 {\\fonttbl{\\f0 A;}}x}")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251 {\\fonttbl{\\f0 A;}}x}");
    QTest::newRow("mac replaced") << QByteArray("{\\rtf1\\mac\\deff0 x}")
                                  << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0 x}");
    QTest::newRow("code page only") << QByteArray("{\\rtf1\\ansicpg866\\deff0 x}")
                                    << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0 x}");
    // Only the words of the document's own header are changed; the same word inside a nested group
    // is left as it was.
    QTest::newRow("nested ansicpg untouched")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\*\\x\\ansicpg1252}x}")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\*\\x\\ansicpg1252}x}");
}

// Both sources are empty, which is allowed when the template has no placeholders.
void TestRtfEngine::header()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(mergeTemplate(in, {}, {}), out);
}

// The %1 in each text is filled with the template's path by the test.
void TestRtfEngine::templateErrors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: no file
    QTest::addColumn<QString>("text");

    QTest::newRow("missing") << "missing.rtf" << QByteArray()
                             << "Не удалось прочитать шаблон печати \"%1\": файл не существует.";
    QTest::newRow("not rtf") << "plain.rtf" << QByteArray("Платежное поручение")
                             << "Шаблон печати \"%1\" не является файлом RTF: "
                                "файл должен начинаться с {\\rtf.";
    // QByteArray("") is empty but not null, so this row does write a file of no length, unlike
    // "missing".
    QTest::newRow("empty file") << "empty.rtf" << QByteArray("")
                                << "Шаблон печати \"%1\" не является файлом RTF: "
                                   "файл должен начинаться с {\\rtf.";
    // The check is strict: even one blank before the opening brace makes the file not RTF.
    QTest::newRow("blank before") << "blank.rtf" << QByteArray(" {\\rtf1 x}")
                                  << "Шаблон печати \"%1\" не является файлом RTF: "
                                     "файл должен начинаться с {\\rtf.";
}

void TestRtfEngine::templateErrors()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    const QString path = m_dir.filePath(name);
    // Tells a null array, for which no file is made, from an empty one.
    if (!bytes.isNull())
        write(name, bytes);
    QStringList opened;
    RtfReport report(std::make_unique<RecordingOpener>(&opened));
    report.setTemplateFile(path);
    // Named after the row's template, so a file left by another row can't upset the check that no
    // output was made.
    report.setOutputFile(m_dir.filePath("out_" + name));
    try {
        report.executeAndOpen(fieldsOf({}));
        // QFAIL returns from the test, so the checks after the catch are reached only when the
        // error was thrown.
        QFAIL("no error");
    } catch (const zrn::IoError &e) {
        // Messages show the path with the system's own separators, so the expected text converts
        // it too.
        QCOMPARE(e.text(), text.arg(QDir::toNativeSeparators(path)));
    }
    // A bad template must stop the print before the output file is created and before anything is
    // opened.
    QVERIFY(!QFile::exists(m_dir.filePath("out_" + name)));
    QVERIFY(opened.isEmpty());
}

void TestRtfEngine::outputErrors()
{
    const QString templ = write("t.rtf", document("[[NDOC]]"));
    QStringList opened;
    RtfReport report(std::make_unique<RecordingOpener>(&opened));
    report.setTemplateFile(templ);

    // The "rtf" folder must not exist yet. Later tests create it in the shared temporary folder,
    // so this test has to stay declared ahead of them.
    const QString noFolder = m_dir.filePath("rtf/0123_2024_03_07_0905.rtf");
    report.setOutputFile(noFolder);
    try {
        report.executeAndOpen(fieldsOf({}));
        QFAIL("no error");
    } catch (const zrn::IoError &e) {
        QCOMPARE(e.text(),
            QStringLiteral("Не удалось записать файл печати \"%1\": папка \"%2\" "
                           "не существует.")
                .arg(QDir::toNativeSeparators(noFolder), QDir::toNativeSeparators(m_dir.filePath("rtf"))));
    }

    // A folder that already has the output's name is told apart from a taken file and gets its own
    // message.
    QVERIFY(QDir(m_dir.path()).mkdir("taken.rtf"));
    report.setOutputFile(m_dir.filePath("taken.rtf"));
    try {
        report.executeAndOpen(fieldsOf({}));
        QFAIL("no error");
    } catch (const zrn::IoError &e) {
        QCOMPARE(e.text(),
            QStringLiteral("Не удалось записать файл печати \"%1\": это папка, а не "
                           "файл.")
                .arg(QDir::toNativeSeparators(m_dir.filePath("taken.rtf"))));
    }
    QVERIFY(opened.isEmpty());
}

void TestRtfEngine::outputNeverReplaced_data()
{
    QTest::addColumn<QString>("taken");
    QTest::newRow("an earlier print") << "file";
    QTest::newRow("a link to another file") << "link";
    QTest::newRow("a link to nothing") << "dangling";
}

void TestRtfEngine::outputNeverReplaced()
{
    QFETCH(QString, taken);

    // The temporary folder outlives the row, so each kind gets a folder of its own and finds
    // 0123.rtf free at the start.
    const QString folder = QStringLiteral("again_") + taken;
    QVERIFY(QDir(m_dir.path()).mkpath(folder));
    const QString out = m_dir.filePath(folder + "/0123.rtf");
    const QString victim = write("victim.txt", "precious");
    RtfReport report(std::make_unique<RecordingOpener>(&m_unused));
    report.setTemplateFile(write("again.rtf", document("N[[NDOC]]")));
    report.setOutputFile(out);
    // The first print must succeed and takes the name; the second, with another number, is the one
    // to be refused.
    if (taken == "file")
        report.execute(fieldsOf({ { "NDOC", "1111111111" } }));
    else {
        ZRN_NEEDS_FILE_LINKS();
        QVERIFY(QFile::link(taken == "link" ? victim : m_dir.filePath("nothing"), out));
    }
    // For the link to nothing this reads as empty before and after, so that row rests on the check
    // for "nothing" and on the folder listing.
    const QByteArray before = read(out);
    try {
        report.execute(fieldsOf({ { "NDOC", "2" } }));
        QFAIL("a print went over a name that was taken");
    } catch (const zrn::IoError &e) {
        QCOMPARE(e.text(),
            QStringLiteral("Не удалось записать файл печати \"%1\": файл с таким именем уже есть.")
                .arg(QDir::toNativeSeparators(out)));
    }
    QCOMPARE(read(out), before);
    QCOMPARE(read(victim), QByteArray("precious"));
    QVERIFY(!QFile::exists(m_dir.filePath("nothing")));
    // System makes the listing include a dangling link. The single entry also shows that the
    // refused print left no temporary file.
    QCOMPARE(QDir(m_dir.filePath(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { "0123.rtf" });
}

// A print that breaks off must leave neither a partial file nor an opened one. The template is
// written to the ordinary temporary folder, and only the output goes to the small disk.
void TestRtfEngine::outputOnFullDisk()
{
    zrn::test::SmallDisk disk(m_dir.filePath("disk"));
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    const QString out = QDir(disk.path()).filePath("0123_2024_03_07_0905.rtf");
    QStringList opened;
    RtfReport report(std::make_unique<RecordingOpener>(&opened));
    // More than the disk holds: the write fails part way.
    QByteArray body;
    for (int i = 0; i < 20000; ++i)
        body += "[[NAZN]]\\par ";
    report.setTemplateFile(write("big.rtf", document(body)));
    report.setOutputFile(out);
    try {
        report.executeAndOpen(fieldsOf({ { "NAZN", "оплата по счёту" } }));
        QFAIL("half an order was taken for a print");
    } catch (const zrn::IoError &e) {
        // The system's reason for the failure is carried into the message as %2, after the path.
        QCOMPARE(e.text(),
            QStringLiteral("Не удалось записать файл печати \"%1\": %2.")
                .arg(QDir::toNativeSeparators(out), zrn::test::diskFullText()));
    }
    QVERIFY(opened.isEmpty());
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());
}

// The header may begin with {\rtf and still not hold a proper \rtfN. These rows also cut the input
// short, where the merge must stop at the end and keep what is there.
void TestRtfEngine::headerWordThatIsNotRtfN_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    // \rtfx is another word, not \rtf with a number, so a real \rtf1 is put before it and the word
    // itself is kept.
    QTest::newRow("rtfx") << QByteArray("{\\rtfx [[NDOC]]}")
                          << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\rtfx 123}");
    // Here \mac and the 866 code page are replaced where they stand, after \rtfx, so \rtf1 alone
    // is added in front.
    QTest::newRow("rtfx and its code page") << QByteArray("{\\rtfx\\mac\\ansicpg866 [[NDOC]]}")
                                            << QByteArray("{\\rtf1\\rtfx\\ansi\\ansicpg1251 123}");
    QTest::newRow("nothing after the word") << QByteArray("{\\rtfx") << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\rtfx");
    // A bare \rtf is accepted without a number and gains the character set and code page, but no
    // 1.
    QTest::newRow("only the opening") << QByteArray("{\\rtf") << QByteArray("{\\rtf\\ansi\\ansicpg1251");
    QTest::newRow("a placeholder cut off") << QByteArray("{\\rtf1 [[ND") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 [[ND");
    // The two brackets nearest the name open the placeholder: of three, the first stays as text,
    // and an earlier pair followed by a blank does too.
    QTest::newRow("brackets run on") << QByteArray("{\\rtf1 [[[NDOC]] [[ [[NDOC]]}")
                                     << QByteArray("{\\rtf1\\ansi\\ansicpg1251 [123 [[ 123}");
}

void TestRtfEngine::headerWordThatIsNotRtfN()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    const QByteArray merged = mergeTemplate(in, fieldsOf({ { "NDOC", "123" } }), {});
    QCOMPARE(merged, out);
    // An independent reader takes the output for RTF.
    if (in.startsWith("{\\rtfx") && in.endsWith('}'))
        QCOMPARE(textOfBytes(merged).trimmed(), QStringLiteral("123"));
}

void TestRtfEngine::opensOutput()
{
    QVERIFY(QDir(m_dir.path()).mkpath("rtf"));
    QStringList opened;
    RtfReport report(std::make_unique<RecordingOpener>(&opened));
    report.setTemplateFile(write("open.rtf", document("[[NDOC]] [[=Esum]]")));
    const QString out = m_dir.filePath("rtf/0123_2024_03_07_0905.rtf");
    report.setOutputFile(out);
    report.addVariable("Esum=1500-00");
    report.executeAndOpen(fieldsOf({ { "NDOC", "123" } }));
    // One entry with exactly the path that was set: the opener is called once, for the finished
    // file.
    QCOMPARE(opened, QStringList { out });
    QCOMPARE(textOf(out), QStringLiteral("123 1500-00"));
}

// An error from the opener reaches the caller of executeAndOpen() with its text unchanged.
void TestRtfEngine::openerFailure()
{
    QVERIFY(QDir(m_dir.path()).mkpath("rtf"));
    QStringList opened;
    RtfReport report(std::make_unique<RecordingOpener>(&opened, true));
    report.setTemplateFile(write("fail.rtf", document("x")));
    report.setOutputFile(m_dir.filePath("rtf/fail.rtf"));
    try {
        report.executeAndOpen(fieldsOf({}));
        QFAIL("no error");
    } catch (const zrn::Error &e) {
        QCOMPARE(e.text(), QStringLiteral("no program"));
    }
    // Shows that the error came from the opener being asked, and that it was not asked again after
    // failing.
    QCOMPARE(opened.size(), 1);
}

// Each row is one piece of text that must appear in the printed order: first the form's captions,
// then the values of the sample order below.
void TestRtfEngine::standardTemplate_data()
{
    QTest::addColumn<QString>("expected");

    // The text doubles as the row's name, so a failure says which caption or value is missing.
    for (const char *text : { "0401060", "ПЛАТЕЖНОЕ ПОРУЧЕНИЕ №", "Поступ. в банк плат.",
             "Списано со сч. плат.", "Дата", "Вид платежа", "Сумма прописью", "ИНН", "КПП", "Сумма",
             "Сч. №", "Плательщик", "Получатель", "Банк плательщика", "Банк получателя", "БИК",
             "Вид оп.", "Срок плат.", "Наз. пл.", "Очер. плат.", "Код", "Рез. поле",
             "Назначение платежа", "Подписи", "Отметки банка", "М.П.",
             // the sample order's values
             "ПЛАТЕЖНОЕ ПОРУЧЕНИЕ № 123", "07.03.2024", "электронно", "7701234567", "502000000000",
             "ООО \"Ромашка\"", "ИП Петров Пётр Петрович", "40702810900000000001",
             "40802810500000000002", "ПАО СБЕРБАНК г. Москва",
             "АО \"АЛЬФА-БАНК\" г. Санкт-Петербург", "044525225", "044030786",
             "30101810400000000225", "30101810600000000786", "1500-00",
             "Одна тысяча пятьсот рублей 00 копеек", "Платежное поручение", "01", "11.03.2024", "5",
             "Оплата по счёту №15 от 01.03.2024 {\\b}", "НДС не облагается" })
        QTest::newRow(text) << QString::fromUtf8(text);
}

void TestRtfEngine::standardTemplate()
{
    QFETCH(QString, expected);

    const QByteArray shipped = zrn::rtf::standardTemplate();
    QVERIFY(shipped.startsWith("{\\rtf1"));
    QFile source(QStringLiteral(ZORNIK_SOURCE_DIR "/templates/zrn_zr1.rtf"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    // The template built into the program must match the file in the source tree byte for byte,
    // line ends included, so a change to one has to reach the other. The build must define
    // ZORNIK_SOURCE_DIR as a string literal.
    QCOMPARE(shipped, source.readAll());
    for (char c : shipped)
        QVERIFY2(uchar(c) < 0x80, "the template writes its Cyrillic as \\'xx");

    // The amounts and the operation's name are not here: they reach the template as the variables
    // Esum, Ssum and Evop. Bank names and cities are separate fields, while the expected rows join
    // them with a blank, so the template has to print them side by side.
    const Fields order {
        { "NDOC", "123" },
        { "DATE_DOC", "07.03.2024" },
        { "VPLAT", "электронно" },
        { "INNA", "7701234567" },
        { "INNB", "502000000000" },
        { "NAME_CA", "ООО \"Ромашка\"" },
        { "NAME_CB", "ИП Петров Пётр Петрович" },
        { "LSA", "40702810900000000001" },
        { "LSB", "40802810500000000002" },
        { "NAME_BA", "ПАО СБЕРБАНК" },
        { "CITYA", "г. Москва" },
        { "NAME_BB", "АО \"АЛЬФА-БАНК\"" },
        { "CITYB", "г. Санкт-Петербург" },
        { "BICA", "044525225" },
        { "BICB", "044030786" },
        { "KSA", "30101810400000000225" },
        { "KSB", "30101810600000000786" },
        { "VOP", "01" },
        { "DATE_PL", "11.03.2024" },
        { "OCH", "5" },
        { "NAZN", "Оплата по счёту №15 от 01.03.2024 {\\b}\nНДС не облагается" },
    };
    QVERIFY(QDir(m_dir.path()).mkpath("rtf"));
    QStringList opened;
    RtfReport report(std::make_unique<RecordingOpener>(&opened));
    report.setTemplateFile(write("zrn_zr1.rtf", shipped));
    // A print is always a new file: each row of the table prints afresh.
    QFile::remove(m_dir.filePath("rtf/0123_2024_03_07_0905.rtf"));
    report.setOutputFile(m_dir.filePath("rtf/0123_2024_03_07_0905.rtf"));
    report.addVariable("Evop=Платежное поручение");
    report.addVariable("Esum=1500-00");
    report.addVariable("Ssum=Одна тысяча пятьсот рублей 00 копеек");
    report.executeAndOpen(fieldsOf(order));

    // unrtf puts its cell tabs at odd places inside the cells: leave them
    // out and compare words.
    const QString text = textOf(report.outputFile()).remove(u'\t').simplified();
    // Both sides have runs of white space reduced to one blank, so line breaks inside the form or
    // in the NAZN value don't matter.
    QVERIFY2(text.contains(expected.simplified()), qPrintable(text));
    // No sample value holds double brackets, so any left in the text would be a placeholder that
    // was not filled.
    QVERIFY(!text.contains("[["));
}

// No display is needed, as the opener is replaced in each test. The moc file follows because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRtfEngine)
#include "tst_rtfengine.moc"
