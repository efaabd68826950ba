// The bank directory import as the options dialog runs it: the command on a
// real working folder, the dialogs answering, sources written by python3-dbf
// and Python's zipfile, the directory read back by python3-dbfread.

#include "windowsfacts.h"
#include "processes.h"
#include "smalldisk.h"
#include "unprivileged.h"
#include "workfolder.h"

#include "books/zrn_bspr.h"
#include "import/bankimport.h"
#include "platform/dataset/listquery.h"
#include "platform/dataset/tablecursor.h"
#include "platform/dbf/table.h"
#include "platform/text/codepage.h"
#include "platform/ui/dbgrid.h"
#include "settings/options.h"
#include "store/zrn_dm.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace zrn;
using importing::BankImportCommand;
using importing::BankImportProgress;

namespace {

// One bank as the tests expect to find it: Unicode text at full length. import() converts each
// text to the expected code page and cuts it to the field's width before comparing it with the
// bytes in the directory.
struct Bank
{
    // An empty ksnp stands for a bank without a correspondent account; import() then expects both
    // KSNP and RKC to be blank.
    QString bic, namep, namen, nnp, ksnp;
};

// What the sources hold: three live banks. The dBASE tables also hold a
// deleted one between the first two; the third name is wider than NAMEP.
const QList<Bank> &dbaseBanks()
{
    // The third name has 56 characters: it fits the source's NAMEP of 60 and loses its last 16 in
    // the directory's field of 40. The second NAMEN is exactly 18 characters, the full width of
    // that field.
    static const QList<Bank> banks = {
        { "044525225", "ПАО Сбербанк", "Сбербанк", "Москва", "30101810400000000225" },
        { "040349602", "Краснодарское отделение N8619", "Краснодар.отд.8619", "Краснодар",
            "30101810100000000602" },
        { "049205603", "Отделение \"Банк Татарстан\" N8610 ПАО Сбербанк, г. Казань",
            "Банк Татарстан", "Казань", "30101810600000000603" },
    };
    return banks;
}

// The ED807 document: NAMEN is the full name cut, NNP the kind and the name
// of the settlement, the second entry has no correspondent account.
const QList<Bank> &xmlBanks()
{
    // NAMEN repeats the full name here because import() does the cutting: the third one, cut to
    // 18, is expected as "Краснодарское отде".
    static const QList<Bank> banks = {
        { "044525225", "ПАО Сбербанк", "ПАО Сбербанк", "г Москва", "30101810400000000225" },
        { "044525000", "ГУ Банка России по ЦФО", "ГУ Банка России по ЦФО", "г Москва", "" },
        { "040349602", "Краснодарское отделение N8619 ПАО Сбербанк очень длинное имя",
            "Краснодарское отделение N8619 ПАО Сбербанк очень длинное имя", "пгт Ильский",
            "30101810100000000602" },
    };
    return banks;
}

QByteArray ed807(const QString &entries, const QString &encoding = QStringLiteral("windows-1251"))
{
    const QString text
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n"
                         "<ED807 xmlns=\"urn:cbr-ru:ed:v2.0\" EDNo=\"1\" EDDate=\"2024-11-05\" "
                         "EDAuthor=\"4583001999\" CreationReason=\"FCBD\" InfoTypeCode=\"FIRR\" "
                         "BusinessDay=\"2024-11-05\" DirectoryVersion=\"1\">\n%2</ED807>\n")
              .arg(encoding, entries);
    // The encoding parameter chooses both the declaration and the bytes, so a document built here
    // agrees with its own prolog. initTestCase() makes the disagreeing ones by swapping bytes in
    // afterwards.
    return encoding == u"UTF-8" ? text.toUtf8() : text::toCp1251(text);
}

QString entry(const QString &bic, const QString &name, const QString &tnp, const QString &nnp,
    const QString &accounts, const QString &extra = QString())
{
    // The name is escaped because it may hold quotes, while accounts and extra are ready-made XML
    // and go in as they are. The fixed attributes matter: import() looks for Rgn, Ind, Adr, RegN,
    // PtType and DateIn again in the directory's fields.
    return QStringLiteral(
        "  <BICDirectoryEntry BIC=\"%1\">\n"
        "    <ParticipantInfo NameP=\"%2\" RegN=\"1481\" CntrCd=\"RU\" Rgn=\"45\" "
        "Ind=\"117312\" Tnp=\"%3\" Nnp=\"%4\" Adr=\"ул Вавилова, 19\" DateIn=\"1991-06-20\" "
        "PtType=\"20\" Srvcs=\"5\" XchType=\"1\" UID=\"4525225000\" ParticipantStatus=\"PSAC\">"
        "<RstrList Rstr=\"URRS\" RstrDate=\"2020-01-01\"/></ParticipantInfo>\n%5%6"
        "  </BICDirectoryEntry>\n")
        .arg(bic, name.toHtmlEscaped(), tnp, nnp, accounts, extra);
}

// The type and the status decide whether the number may reach KSNP: the tests expect a CRSA
// account with status ACAC to be taken, and neither an ACDL one nor a UTRA one.
QString account(const QString &number, const QString &type, const QString &status = "ACAC")
{
    return QStringLiteral(
        "    <Accounts Account=\"%1\" RegulationAccountType=\"%2\" CK=\"59\" "
        "AccountCBRBIC=\"044525000\" DateIn=\"2005-02-28\" AccountStatus=\"%3\"/>\n")
        .arg(number, type, status);
}

QByteArray goodDirectory()
{
    const QList<Bank> &b = xmlBanks();
    // The first bank has its ACDL account, ending in 999, ahead of the live one ending in 225, so
    // taking simply the first account would fail import(). The second has just a UTRA account and
    // must end with an empty KSNP. The third carries an element after its accounts that the reader
    // has to get past.
    return ed807(entry(b[0].bic, b[0].namep, "г", "Москва",
                     account("30101810400000000999", "CRSA", "ACDL") + account(b[0].ksnp, "CRSA"))
        + entry(b[1].bic, b[1].namep, "г", "Москва", account("40102810545370000003", "UTRA"))
        + entry(b[2].bic, b[2].namep, "пгт", "Ильский", account(b[2].ksnp, "CRSA"),
            "    <SWBICS SWBIC=\"SABRRUMM\" DefaultSWBIC=\"1\"/>\n"));
}

// Replaces a file that is already there. A failure ends the whole run through qFatal, since a
// half-written source would make the later tests fail for the wrong reason.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file that cannot be opened gives an empty array, not a failure. The before-and-after
// comparisons still notice a directory that has vanished, as its earlier bytes are not empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// For scripts run for their effect on files: the output is dropped, and an exit code other than 0
// ends the run with Python's error text.
void runPython(const QString &script, const QStringList &args)
{
    const test::Run r = test::python(script, args);
    if (r.exitCode != 0)
        qFatal("python: %s", r.err.constData());
}

// A BNKSEEK-like table by python3-dbf: NAMEP wider than the directory's.
const char *MakeDbf = R"(
import dbf, json, sys
path, codepage, layout, rows = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
t = dbf.Table(path, layout, codepage=codepage)
t.open(dbf.READ_WRITE)
for r in rows:
    t.append(tuple(r[1:]))
    if r[0]:
        dbf.delete(t[-1])
t.close()
)";

// After the archive's path the arguments come in pairs, the file on disk and the name it gets
// inside. That lets a source be stored under the name of a directory document, or of something
// else.
const char *MakeZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(2, len(sys.argv), 2):
        z.write(sys.argv[i], sys.argv[i + 1])
)";

// Live records, every field as the hex of its bytes.
const char *ReadDbf = R"(
import dbfread, json, sys
print(json.dumps([{k: v.hex() for k, v in r.items()} for r in dbfread.DBF(sys.argv[1], raw=True)]))
)";

// The default path is relative, so the working folder has to be current when this is called.
// Records come back in file order, which the tests rely on when they index them, and deleted ones
// are left out by dbfread.
QList<QMap<QString, QByteArray>> directoryRecords(const QString &path = "bank/bank.dbf")
{
    const test::Run r = test::python(ReadDbf, { path });
    if (r.exitCode != 0)
        qFatal("dbfread: %s", r.err.constData());
    QList<QMap<QString, QByteArray>> out;
    // The script sends hex because JSON cannot carry raw bytes in an arbitrary code page; decoding
    // it here gives the field exactly as stored, padding included.
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out).array()) {
        QMap<QString, QByteArray> rec;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            rec[it.key()] = QByteArray::fromHex(it.value().toString().toLatin1());
        out << rec;
    }
    return out;
}

// Strips trailing spaces only, the padding of a character field. Leading spaces stay and would
// show in a comparison, unlike with QByteArray::trimmed(), which the tests use for the number
// field N_REC.
QByteArray trimmed(QByteArray b)
{
    while (b.endsWith(' '))
        b.chop(1);
    return b;
}

// The bytes python3-dbf writes for a text in code page 866.
QByteArray toCp866(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        // Searches the decoding table backwards: each byte value is decoded until one gives the
        // wanted character. If none does, i ends at 256 and a zero byte is written.
        int i = 0;
        while (i < 256 && text::fromCp866(QByteArray(1, char(i))) != QString(c))
            ++i;
        out += char(i);
    }
    return out;
}

// Expects text already converted to a single-byte code page, so that a byte is a character. The
// cut comes before the trimming because it can leave a space at the end, which the value read back
// will have lost too.
QByteArray fitted(const QByteArray &b, int width)
{
    return trimmed(b.left(width));
}

// Notes every call the import makes to its progress display, so that a test can check the order
// and the values afterwards. finish() is counted and start() leaves an entry in maxima; comparing
// the two shows whether a started gauge was also hidden.
class Recorder : public BankImportProgress
{
public:
    // One entry for each start(), so an empty list means that the gauge never appeared.
    QList<int> maxima;
    QList<int> positions;
    QStringList statuses;
    int finished = 0;
    // How many boxes had been shown when the progress was hidden.
    const test::ScriptedDialogs *dialogs = nullptr;
    // Stays -1 until finish() is called, and also when no dialogs are attached. Equal to the final
    // count of boxes, it shows that nothing was asked or told after the progress was hidden.
    int boxesAtFinish = -1;
    void start(int maximum) override { maxima << maximum; }
    // Called from inside step(), hence in the middle of a running import;
    // conversionReadForEveryBank() uses it to change an option between two banks. Left empty, it
    // does nothing.
    std::function<void(int)> onStep;
    // The call is recorded before onStep runs, so the hook sees the lists with the current step in
    // them.
    void step(int done, const QString &status) override
    {
        positions << done;
        statuses << status;
        if (onStep)
            onStep(done);
    }
    void finish() override
    {
        ++finished;
        boxesAtFinish = dialogs ? int(dialogs->asked.size()) : -1;
    }
};

// Leaves another folder current when it closes, as a real dialog may.
class Dialogs : public test::ScriptedDialogs
{
public:
    // The folder to make current during the file dialog; empty leaves the current folder alone.
    QString leaveCurrent;
    QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
        const QString &fileName, const QString &filter) override
    {
        // The import is expected to pass all three empty. Anything else ends the run at once
        // instead of failing one comparison.
        if (!filter.isEmpty() || !caption.isEmpty() || !fileName.isEmpty())
            qFatal("the bank import's dialog has no filter, title or preset name");
        // Changed before the scripted answer is returned, so the import goes on from the dialog
        // with the wrong folder current and has to restore its own.
        if (!leaveCurrent.isEmpty())
            QDir::setCurrent(leaveCurrent);
        return test::ScriptedDialogs::openFileName(parent, caption, folder, fileName, filter);
    }
};

} // namespace

// The source files are written once and shared by the tests, while init() gives each test a new
// working folder, data module, command and recorder. A test sets its options or hooks, calls
// runImport(), and then looks at the boxes shown, the progress recorded and the bytes of
// bank/bank.dbf.
class TestBankImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void import_data();
    void import();
    void kept();
    void refreshHoldsEachBicOnce();
    void utf8Directory();
    void zipOfSeveralFiles();
    void conversionReadForEveryBank();
    void cancelledDialog();
    void emptySource();
    void badSource_data();
    void badSource();
    void directoryHeldOpen();
    void rewriteFails();
    void fullDisk();
    void diskFullWhileReading();
    void readOnlySourceFolder();
    void bankListFollows();
    void bankDialogShowsTheNewBanks();
    void pendingBankEdits_data();
    void pendingBankEdits();

private:
    // Two banks numbered 3 and 7, and a deleted one numbered 50.
    void seedDirectory();
    QString source(const QString &name) const { return m_sources.filePath(name); }
    // Returns the number of banks imported, -1 if the user called the import off, or -2 if it
    // ended in an error.
    int runImport(const QString &file, QList<ui::Dialogs::Answer> answers);

    // Lives as long as the test object, so a file that one test adds here is still present for the
    // next ones.
    QTemporaryDir m_sources;
    std::unique_ptr<test::WorkFolder> m_work;
    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<store::TDM1> m_dm;
    // The command is built with this record before a test changes it, and the tests count on the
    // command seeing those later changes, even ones made during a run.
    settings::OptionsRecord m_options;
    std::unique_ptr<BankImportCommand> m_command;
    Recorder m_progress;
};

void TestBankImport::initTestCase()
{
    QVERIFY(m_sources.isValid());
    // The column order has to match the order in which row() lists the values, as the script
    // appends them by position.
    const QString layout = "NEWNUM C(9); NAMEP C(60); NAMEN C(18); NNP C(25); KSNP C(20)";
    QJsonArray rows;
    const QList<Bank> &b = dbaseBanks();
    // The deletion flag goes first: the script takes r[0] as the flag and the rest as the field
    // values.
    auto row = [](bool deleted, const Bank &k) {
        return QJsonArray { deleted, k.bic, k.namep, k.namen, k.nnp, k.ksnp };
    };
    // Four records are written and three are live, so an import that counted the deleted one would
    // report 4 instead of 3.
    rows << row(false, b[0])
         << row(true, Bank { "045004001", "Удалённый банк", "Удалён", "Тверь", "" })
         << row(false, b[1]) << row(false, b[2]);
    const QString json = QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    // The same rows go into two code pages, so that import() can tell a conversion of the bytes
    // from a plain copy of them.
    runPython(MakeDbf, { source("bnkseek866.dbf"), "cp866", layout, json });
    runPython(MakeDbf, { source("bnkseek1251.dbf"), "cp1251", layout, json });
    runPython(MakeDbf, { source("empty.dbf"), "cp866", layout, "[]" });
    // A complete table apart from the one column, so the missing NAMEN is the reason for its
    // rejection.
    runPython(MakeDbf,
        { source("nonamen.dbf"), "cp866", "NEWNUM C(9); NAMEP C(60); NNP C(25); KSNP C(20)",
            R"([[false, "044525225", "a", "b", "c"]])" });
    // Cut off in the middle of its last record.
    QByteArray cut = fileBytes(source("bnkseek866.dbf"));
    // A record takes 133 bytes: the deletion flag and 9 + 60 + 18 + 25 + 20 of fields. Taking off
    // 70 therefore damages the fourth record and leaves the header and the first three whole.
    cut.chop(70);
    writeFile(source("cut.dbf"), cut);

    writeFile(source("20241105_ED807_full.xml"), goodDirectory());
    runPython(MakeZip,
        { source("20241105_ED807_full.zip"), source("20241105_ED807_full.xml"),
            "20241105_ED807_full.xml" });
    writeFile(source("readme.txt"), "not a directory\r\n");
    writeFile(source("other.xml"),
        text::toCp1251(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><ED101 "
                                      "xmlns=\"urn:cbr-ru:ed:v2.0\"/>")));
    // Another XML document and a text file stand ahead of the directory, so a reader that took the
    // archive's first file, or its first XML, would get the wrong one.
    runPython(MakeZip,
        { source("several.zip"), source("other.xml"), "ED101.xml", source("readme.txt"),
            "readme.txt", source("20241105_ED807_full.xml"), "20241105_ED807_full.xml" });
    runPython(MakeZip, { source("noxml.zip"), source("readme.txt"), "readme.txt" });
    const QByteArray zip = fileBytes(source("20241105_ED807_full.zip"));
    // The table of contents of a zip is at its end, so the first half still begins like an archive
    // but has no list of its files.
    writeFile(source("halfzip.zip"), zip.left(zip.size() / 2));
    QByteArray spoilt = zip;
    // The local header takes 30 bytes and the file name 23, so the packed data starts at 53.
    // Changing bytes 60 to 89 spoils that data while the header and the table of contents stay
    // readable: the damage shows only on unpacking.
    for (int i = 60; i < 90; ++i)
        spoilt[i] = char(spoilt[i] ^ 0x5A);
    writeFile(source("spoilt.zip"), spoilt);

    const QByteArray xml = goodDirectory();
    // Two thirds of the document end before the root element is closed, though whole entries come
    // before the cut.
    writeFile(source("cut.xml"), xml.left(xml.size() * 2 / 3));
    // The attribute is present but empty, which has to be reported just as a missing BIC.
    writeFile(source("nobic.xml"), ed807(entry("", "Банк", "г", "Москва", QString())));
    writeFile(source("shortbic.xml"), ed807(entry("04452522", "Банк", "г", "Москва", QString())));
    // Names in the wrong encoding for the prolog, the bad bank second.
    const QString good = entry("044525225", "ПАО Сбербанк", "г", "Москва", QString());
    // Builds a document whose second name is given as raw bytes. The mark @NAME@ is plain ASCII
    // and survives either encoding, so replacing it afterwards puts in bytes that need not agree
    // with the prolog.
    auto withName = [&](const QByteArray &prolog, const QByteArray &name) {
        // The good entry goes first, so the import meets the fault with one bank already read and
        // must still leave the old directory untouched.
        QByteArray doc = ed807(
            good + entry("040349602", "@NAME@", "г", "Краснодар", QString()),
            QString::fromLatin1(prolog));
        return doc.replace("@NAME@", name);
    };
    // windows-1251 bytes declared UTF-8: not UTF-8 at all.
    writeFile(source("utf8of1251.xml"),
        withName("UTF-8", text::toCp1251(QStringLiteral("Краснодарское отделение"))));
    // The same bytes under a directory's name inside an archive: the check of the encoding has to
    // work on unpacked data as well.
    runPython(MakeZip,
        { source("utf8of1251.zip"), source("utf8of1251.xml"), "20241105_ED807_full.xml" });
    // A byte that windows-1251 has no letter for.
    writeFile(source("undefined1251.xml"),
        withName("windows-1251", text::toCp1251(QStringLiteral("Банк")) + "\x98"));
    // UTF-8 declared windows-1251: valid there, the names read "Р‘Р°РЅРє".
    writeFile(source("1251ofutf8.xml"),
        withName("windows-1251", QStringLiteral("Краснодарское отделение").toUtf8()));
    // windows-1251 declared UTF-8 whose bytes happen to be UTF-8: the names
    // read as accented Latin letters.
    writeFile(source("latin.xml"), withName("UTF-8", QStringLiteral("Ñáíê Êðàñíîäàð").toUtf8()));
    // Here the declaration and the bytes agree, the counterpart of the rejected UTF-8 documents
    // above.
    writeFile(source("utf8.xml"),
        ed807(entry("044525225", "ПАО Сбербанк", "г", "Москва",
                  account("30101810400000000225", "CRSA")),
            "UTF-8"));
}

// Builds everything a test uses, in order of dependence: the folder, the dialogs, the data module,
// the command, and last the directory's contents.
void TestBankImport::init()
{
    m_work = std::make_unique<test::WorkFolder>();
    QVERIFY(m_work->isValid());
    m_dialogs = std::make_unique<Dialogs>();
    // The interface keeps using this object until another is set, so cleanup() has to unset it
    // before destroying it.
    ui::setDialogs(m_dialogs.get());
    m_dm = std::make_unique<store::TDM1>();
    m_dm->load();
    m_dm->Tspr_base->open();
    // The defaults are restored because the tests change the record. CBsprOldDel is then switched
    // on, which makes the import ask whether to empty the directory; tests that want no question
    // switch it off.
    m_options = settings::OptionsRecord();
    m_options.CBsprOldDel = true;
    m_command = std::make_unique<BankImportCommand>(*m_dm, m_options);
    // With a longer interval steps could be left out, and import() compares the complete list of
    // them.
    m_command->setProgressInterval(0);
    // Assigning a new Recorder also clears the onStep hook of the previous test and the dialogs
    // pointer, so the pointer has to be set after it.
    m_progress = Recorder();
    m_progress.dialogs = m_dialogs.get();
    seedDirectory();
}

// Takes down in the reverse order: the command before the data module it was given, the dialogs
// after they are unset, and the folder last, when the module no longer has files open in it.
void TestBankImport::cleanup()
{
    m_command.reset();
    m_dm.reset();
    ui::setDialogs(nullptr);
    m_dialogs.reset();
    m_work.reset();
}

void TestBankImport::seedDirectory()
{
    // Closed while the file is changed through a table of its own, and opened again at the end so
    // that the data module sees the new records.
    m_dm->Tspr_base->close();
    dbf::Table t;
    t.open("bank/bank.dbf");
    // Fills three fields and leaves the rest as in a blank record. The record is appended live
    // first, because marking it deleted needs the index that append() returns.
    auto add = [&](const char *bic, const QString &name, int number, bool deleted) {
        QByteArray r = t.blankRecord();
        dbf::encode(t.field(t.fieldIndex(u"NEWNUM")), r, QString::fromLatin1(bic));
        dbf::encode(t.field(t.fieldIndex(u"NAMEP")), r, name);
        dbf::encode(t.field(t.fieldIndex(u"N_REC")), r, double(number));
        const int i = t.append(r);
        if (deleted)
            t.setDeleted(i, true);
    };
    add("044525999", QStringLiteral("Старый банк"), 3, false);
    // Number 50 is higher than any live one. New banks must be numbered from 8, after the live 7;
    // 51 would show that a deleted record had been counted.
    add("045004111", QStringLiteral("Удалённый"), 50, true);
    add("044525888", QStringLiteral("Другой банк"), 7, false);
    t.close();
    m_dm->Tspr_base->open();
}

// The answers are given in the order in which the import asks its questions, so a test that
// expects two questions lists two. An empty file name acts as a cancelled file dialog.
int TestBankImport::runImport(const QString &file, QList<ui::Dialogs::Answer> answers)
{
    m_dialogs->fileNames = { file };
    m_dialogs->answers = answers;
    // Keeps this value if run() throws: ui::guard turns the exception into an error box and the
    // assignment below never happens. It differs from -1, which run() itself returns.
    int result = -2;
    ui::guard(nullptr, [&] {
        ui::DialogPrompts ask(nullptr);
        result = m_command->run(ask, m_progress, m_work->path());
    });
    return result;
}

// Each of the four sources runs with the conversion on and off and with the three answers, 4 × 2 ×
// 3 = 24 rows. The code page goes along because it decides which bytes import() expects.
void TestBankImport::import_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("codepage"); // of the source's bytes; "xml" for ED807
    QTest::addColumn<bool>("convert");
    QTest::addColumn<int>("answer");

    const QList<QPair<const char *, const char *>> sources
        = { { "bnkseek866.dbf", "866" }, { "bnkseek1251.dbf", "1251" },
              { "20241105_ED807_full.xml", "xml" }, { "20241105_ED807_full.zip", "xml" } };
    const QList<QPair<const char *, ui::Dialogs::Answer>> answers
        = { { "Yes", ui::Dialogs::Answer::Yes }, { "No", ui::Dialogs::Answer::No },
              { "Cancel", ui::Dialogs::Answer::Cancel } };
    for (const auto &[file, cp] : sources) {
        for (bool convert : { true, false }) {
            for (const auto &[name, answer] : answers) {
                QTest::addRow("%s, %s, %s", file, convert ? "convert" : "as is", name)
                    << QString::fromLatin1(file) << QString::fromLatin1(cp) << convert
                    << int(answer);
            }
        }
    }
}

// Runs a complete import and checks it from three sides: what the user was shown, how the gauge
// moved, and which bytes ended up in the directory.
void TestBankImport::import()
{
    QFETCH(QString, file);
    QFETCH(QString, codepage);
    QFETCH(bool, convert);
    QFETCH(int, answer);
    m_options.CBSprConvert = convert;
    m_dialogs->leaveCurrent = m_sources.path();
    // Only Yes empties the directory. No and Cancel both keep the old banks, and Cancel at this
    // question does not stop the import, as the count of 3 below shows.
    const bool emptied = ui::Dialogs::Answer(answer) == ui::Dialogs::Answer::Yes;

    QCOMPARE(runImport(source(file), { ui::Dialogs::Answer(answer) }), 3);
    // The expected path is made canonical because the temporary folder may be reached through a
    // symbolic link, which the current path has resolved.
    QCOMPARE(QDir::currentPath(), QDir(m_work->path()).canonicalPath());
    QVERIFY(m_dialogs->errors().isEmpty());
    QCOMPARE(m_dialogs->questions(), QStringList { BankImportCommand::EmptyQuestion });
    QCOMPARE(m_dialogs->boxes("question").first().caption, BankImportCommand::EmptyCaption);
    const auto messages = m_dialogs->boxes("message");
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().caption, QStringLiteral("Импортирование"));
    QCOMPARE(messages.first().text, QStringLiteral("Импортировано  документов : 3"));

    if (codepage == "xml") {
        // A document tells its banks only once read: the gauge follows the
        // share of it read, the label the banks read so far.
        QCOMPARE(m_progress.maxima, QList<int> { BankImportCommand::GaugeSteps });
        // One step for each of the three banks and a closing one that brings the gauge to its end.
        QCOMPARE(m_progress.positions.size(), 4);
        // Equal neighbours are allowed: two banks may be read without the share of the document
        // moving on by a step.
        QVERIFY(std::is_sorted(m_progress.positions.begin(), m_progress.positions.end()));
        QCOMPARE(m_progress.positions.last(), BankImportCommand::GaugeSteps);
        QCOMPARE(m_progress.statuses,
            (QStringList { "Прочитано банков: 1", "Прочитано банков: 2", "Прочитано банков: 3",
                "Осталось импортировать: 0" }));
    } else {
        // A table knows its live records beforehand, so the gauge counts banks and the label
        // counts down what is left.
        QCOMPARE(m_progress.maxima, QList<int> { 3 });
        QCOMPARE(m_progress.positions, (QList<int> { 1, 2, 3 }));
        QCOMPARE(m_progress.statuses,
            (QStringList { "Осталось импортировать: 2", "Осталось импортировать: 1",
                "Осталось импортировать: 0" }));
    }
    QCOMPARE(m_progress.finished, 1);
    // Hidden after the summary box.
    QCOMPARE(m_progress.boxesAtFinish, int(m_dialogs->asked.size()));

    const auto records = directoryRecords();
    // The seeded directory has two live banks; its deleted one is not among the records read back,
    // whichever answer was given.
    const int kept = emptied ? 0 : 2;
    QCOMPARE(records.size(), kept + 3);
    if (!emptied) {
        QCOMPARE(trimmed(records[0]["NEWNUM"]), QByteArray("044525999"));
        QCOMPARE(records[0]["N_REC"].trimmed(), QByteArray("3"));
        QCOMPARE(records[1]["N_REC"].trimmed(), QByteArray("7"));
    }
    const QList<Bank> &banks = codepage == "xml" ? xmlBanks() : dbaseBanks();
    // The bytes a text should have in the directory before the cut to the field's width. From code
    // page 866 the conversion gives windows-1251, and without it the source's bytes are copied as
    // they are.
    auto stored = [&](const QString &text) {
        if (codepage == "866")
            return convert ? text::toCp1251(text) : toCp866(text);
        // The switch converts without looking at what the bytes are, so a table already in
        // windows-1251 goes through the same OEM-to-ANSI mapping and its changed bytes are the
        // expected result.
        if (codepage == "1251")
            return convert ? text::oemToAnsi(text::toCp1251(text)) : text::toCp1251(text);
        // For an ED807 document the switch has no effect: the texts come out in windows-1251 with
        // it on or off.
        return text::toCp1251(text);
    };
    for (int i = 0; i < 3; ++i) {
        // The new banks follow the kept ones in the order of the source, so bank i is at kept + i.
        const auto &r = records[kept + i];
        const Bank &b = banks[i];
        // Numbered after the largest live number, or from 0 when emptied.
        QCOMPARE(r["N_REC"].trimmed(), QByteArray::number(emptied ? i : 8 + i));
        QCOMPARE(trimmed(r["NEWNUM"]), b.bic.toLatin1());
        QCOMPARE(trimmed(r["KSNP"]), b.ksnp.toLatin1());
        QCOMPARE(trimmed(r["NAMEP"]), fitted(stored(b.namep), 40));
        QCOMPARE(trimmed(r["NAMEN"]), fitted(stored(b.namen), 18));
        QCOMPARE(trimmed(r["NNP"]), fitted(stored(b.nnp), 25));
        if (codepage == "xml") {
            QCOMPARE(trimmed(r["RGN"]), QByteArray("45"));
            QCOMPARE(trimmed(r["IND"]), QByteArray("117312"));
            QCOMPARE(trimmed(r["ADR"]), text::toCp1251(QStringLiteral("ул Вавилова, 19")));
            QCOMPARE(trimmed(r["REGN"]), QByteArray("1481"));
            QCOMPARE(trimmed(r["PZN"]), QByteArray("20"));
            // The document's 1991-06-20 becomes the eight digits of a dBASE date, which fill the
            // field, so nothing is trimmed.
            QCOMPARE(r["DT_IZM"], QByteArray("19910620"));
            // RKC comes from the AccountCBRBIC of the account taken for KSNP. The second bank's
            // UTRA account names the same BIC, yet its RKC has to stay empty.
            QCOMPARE(trimmed(r["RKC"]), b.ksnp.isEmpty() ? QByteArray() : QByteArray("044525000"));
        } else {
            // The dBASE sources have no such columns, so these fields must be left blank.
            QCOMPARE(trimmed(r["RGN"]), QByteArray());
            QCOMPARE(trimmed(r["DT_IZM"]), QByteArray());
        }
    }
    // The directory is open again for the bank dialog.
    QVERIFY(m_dm->Tspr_base->isOpen());
    QCOMPARE(m_dm->Tspr_base->rowCount(), kept + 3);
    // The import must leave no temporary file beside the directory once it has succeeded.
    QVERIFY(QDir(m_work->filePath("bank")).entryList({ "*.tmp" }, QDir::Files).isEmpty());
}

void TestBankImport::kept()
{
    // Without CBsprOldDel nothing is asked and the banks go after the old ones.
    m_options.CBsprOldDel = false;
    // No answers are scripted, as no question is expected.
    QCOMPARE(runImport(source("20241105_ED807_full.zip"), {}), 3);
    QVERIFY(m_dialogs->questions().isEmpty());
    const auto records = directoryRecords();
    QCOMPARE(records.size(), 5);
    // The old banks hold 3 and 7, so the three new ones get 8, 9 and 10, and the last record has
    // the 10.
    QCOMPARE(records[4]["N_REC"].trimmed(), QByteArray("10"));
    // The new numbers as the table engine writes a number, to the byte.
    {
        dbf::Table t;
        // Opened shared because the data module has the same file open again after the import. The
        // block closes this table before the second run rewrites the file.
        t.open("bank/bank.dbf", dbf::Table::Mode::Shared);
        const dbf::Field f = t.field(t.fieldIndex(u"N_REC"));
        for (const auto &r : records) {
            QByteArray written = t.blankRecord();
            // Each number is encoded again and compared over the full width of the field, so a
            // difference in alignment or padding would show, not just one in value.
            dbf::encode(f, written, r["N_REC"].trimmed().toDouble());
            QCOMPARE(r["N_REC"], written.mid(f.offset, f.width));
        }
    }
    // A second run reads its file from the start again, and replaces the
    // banks it brings, each in its place and under its number.
    QCOMPARE(runImport(source("20241105_ED807_full.zip"), {}), 3);
    const auto again = directoryRecords();
    QCOMPARE(again.size(), 5);
    // Same order and same numbers: without the replacement there would be eight records, or new
    // numbers from 11 on.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(again[i]["NEWNUM"], records[i]["NEWNUM"]);
        QCOMPARE(again[i]["N_REC"], records[i]["N_REC"]);
    }
}

// The directory already holds a BIC twice (an older refresh), and the file
// brings it twice too: after the refresh it is there once, in the first
// entry's place and under its number, with the file's first values.
void TestBankImport::refreshHoldsEachBicOnce()
{
    m_options.CBsprOldDel = false;
    m_dm->Tspr_base->close();
    {
        // The block ends the table's life, and with it its hold on the file, before the data
        // module opens the directory again.
        dbf::Table t;
        t.open("bank/bank.dbf");
        for (int number : { 20, 21 }) {
            QByteArray r = t.blankRecord();
            dbf::encode(t.field(t.fieldIndex(u"NEWNUM")), r, QStringLiteral("044525225"));
            dbf::encode(t.field(t.fieldIndex(u"NAMEP")), r, QStringLiteral("Сбербанк прежний"));
            dbf::encode(t.field(t.fieldIndex(u"N_REC")), r, double(number));
            t.append(r);
        }
    }
    m_dm->Tspr_base->open();
    const QString twice = m_sources.filePath("twice.xml");
    // Four entries with three different BICs: one that the directory has twice, one that it has
    // once, a repeat of the first, and a new one.
    writeFile(twice,
        ed807(entry("044525225", "ПАО Сбербанк", "г", "Москва", account("30101810400000000225", "CRSA"))
            + entry("044525888", "Новое имя другого банка", "г", "Москва", QString())
            + entry("044525225", "Повтор", "г", "Москва", QString())
            + entry("040349602", "Краснодарское отделение", "г", "Краснодар", QString())));
    // The count is of banks, not entries: the repeated one is not counted a second time.
    QCOMPARE(runImport(twice, {}), 3);
    QVERIFY(m_dialogs->errors().isEmpty());

    const auto records = directoryRecords();
    QList<QPair<QByteArray, QByteArray>> got;
    for (const auto &r : records)
        got << qMakePair(trimmed(r["NEWNUM"]), r["N_REC"].trimmed());
    // 044525999 is not in the file and stays. 044525888 is replaced under its 7. Of the two old
    // entries of 044525225 the first keeps its place and its 20, and the one numbered 21 goes. The
    // new bank still gets 22, because the highest live number before the refresh was 21.
    QCOMPARE(got,
        (QList<QPair<QByteArray, QByteArray>> { { "044525999", "3" }, { "044525888", "7" },
            { "044525225", "20" }, { "040349602", "22" } }));
    QCOMPARE(trimmed(records[1]["NAMEP"]), text::toCp1251(QStringLiteral("Новое имя другого банка")));
    // The first entry's values win: "Повтор" from the later entry must not overwrite them.
    QCOMPARE(trimmed(records[2]["NAMEP"]), text::toCp1251(QStringLiteral("ПАО Сбербанк")));
    QCOMPARE(trimmed(records[2]["KSNP"]), QByteArray("30101810400000000225"));
    QCOMPARE(m_dm->Tspr_base->rowCount(), 4);

    // The same file again changes nothing more.
    QCOMPARE(runImport(twice, {}), 3);
    QCOMPARE(directoryRecords().size(), 4);
}

void TestBankImport::utf8Directory()
{
    // The prolog's encoding rules; the conversion switch does not apply.
    m_options.CBSprConvert = true;
    // The names have to arrive in windows-1251 although the document is in UTF-8, so they are
    // decoded by the prolog and then encoded for the directory.
    QCOMPARE(runImport(source("utf8.xml"), { ui::Dialogs::Answer::Yes }), 1);
    const auto records = directoryRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(trimmed(records[0]["NAMEP"]), text::toCp1251(QStringLiteral("ПАО Сбербанк")));
    QCOMPARE(trimmed(records[0]["NNP"]), text::toCp1251(QStringLiteral("г Москва")));
}

void TestBankImport::zipOfSeveralFiles()
{
    // The archive's file named as the directory is the one read.
    QCOMPARE(runImport(source("several.zip"), { ui::Dialogs::Answer::Yes }), 3);
    // This BIC is the second entry of the ED807 document and occurs in none of the archive's other
    // files.
    QCOMPARE(trimmed(directoryRecords()[1]["NEWNUM"]), QByteArray("044525000"));
}

void TestBankImport::conversionReadForEveryBank()
{
    // The option switched off while the first bank shows in the gauge.
    m_options.CBSprConvert = true;
    // The first call comes after the first bank has been converted, so just the first record
    // should be in windows-1251. An option read once at the start would convert all three.
    m_progress.onStep = [this](int) { m_options.CBSprConvert = false; };
    QCOMPARE(runImport(source("bnkseek866.dbf"), { ui::Dialogs::Answer::Yes }), 3);
    const auto records = directoryRecords();
    QCOMPARE(records.size(), 3);
    QCOMPARE(trimmed(records[0]["NNP"]), text::toCp1251(dbaseBanks()[0].nnp));
    QCOMPARE(trimmed(records[1]["NNP"]), toCp866(dbaseBanks()[1].nnp));
    QCOMPARE(trimmed(records[2]["NNP"]), toCp866(dbaseBanks()[2].nnp));
}

void TestBankImport::cancelledDialog()
{
    const QByteArray before = fileBytes("bank/bank.dbf");
    m_dialogs->leaveCurrent = m_sources.path();
    // The null file name is the user closing the file dialog; the result is -1 and not -2, since
    // nothing has failed.
    QCOMPARE(runImport(QString(), {}), -1);
    QCOMPARE(QDir::currentPath(), QDir(m_work->path()).canonicalPath());
    // The file dialog itself is the one box counted: no question and no summary follows it.
    QCOMPARE(m_dialogs->asked.size(), 1);
    QCOMPARE(m_progress.maxima, QList<int> {});
    QCOMPARE(fileBytes("bank/bank.dbf"), before);
}

void TestBankImport::emptySource()
{
    // A table without records is a valid source. With the answer Yes the old banks go even though
    // nothing comes in their place.
    QCOMPARE(runImport(source("empty.dbf"), { ui::Dialogs::Answer::Yes }), 0);
    QCOMPARE(
        m_dialogs->boxes("message").first().text, QStringLiteral("Импортировано  документов : 0"));
    // The gauge is started even with a maximum of 0, and is hidden again as usual.
    QCOMPARE(m_progress.maxima, QList<int> { 0 });
    QCOMPARE(directoryRecords().size(), 0);
    QCOMPARE(m_progress.finished, 1);
}

// Each row gives a source and a piece of the error text that names its particular fault, so a file
// rejected for some other reason fails the test.
void TestBankImport::badSource_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cause");
    QTest::newRow("not a directory") << "readme.txt"
                                     << "не таблица dBASE";
    QTest::newRow("missing file") << "absent.dbf"
                                  << "не найден";
    QTest::newRow("table without NAMEN") << "nonamen.dbf"
                                         << "нет поля NAMEN";
    // The number counts physical records: the deleted bank is the second of them, which makes the
    // damaged last one the fourth.
    QTest::newRow("table cut off") << "cut.dbf"
                                   << "обрывается на записи 4";
    QTest::newRow("half a zip") << "halfzip.zip"
                                << "архив zip";
    QTest::newRow("spoilt zip") << "spoilt.zip"
                                << "архив zip";
    QTest::newRow("zip without XML") << "noxml.zip"
                                     << "нет файла XML";
    QTest::newRow("XML cut off") << "cut.xml"
                                 << "обрывается";
    QTest::newRow("another document") << "other.xml"
                                      << "не справочник БИК";
    QTest::newRow("entry without BIC") << "nobic.xml"
                                       << "запись 1 (строка 3): нет БИК";
    QTest::newRow("BIC of eight digits") << "shortbic.xml"
                                         << "БИК \"04452522\" не из девяти цифр";
    QTest::newRow("UTF-8 declared, windows-1251 written")
        << "utf8of1251.xml" << "недопустим в кодировке UTF-8, которую объявляет документ";
    QTest::newRow("the same zipped")
        << "utf8of1251.zip" << "недопустим в кодировке UTF-8, которую объявляет документ";
    QTest::newRow("a byte windows-1251 has no letter for")
        << "undefined1251.xml" << "байт 0x98 на месте";
    QTest::newRow("windows-1251 declared, UTF-8 written")
        << "1251ofutf8.xml" << "объявляет кодировку windows-1251, а написан, видимо, в UTF-8";
    QTest::newRow("UTF-8 declared, windows-1251 valid in both")
        << "latin.xml" << "объявляет кодировку UTF-8, а написан, видимо, в windows-1251";
}

// The same promise for every kind of faulty source: one error box naming the file and the cause,
// no summary, and the old directory unchanged to the byte, even though the user agreed to empty
// it.
void TestBankImport::badSource()
{
    QFETCH(QString, file);
    QFETCH(QString, cause);
    const QByteArray before = fileBytes("bank/bank.dbf");
    QCOMPARE(runImport(source(file), { ui::Dialogs::Answer::Yes }), -2);
    const QStringList errors = m_dialogs->errors();
    QCOMPARE(errors.size(), 1);
    // The message shows the path with the platform's own separators, so the expected path is
    // converted the same way.
    QVERIFY2(errors.first().contains(QDir::toNativeSeparators(source(file))),
        qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(cause), qPrintable(errors.first()));
    QVERIFY(m_dialogs->boxes("message").isEmpty());
    // Some sources may be rejected before the gauge is started and others after it, so the count
    // is not fixed; each start must have its finish.
    QCOMPARE(m_progress.finished, m_progress.maxima.size());
    QCOMPARE(fileBytes("bank/bank.dbf"), before);
    QVERIFY(m_dm->Tspr_base->isOpen());
    QCOMPARE(QDir::currentPath(), QDir(m_work->path()).canonicalPath());
}

void TestBankImport::directoryHeldOpen()
{
    const QByteArray before = fileBytes("bank/bank.dbf");
    dbf::Table other; // as another copy of the program has it
    // Opened without the shared mode and held during the whole import, so the directory cannot be
    // replaced.
    other.open("bank/bank.dbf");
    QCOMPARE(runImport(source("bnkseek866.dbf"), { ui::Dialogs::Answer::Yes }), -2);
    QVERIFY2(m_dialogs->errors().value(0).contains("открыта другой программой"),
        qPrintable(m_dialogs->errors().value(0)));
    other.close();
    // Compared after the other table is closed, so that its hold cannot get in the way of reading
    // the file.
    QCOMPARE(fileBytes("bank/bank.dbf"), before);
    QVERIFY(m_dm->Tspr_base->isOpen());
    QCOMPARE(m_progress.finished, 1);
}

void TestBankImport::rewriteFails()
{
    ZRN_NEEDS_CLOSED_FOLDERS();
    // The new file cannot be made beside the old one, as on a full disk.
    const QByteArray before = fileBytes("bank/bank.dbf");
    // The process is about to lose its rights, so the folders above the directory must stay open
    // for reading and passing through to other users as well.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
        | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_work->path(), open));
    QVERIFY(QFile::setPermissions(m_sources.path(), open));
    QVERIFY(QFile::setPermissions(m_work->filePath("bank/bank.dbf"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    // The bank file itself stays writable, but its folder does not: no new file can be created in
    // it, and that alone should stop the import.
    QVERIFY(QFile::setPermissions(m_work->filePath("bank"),
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    QString error;
    {
        // Lasts to the end of the block, so the lines after it have their rights back for
        // repairing the permissions and checking the result.
        test::AsUnprivileged guard;
        if (!guard.ok())
            QSKIP("cannot give up root's rights here");
        // Opened afresh so that the file is held under the reduced rights too, not through a
        // handle obtained earlier.
        m_dm->Tspr_base->close();
        m_dm->Tspr_base->open();
        // Goes straight to importFile(), with neither a file dialog nor a question; an exception
        // still becomes an error box, read on the next line.
        ui::guard(
            nullptr, [&] { m_command->importFile(source("bnkseek866.dbf"), true, m_progress); });
        error = m_dialogs->errors().value(0);
        m_dm->Tspr_base->close();
    }
    // The folder is made writable again before the checks, so that cleanup can remove it even if
    // one of them fails.
    QFile::setPermissions(m_work->filePath("bank"), open | QFile::WriteOwner);
    QVERIFY2(error.contains(QStringLiteral("bank.dbf")), qPrintable(error));
    QCOMPARE(fileBytes("bank/bank.dbf"), before);
    // The directory is the one file left: the failed attempt leaves nothing beside it.
    QCOMPARE(QDir(m_work->filePath("bank")).entryList(QDir::Files), QStringList { "bank.dbf" });
    QCOMPARE(m_progress.finished, 1);
}

void TestBankImport::fullDisk()
{
    // The directory on a file system of its own, filled to the last byte.
    m_dm->Tspr_base->close();
    const QByteArray before = fileBytes("bank/bank.dbf");
    // The folder goes away with its contents, which were saved in before, and the small disk takes
    // its place under the same path.
    QVERIFY(QDir(m_work->filePath("bank")).removeRecursively());
    test::SmallDisk disk(m_work->filePath("bank"));
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    // Nothing of the program may hold a file there when the disk goes.
    auto release = qScopeGuard([this] {
        m_dm->RxQListbank->close();
        m_dm->Tspr_base->close();
    });
    writeFile("bank/bank.dbf", before);
    m_dm->Tspr_base->open();
    // Filled only after the directory is written back and opened, so the old file is complete and
    // the import is what runs out of room.
    QVERIFY(disk.fill());

    QCOMPARE(runImport(source("20241105_ED807_full.zip"), { ui::Dialogs::Answer::Yes }), -2);
    const QString error = m_dialogs->errors().value(0);
    QVERIFY2(
        error.contains("bank.dbf") && error.contains(zrn::test::diskFullText()), qPrintable(error));
    QCOMPARE(fileBytes("bank/bank.dbf"), before);
    // .filler is what takes up the disk's space; apart from it there must be no more than the old
    // directory, hidden files included.
    QCOMPARE(QDir("bank").entryList(QDir::Files | QDir::Hidden),
        (QStringList { ".filler", "bank.dbf" }));
    QVERIFY(m_dm->Tspr_base->isOpen());
    QCOMPARE(m_dm->Tspr_base->rowCount(), 2);

    disk.release();
    // The same command object works again once there is room, so the failure has left nothing
    // behind in it that blocks a later import.
    QCOMPARE(runImport(source("20241105_ED807_full.zip"), { ui::Dialogs::Answer::Yes }), 3);
    QCOMPARE(directoryRecords().size(), 3);
}

// The disk has room for the start of the new directory but not for all of
// it: the write fails while the document is still being read, and the old
// directory stays as it was, with nothing left beside it.
void TestBankImport::diskFullWhileReading()
{
    m_dm->Tspr_base->close();
    const QByteArray before = fileBytes("bank/bank.dbf");
    QVERIFY(QDir(m_work->filePath("bank")).removeRecursively());
    // Given a size and not filled, unlike in fullDisk(): the import can begin its new file and
    // fails partway through it.
    test::SmallDisk disk(m_work->filePath("bank"), 2048);
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    // Declared after the disk and therefore run before the disk is destroyed, also when a failed
    // check leaves the function early.
    auto release = qScopeGuard([this] {
        m_dm->RxQListbank->close();
        m_dm->Tspr_base->close();
    });
    writeFile("bank/bank.dbf", before);
    m_dm->Tspr_base->open();
    // Some 20 000 banks: several megabytes of records, written in pieces.
    QString entries;
    // The padding keeps the entries valid: for i = 5 the BIC is 040000005, nine digits, and the
    // account is 3010181 followed by thirteen digits, twenty in all. The failure must come from
    // the disk and not from the document.
    for (int i = 0; i < 20000; ++i)
        entries += entry(QStringLiteral("04%1").arg(i, 7, 10, QLatin1Char('0')),
            QStringLiteral("Банк N%1").arg(i), "г", "Тверь",
            account(QStringLiteral("3010181%1").arg(i, 13, 10, QLatin1Char('0')), "CRSA"));
    writeFile(source("large_ED807.xml"), ed807(entries));

    QCOMPARE(runImport(source("large_ED807.xml"), { ui::Dialogs::Answer::Yes }), -2);
    const QString error = m_dialogs->errors().value(0);
    QVERIFY2(
        error.contains("bank.dbf") && error.contains(zrn::test::diskFullText()), qPrintable(error));
    // The failed write is reported once, although thousands of entries were still to be read.
    QCOMPARE(m_dialogs->errors().size(), 1);
    QCOMPARE(fileBytes("bank/bank.dbf"), before);
    QCOMPARE(QDir("bank").entryList(QDir::Files | QDir::Hidden), QStringList { "bank.dbf" });
    QVERIFY(m_dm->Tspr_base->isOpen());
    QCOMPARE(m_dm->Tspr_base->rowCount(), 2);
    QCOMPARE(m_progress.finished, 1);
}

void TestBankImport::readOnlySourceFolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("20241105_ED807_full.zip");
    QVERIFY(QFile::copy(source("20241105_ED807_full.zip"), path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther));
    // Neither the archive nor its folder can be written to, so the import must not need to unpack
    // or leave anything beside its source.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QCOMPARE(runImport(path, { ui::Dialogs::Answer::Yes }), 3);
    QCOMPARE(runImport(source("bnkseek866.dbf"), { ui::Dialogs::Answer::No }), 3);
    // Restored so that the temporary folder can be removed at the end of the test.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Two of the table's banks are in the archive's too: replaced, not added.
    QCOMPARE(directoryRecords().size(), 4);
    QVERIFY(m_dialogs->errors().isEmpty());
}

// The open bank list has to show the new directory after an import without being told to by the
// caller, and keep the sort order it was given.
void TestBankImport::bankListFollows()
{
    dataset::ListQuery *list = m_dm->RxQListbank;
    list->setMacro(u"order", QStringLiteral("namep"));
    QCOMPARE(list->rowCount(), 2);
    // The two old banks are kept, so the list grows from 2 to 5, and the document's third bank
    // gets number 10.
    QCOMPARE(runImport(source("20241105_ED807_full.xml"), { ui::Dialogs::Answer::No }), 3);
    QVERIFY(list->isOpen());
    QCOMPARE(list->rowCount(), 5);
    QCOMPARE(list->macro(u"order"), QStringLiteral("namep"));
    QVERIFY(list->locate(u"newnum", u"040349602"));
    QCOMPARE(list->asText(u"n_rec"), QStringLiteral("10"));
}

void TestBankImport::bankDialogShowsTheNewBanks()
{
    bool payerBank = true;
    books::TBDFindBnkseek dialog(*m_dm, payerBank);
    dialog.show();
    QCOMPARE(dialog.RxDBGBank->model()->rowCount(), 2);
    // The dialog object outlives the import while hidden, so its second show() has to fetch the
    // banks anew and not display the two it had before.
    dialog.hide();
    QCOMPARE(runImport(source("20241105_ED807_full.zip"), { ui::Dialogs::Answer::Yes }), 3);
    dialog.show();
    QCOMPARE(dialog.RxDBGBank->model()->rowCount(), 3);
    QVERIFY(m_dialogs->errors().isEmpty());
}

void TestBankImport::pendingBankEdits_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("namep"); // of bank 3 in the file afterwards
    // After this answer the import goes on and asks about emptying the directory, so the result is
    // 3 as it is for No.
    QTest::newRow("Yes: written first") << int(ui::Dialogs::Answer::Yes) << 3 << "Исправленный";
    QTest::newRow("No: dropped") << int(ui::Dialogs::Answer::No) << 3 << "Старый банк";
    // Unlike Cancel at the emptying question, Cancel here stops the import: the result is -1 and
    // the file keeps its old name for the bank.
    QTest::newRow("Cancel: no import") << int(ui::Dialogs::Answer::Cancel) << -1 << "Старый банк";
}

// An edit in the bank list that has not reached the file yet must not be lost silently when the
// import rewrites the directory, so the import asks about it first.
void TestBankImport::pendingBankEdits()
{
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(QString, namep);
    dataset::ListQuery *list = m_dm->RxQListbank;
    list->setMacro(u"order", QStringLiteral("n_rec"));
    // Sorted by number, the list stands on bank 3, which is also the first record of the file,
    // where the result is looked up.
    list->setValue(u"namep", QStringLiteral("Исправленный"));
    // Posting finishes the edit in the list but does not write it to the file; it stays an
    // unapplied change, which is what the import asks about.
    list->post();
    // The second answer is for the emptying question. It is No so that bank 3 survives and its
    // name can be checked; after Cancel that question is not reached.
    QCOMPARE(runImport(source("bnkseek1251.dbf"),
                 { ui::Dialogs::Answer(answer), ui::Dialogs::Answer::No }),
        result);
    QCOMPARE(m_dialogs->questions().value(0), BankImportCommand::PendingQuestion);
    const auto records = directoryRecords();
    QCOMPARE(records.size(), result < 0 ? 2 : 5);
    QCOMPARE(text::fromCp1251(trimmed(records[0]["NAMEP"])), namep);
    // Calling the import off keeps the edit waiting in the list, so the user can still apply it.
    if (result < 0)
        QCOMPARE(list->unappliedChanges(), 1);
    else
        QCOMPARE(list->rowCount(), 5);
}

QTEST_MAIN(TestBankImport)
#include "tst_bankimport.moc"
