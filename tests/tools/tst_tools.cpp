// The installer and the support tool, run as their users run them.

#include "processes.h"
#include "smalldisk.h"

#include "platform/dbf/table.h"
#include "platform/rtf/standardtemplate.h"
#include "store/tables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;

// Runs the installer and the support tool as child processes on temporary folders and judges them
// by exit code, printed text and the files they leave. Tables are written and read through Python
// libraries as well as the program's own engine, so that a mistake shared by its writer and reader
// still shows. An older installation is made by a full installer run whose tables are then
// replaced, so that run has to come first. Tests of changes compare file bytes or dumped records
// taken before and after, and each test body has its own temporary directory, so none relies on
// another's files.
class TestTools : public QObject
{
    Q_OBJECT

private slots:
    void setupLaysOutEveryTableInItsLayout();
    void setupKeepsWhatIsThere();
    void setupWritesTheStandardTemplateOnce();
    void upgradeKeepsEveryValue_data();
    void upgradeKeepsEveryValue();
    void upgradeRefusedWhileATableIsOpen_data();
    void upgradeRefusedWhileATableIsOpen();
    void upgradeKeepsAnotherBackup();
    void upgradeAddsTheDateDebitedAlone();
    void setupOnAFullDisk_data();
    void setupOnAFullDisk();
    void setupFinishesWhatAnInterruptedRunLeft();
    void setupReportsADamagedTable_data();
    void setupReportsADamagedTable();
    void setupKeepsKindsTheClerkChanged();
    void dbfInfoAndDump();
    void dbfDumpsAMendableFile();
    void dbfDumpsEveryDigitOfAnAmount();
    void dbfDamagedFileFailsCleanly_data();
    void dbfDamagedFileFailsCleanly();
};

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does. Where the
// difference matters, the tests ask QFileInfo::exists() as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Field layouts as dbfread, which we did not write, sees them: one line a
// table, "NAME:TYPE:WIDTH:DEC" joined by blanks, then the record count.
const char *describe = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1251', load=True)
print(' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
print(len(t.records))
for r in t.records:
    print('|'.join(str(v) for v in r.values()))
)";

// The fields a bank requires today, after the older ones, as dbfread lists them.
#define TAX_FIELDS                                                                               \
    "KPPA:C:9:0 KPPB:C:9:0 STATUS:C:2:0 KBK:C:20:0 OKTMO:C:11:0 OSN:C:2:0 NPERIOD:C:10:0 "        \
    "NNUMDOC:C:15:0 NDATEDOC:C:10:0 UIN:C:25:0"
// The date debited, after the tax fields.
#define NEW_FIELDS TAX_FIELDS " DATE_SP:D:8:0"

// Every record of a table as dbfread reads it, deleted ones too, one line a
// record: "*" or " ", then each field as NAME=repr(value).
const char *records = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1251', load=True, char_decode_errors='strict')
for mark, rs in ((' ', t.records), ('*', t.deleted)):
    for r in rs:
        print(mark + '|'.join('%s=%r' % kv for kv in r.items()))
)";

// The older layout: the tables of an installation made before the tax
// fields, with a number of five characters and names of eighty.
QList<dbf::FieldSpec> withoutTaxFields(QList<dbf::FieldSpec> fields)
{
    // This works only while the tax fields and then the paid fields stand at the very end of the
    // layout. There are ten and one of them, so the 52 fields of the document table shrink to 41.
    fields.resize(fields.size() - store::taxFields().size() - store::paidFields().size());
    for (dbf::FieldSpec &f : fields) {
        // These narrower widths are what the upgrade must widen again. upgradeKeepsEveryValue()
        // expects NDOC, NAME_CA and NAME_CB named in the message for the order tables, and NAZV
        // for the payers' book.
        if (f.name == "NDOC")
            f.width = 5;
        if (f.name == "NAME_CA" || f.name == "NAME_CB" || f.name == "NAZV")
            f.width = 80;
    }
    return fields;
}

// The payers' book of the older layout, with one payer.
bool writeOlderBook(const QString &path)
{
    QList<dbf::FieldSpec> fields = store::clientBookFields();
    // The name column is picked by position: the layout begins LS, NAZV, INN. If a field were put
    // before NAZV, this line would narrow the wrong one.
    fields[1].width = 80;
    // The installer must have made the book already, because removing a file that is not there
    // returns false and ends the helper.
    if (!QFile::remove(path))
        return false;
    // The row gives values for the first three fields only. The name takes 14 + 60 = 74
    // characters, which fits the old width of 80 and is long enough to show a cut if the upgrade
    // shortened it.
    dbf::Table::create(path, fields, {{QStringLiteral("40702810900000000001"),
                                          QStringLiteral("ООО «Ромашка» ") + QString(60, u'я'),
                                          QStringLiteral("7707083893")}});
    return true;
}

// Writes the older document table with python3-dbf, which we did not write:
// the whole layout, two records and a deleted one.
bool writeOlderTableWithPythonDbf(const QString &path)
{
    QStringList specs;
    for (const dbf::FieldSpec &f : withoutTaxFields(store::documentFields())) {
        // The Python library wants a width for C, a width and decimals for N, and neither for D
        // and L, whose sizes are fixed by the format. SUMD becomes "SUMD N(18,2)" and DATE_PL just
        // "DATE_PL D".
        if (f.type == 'C')
            specs << QStringLiteral("%1 C(%2)").arg(f.name).arg(f.width);
        else if (f.type == 'N')
            specs << QStringLiteral("%1 N(%2,%3)").arg(f.name).arg(f.width).arg(f.decimals);
        else
            specs << QStringLiteral("%1 %2").arg(f.name, QChar::fromLatin1(f.type));
    }
    // Deleting t[1] only marks the second record, so the file still holds three. The values are
    // chosen to catch conversion losses: a negative number, one kopeck, a date before 2000, a true
    // logical, and text with quotation marks and the number sign.
    const test::Run made = test::python(R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], sys.argv[2], codepage='cp1251')
t.open(dbf.READ_WRITE)
t.append({'ndoc': '17', 'sumd': 1500.5, 'n_rec': 1, 'date_doc': datetime.date(2024, 3, 7),
          'local300': True, 'nazn': 'Оплата по счёту №5, «ёлки»', 'name_ca': 'ООО "Ромашка"',
          'bica': '044525225', 'nds': 20, 'reis': -3})
t.append({'ndoc': '18', 'n_rec': 2, 'nazn': 'удалённый'})
t.append({'ndoc': '19', 'n_rec': 3, 'sumd': 0.01, 'date_pl': datetime.date(1999, 12, 31)})
dbf.delete(t[1])
t.close()
)", {path, specs.join(QStringLiteral("; "))});
    // The caller learns only true or false, so Python's own error text is put into the test log
    // here.
    if (made.exitCode != 0)
        qWarning("%s", made.err.constData());
    return made.exitCode == 0;
}

// The same layout written by this engine, with its own values.
bool writeOlderTableWithEngine(const QString &path, const QList<dbf::FieldSpec> &fields)
{
    // Only the layout differs between the document and the print table. Both must have the five
    // fields filled below, since each is looked up by name.
    dbf::Table::create(path, withoutTaxFields(fields));
    dbf::Table t;
    t.open(path);
    for (int i = 0; i < 3; ++i) {
        // Starting from a blank record leaves every field that is not encoded below empty, so the
        // dump taken before the upgrade also covers fields without a value.
        QByteArray r = t.blankRecord();
        dbf::encode(t.field(t.fieldIndex(u"NDOC")), r, QString::number(100 + i));
        dbf::encode(t.field(t.fieldIndex(u"N_REC")), r, double(i + 1));
        // The three sums are 1234.56, 2469.12 and 3703.68, so a record moved or doubled by the
        // upgrade would show in the dump.
        dbf::encode(t.field(t.fieldIndex(u"SUMD")), r, 1234.56 * (i + 1));
        dbf::encode(t.field(t.fieldIndex(u"NAME_CB")), r, QStringLiteral("АО «Василёк» №%1").arg(i));
        dbf::encode(t.field(t.fieldIndex(u"DATE_DOC")), r, QDate(2024, 6, 13 + i));
        t.append(r);
    }
    // Record positions count from zero, so this marks the third and last record. The Python writer
    // marks the middle one, which gives the upgrade a deleted record in both places.
    t.setDeleted(2, true);
    return true;
}

// A folder laid out by the installer, then its two order tables replaced by
// tables of the older layout.
bool olderInstallation(const QString &folder, bool byPythonDbf)
{
    // The full run supplies the folders, the template and the tables that are not replaced. The
    // payees' book thus keeps today's layout, and the upgrade test relies on that when it expects
    // no backup of it.
    if (test::run(ZORNIK_SETUP_BIN, {folder}).exitCode != 0)
        return false;
    const QString zrn = QDir(folder).filePath("dbf/ZRN.DBF");
    const QString tmp = QDir(folder).filePath("dbf/zrn_tmp.DBF");
    if (!QFile::remove(zrn) || !QFile::remove(tmp))
        return false;
    // The flag chooses the writer of the document table only; the print table comes from the
    // engine in both cases. The chain stops at the first writer that fails, and the caller's
    // QVERIFY then ends the test.
    return (byPythonDbf ? writeOlderTableWithPythonDbf(zrn)
                        : writeOlderTableWithEngine(zrn, store::documentFields()))
        && writeOlderTableWithEngine(tmp, store::printFields())
        && writeOlderBook(QDir(folder).filePath("dbf/zr_pl.DBF"));
}

// Paths are relative to the working folder. Of these tables only ZR_VOP.DBF is filled by the
// installer, with eight kinds, which is why the loops over this list expect 8 rows there and 0
// elsewhere.
const QStringList SetupTables = { "dbf/ZRN.DBF", "dbf/zrn_tmp.DBF", "dbf/zr_pl.DBF", "dbf/zr_pol.DBF",
    "dbf/ZR_NAZN.DBF", "dbf/ZR_VOP.DBF", "bank/bank.dbf" };

// Replaces the whole content of a file. A failed check here is recorded as a test failure but
// returns only from this helper, so the calling test still goes on to its next line.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every file below a folder, by its path inside it.
QStringList filesBelow(const QString &folder)
{
    // The folders "import" and "rtf" are not searched, nor are subfolders. A folder that does not
    // exist adds nothing to the list.
    QStringList out;
    for (const char *sub : { "dbf", "bank", "template" }) {
        const QDir dir(QDir(folder).filePath(sub));
        // Hidden and system files are asked for too, so that a temporary file left under a dotted
        // name cannot escape the search for ".tmp".
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            out << QString::fromLatin1(sub) + u'/' + name;
    }
    return out;
}

// Rows of each table as dbfread reads them; fails the test when one does not read.
int recordsOf(const QString &path)
{
    // Gives -1 for a table that does not read and otherwise the number of records not marked
    // deleted. Failing the test is left to the caller's comparison, which may accept any count
    // from 0 up or demand an exact one.
    const test::Run d = test::python(describe, { path });
    if (d.exitCode != 0)
        return -1;
    // The script prints the fields on its first line and the count on its second, hence index 1.
    return d.out.split('\n').value(1).toInt();
}

} // namespace

void TestTools::setupLaysOutEveryTableInItsLayout()
{
    QTemporaryDir dir;
    // This subfolder does not exist yet, unlike the temporary directory itself, so the installer
    // has to create the working folder and name it first in its output.
    const QString folder = dir.filePath("work");
    const test::Run r = test::run(ZORNIK_SETUP_BIN, {folder});
    QCOMPARE(r.exitCode, 0);
    const QString said = QString::fromUtf8(r.out);
    // It says what it made: the working folder itself, its folders, its tables.
    QVERIFY2(said.startsWith(QStringLiteral("Создана папка ") + folder + u'\n'), qPrintable(said));
    for (const char *made : {"dbf", "bank", "import", "template", "rtf"})
        QVERIFY2(said.contains(QStringLiteral("Создана папка ") + QDir(folder).filePath(made) + u'\n'), made);
    for (const char *made : {"dbf/ZRN.DBF", "dbf/zrn_tmp.DBF", "dbf/zr_pl.DBF", "dbf/zr_pol.DBF",
                             "dbf/ZR_NAZN.DBF", "dbf/ZR_VOP.DBF", "bank/bank.dbf"})
        QVERIFY2(said.contains(QStringLiteral("Создана таблица ") + QDir(folder).filePath(made) + u'\n'), made);

    for (const char *sub : {"dbf", "bank", "import", "template", "rtf"})
        QVERIFY2(QFileInfo(QDir(folder).filePath(sub)).isDir(), sub);

    // A null layout means that the whole field list is not compared in the loop. The print and
    // bank tables get partial checks further down, while the payees' book is checked here only for
    // its rows and its language driver.
    struct Expect { const char *file; const char *fields; int rows; };
    const Expect tables[] = {
        {"dbf/ZRN.DBF",
         "REIS_MONTH:N:6:0 REIS_DAY:N:6:0 REIS:N:6:0 RGRUPPA:N:6:0 NDOC:C:6:0 DC:N:6:0 "
         "DATE_PL:D:8:0 OCH:C:2:0 DATE_INP:D:8:0 VOP:C:2:0 VPLAT:C:20:0 VOBR:C:2:0 "
         "NAVIZO:C:3:0 DATE_DOC:D:8:0 DATE_CLIEN:C:8:0 PRG:C:1:0 BICA:C:9:0 KSA:C:20:0 "
         "LSA:C:20:0 SUMD:N:18:2 BICB:C:9:0 KSB:C:20:0 LSB:C:20:0 INNA:C:12:0 INNB:C:12:0 "
         "TIME_IN:C:6:0 TIME_OBR:C:6:0 N:C:10:0 N_ELECTRON:C:6:0 N_KRYG:N:18:2 N_REC:N:10:0 "
         "LOCAL300:L:1:0 NAZN:C:250:0 NAME_BA:C:80:0 NAME_BB:C:80:0 NAME_CA:C:160:0 "
         "NAME_CB:C:160:0 PRINT_SHAB:C:200:0 CITYA:C:30:0 CITYB:C:30:0 NDS:N:6:2 " NEW_FIELDS, 0},
        {"dbf/zrn_tmp.DBF", nullptr, 0},
        {"dbf/zr_pl.DBF",
         "LS:C:20:0 NAZV:C:160:0 INN:C:12:0 RUK1:C:40:0 BUH1:C:40:0 ADR1:C:254:0 PRIM1:C:254:0", 0},
        {"dbf/zr_pol.DBF", nullptr, 0},
        {"dbf/ZR_NAZN.DBF", "N_REC:N:10:0 NAZN:C:254:0", 0},
        {"dbf/ZR_VOP.DBF", "VOP:N:2:0 VOP_NAZV:C:48:0", 8},
        {"bank/bank.dbf", nullptr, 0},
    };
    for (const Expect &t : tables) {
        const QString path = QDir(folder).filePath(t.file);
        const test::Run d = test::python(describe, {path});
        QVERIFY2(d.exitCode == 0, d.err.constData());
        const QList<QByteArray> lines = d.out.split('\n');
        if (t.fields)
            QCOMPARE(lines.value(0), QByteArray(t.fields));
        QCOMPARE(lines.value(1).toInt(), t.rows);
        // Tables of the system carry the Windows Cyrillic language driver.
        QCOMPARE(quint8(readFile(path).at(29)), quint8(0xC9));
    }

    const test::Run print = test::python(describe, {QDir(folder).filePath("dbf/zrn_tmp.DBF")});
    QVERIFY(print.out.startsWith("REIS_MONTH:N:6:0 "));
    QVERIFY(print.out.contains(" SUM_PROP:C:200:0 CITYA:C:30:0 CITYB:C:30:0 PRINT_SHAB:C:200:0 NDS:N:6:2 " NEW_FIELDS "\n"));
    // Every field is printed as NAME:TYPE:WIDTH:DEC and so has three colons: 159 of them make 53
    // fields, one more than the document table, which has no SUM_PROP.
    QCOMPARE(print.out.split('\n').value(0).count(':') / 3, 53);

    const test::Run bank = test::python(describe, {QDir(folder).filePath("bank/bank.dbf")});
    QVERIFY(bank.out.contains("NEWNUM:C:9:0 NEWKS:C:9:0"));
    QVERIFY(bank.out.contains("DT_IZM:D:8:0 P:C:1:0 CKS:C:6:0 KSNP:C:20:0 N_REC:N:10:0\n"));

    const test::Run kinds = test::python(describe, {QDir(folder).filePath("dbf/ZR_VOP.DBF")});
    QVERIFY(QString::fromUtf8(kinds.out).contains(QStringLiteral("1|Платёжное поручение\n")));
    QVERIFY(QString::fromUtf8(kinds.out).contains(QStringLiteral("6|Инкассовое поручение\n")));
}

void TestTools::setupKeepsWhatIsThere()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("dbf"));
    // A document table copied from Windows, in its own letter case and layout.
    const test::Run made = test::python(
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1], 'NDOC C(5); SUMD N(12,2)', codepage='cp1251')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('7', 10.5))\n"
        "t.close()\n",
        {dir.filePath("dbf/zrn.dbf")});
    QVERIFY2(made.exitCode == 0, made.err.constData());
    // The bytes are taken before the installer runs, so the comparison below also notices a
    // changed header or a rewritten file whose records still read the same.
    const QByteArray before = readFile(dir.filePath("dbf/zrn.dbf"));

    const test::Run r = test::run(ZORNIK_SETUP_BIN, {dir.path()});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(readFile(dir.filePath("dbf/zrn.dbf")), before);
    // Found in its own letter case: no second document table beside it.
    QCOMPARE(QDir(dir.filePath("dbf")).entryList({"zrn.dbf"}, QDir::Files, QDir::Name | QDir::IgnoreCase).size(), 1);
    QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("Таблица ") + dir.filePath("dbf/zrn.dbf")
                                              + QStringLiteral(" уже есть")));
    QVERIFY(QFileInfo::exists(dir.filePath("dbf/ZR_NAZN.DBF")));

    // A second run makes nothing and changes nothing.
    const QByteArray kinds = readFile(dir.filePath("dbf/ZR_VOP.DBF"));
    const test::Run again = test::run(ZORNIK_SETUP_BIN, {dir.path()});
    QCOMPARE(again.exitCode, 0);
    // This one stem covers "Создана папка", "Создана таблица" and "Создан шаблон", so a second run
    // that made anything of the three kinds would fail here.
    QVERIFY(!again.out.contains("Создан"));
    QCOMPARE(readFile(dir.filePath("dbf/ZR_VOP.DBF")), kinds);
}

void TestTools::setupWritesTheStandardTemplateOnce()
{
    QTemporaryDir dir;
    // The path is built before the file exists, because the installer's message must contain
    // exactly this spelling of it.
    const QString path = dir.filePath("template/zrn_zr1.rtf");
    const test::Run r = test::run(ZORNIK_SETUP_BIN, {dir.path()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QString::fromUtf8(r.out).contains(QStringLiteral("Создан шаблон ") + path));
    const QByteArray made = readFile(path);
    QVERIFY(made.startsWith("{\\rtf1"));
    QCOMPARE(made, rtf::standardTemplate());

    // A template the user has changed is kept, and the run says so.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\\rtf1 my own [[NDOC]]\\par}");
    // Closing flushes the buffered text to disk. The installer is another process and could
    // otherwise find the file still empty.
    f.close();
    const test::Run again = test::run(ZORNIK_SETUP_BIN, {dir.path()});
    QCOMPARE(again.exitCode, 0);
    QVERIFY(QString::fromUtf8(again.out).contains(QStringLiteral("Шаблон ") + path + QStringLiteral(" уже есть")));
    QCOMPARE(readFile(path), QByteArray("{\\rtf1 my own [[NDOC]]\\par}"));

}

void TestTools::upgradeKeepsEveryValue_data()
{
    QTest::addColumn<bool>("byPythonDbf");
    QTest::newRow("document table written by python3-dbf") << true;
    QTest::newRow("document table written by this engine") << false;
}

void TestTools::upgradeKeepsEveryValue()
{
    QFETCH(bool, byPythonDbf);
    QTemporaryDir dir;
    QVERIFY(olderInstallation(dir.path(), byPythonDbf));
    const QStringList tables = {dir.filePath("dbf/ZRN.DBF"), dir.filePath("dbf/zrn_tmp.DBF")};
    QList<QByteArray> oldBytes, oldRecords;
    for (const QString &t : tables) {
        oldBytes << readFile(t);
        const test::Run r = test::python(records, {t});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Both writers leave three records, one of them deleted. The script prints the live ones
        // first, so the Python table comes out as 17, 19, *18 although the file holds 17, 18, 19.
        // Both dumps use the same script, so this order does not disturb the comparison.
        QCOMPARE(r.out.count('\n'), 3);
        oldRecords << r.out;
    }

    const test::Run up = test::run(ZORNIK_SETUP_BIN, {"--upgrade", dir.path()});
    QVERIFY2(up.exitCode == 0, up.err.constData());
    const QString said = QString::fromUtf8(up.out);
    // The order tables get new fields and wider ones, and the two changes are told in separate
    // sentences. The backup is named in the sentence about the added fields; the payers' book,
    // which is only widened, has it in the widening sentence instead.
    for (int i = 0; i < tables.size(); ++i) {
        QVERIFY2(said.contains(QStringLiteral("В таблицу ") + tables[i]
                               + QStringLiteral(" добавлены поля KPPA, KPPB, STATUS, KBK, OKTMO, OSN, "
                                                "NPERIOD, NNUMDOC, NDATEDOC, UIN, DATE_SP; прежняя таблица "
                                                "сохранена как ")
                               + tables[i] + QStringLiteral(".bak\n")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("В таблице ") + tables[i]
                               + QStringLiteral(" расширены поля NDOC, NAME_CA, NAME_CB\n")),
                 qPrintable(said));
        // The copy is the old table, byte for byte.
        QCOMPARE(readFile(tables[i] + ".bak"), oldBytes[i]);
        // Every record, the deleted one too, with every old value as it was
        // and the new fields empty, as dbfread reads them.
        const test::Run r = test::python(records, {tables[i]});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The expected dump is built from the old one: each line, then KPPA='' to UIN='' for the
        // ten tax fields, then DATE_SP=None. The old part needs no change for the wider fields,
        // because dbfread strips the trailing blanks that pad a text.
        QByteArray expected;
        // The dump ends with a newline, so the split yields an empty last piece. Without the check
        // for it, the expected text would gain a fourth line made of new fields alone.
        for (const QByteArray &line : oldRecords[i].split('\n')) {
            if (line.isEmpty())
                continue;
            expected += line;
            for (const dbf::FieldSpec &f : store::taxFields())
                expected += "|" + f.name.toLatin1() + "=''";
            // dbfread gives None for a blank date but an empty string for a blank text, so this
            // field cannot go through the loop above.
            expected += "|DATE_SP=None";
            expected += '\n';
        }
        QCOMPARE(r.out, expected);
        const test::Run d = test::python(describe, {tables[i]});
        // The records script shows values but no widths, so the stored layout is checked
        // separately: the new fields must be last and in this order.
        QVERIFY(d.out.split('\n').value(0).endsWith(" " NEW_FIELDS));
        QVERIFY(d.out.contains(" NDOC:C:6:0 "));
        QVERIFY(d.out.contains(" NAME_CA:C:160:0 NAME_CB:C:160:0 "));
    }
    // The payers' book: its name widened, the payer kept whole; the payees'
    // book, made wide already, left as it was.
    const QString book = dir.filePath("dbf/zr_pl.DBF");
    QVERIFY2(said.contains(QStringLiteral("В таблице ") + book
                           + QStringLiteral(" расширены поля NAZV; прежняя таблица сохранена как ")
                           + book + QStringLiteral(".bak\n")),
             qPrintable(said));
    const test::Run b = test::python(records, {book});
    QVERIFY2(b.exitCode == 0, b.err.constData());
    // The closing quotation mark straight after the sixty letters shows that the name was neither
    // cut nor filled with stray characters when its field grew from 80 to 160.
    QVERIFY2(QString::fromUtf8(b.out).contains(QStringLiteral("|NAZV='ООО «Ромашка» ") + QString(60, u'я')
                                               + QStringLiteral("'|INN='7707083893'")),
             b.out.constData());
    QVERIFY(test::python(describe, {book}).out.startsWith("LS:C:20:0 NAZV:C:160:0 INN:C:12:0"));
    QVERIFY(!QFileInfo::exists(dir.filePath("dbf/zr_pol.DBF.bak")));

    // Done once: a second run changes nothing.
    const QByteArray upgraded = readFile(tables[0]);
    const test::Run again = test::run(ZORNIK_SETUP_BIN, {"--upgrade", dir.path()});
    QCOMPARE(again.exitCode, 0);
    QVERIFY(QString::fromUtf8(again.out).contains(
        QStringLiteral("Таблица ") + tables[0] + QStringLiteral(" уже с новыми полями")));
    QCOMPARE(readFile(tables[0]), upgraded);
    // The backup must still hold the old layout. A second run that saved the already upgraded
    // table under that name would destroy the only copy of the original.
    QCOMPARE(readFile(tables[0] + ".bak"), oldBytes[0]);
}

// The layout of the installations made with the tax fields but before the
// date debited, written by python3-dbf: the upgrade appends that field
// alone and keeps every value.
void TestTools::upgradeAddsTheDateDebitedAlone()
{
    QTemporaryDir dir;
    QCOMPARE(test::run(ZORNIK_SETUP_BIN, {dir.path()}).exitCode, 0);
    const QStringList tables = {dir.filePath("dbf/ZRN.DBF"), dir.filePath("dbf/zrn_tmp.DBF")};
    const QList<QList<dbf::FieldSpec>> layouts = {store::documentFields(), store::printFields()};
    QList<QByteArray> oldRecords;
    for (int i = 0; i < tables.size(); ++i) {
        QList<dbf::FieldSpec> fields = layouts[i];
        // Only the last field goes; the tax fields and today's widths stay. The upgrade thus has
        // nothing to widen and should name DATE_SP alone.
        fields.resize(fields.size() - store::paidFields().size());
        QStringList specs;
        // The nested choice follows the Python library's notation: D and L stand without a size, N
        // gets width and decimals, and what remains is C with its width, as in "KPPA C(9)".
        for (const dbf::FieldSpec &f : fields)
            specs << f.name + ' ' + f.type
                    + (f.type == 'D' || f.type == 'L' ? QString()
                       : f.type == 'N'               ? QStringLiteral("(%1,%2)").arg(f.width).arg(f.decimals)
                                                     : QStringLiteral("(%1)").arg(f.width));
        // The installer's table has to go first, so that the file written by Python has only the
        // shortened layout.
        QVERIFY(QFile::remove(tables[i]));
        const test::Run made = test::python(QStringLiteral(R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], sys.argv[2], codepage='cp1251', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append({'ndoc': '7', 'n_rec': 3, 'sumd': 1500.25, 'kppa': '773601001',
          'date_doc': datetime.date(2026, 12, 10), 'name_ca': 'ООО «Ромашка»'})
t.close()
)"),
                                            {tables[i], specs.join("; ")});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const test::Run r = test::python(records, {tables[i]});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        oldRecords << r.out;
    }

    const test::Run up = test::run(ZORNIK_SETUP_BIN, {"--upgrade", dir.path()});
    QVERIFY2(up.exitCode == 0, up.err.constData());
    const QString said = QString::fromUtf8(up.out);
    for (int i = 0; i < tables.size(); ++i) {
        QVERIFY2(said.contains(QStringLiteral("В таблицу ") + tables[i]
                               + QStringLiteral(" добавлены поля DATE_SP; прежняя таблица сохранена как ")),
                 qPrintable(said));
        const test::Run r = test::python(records, {tables[i]});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // With one record a table the dump has one line, and putting the new field before its
        // newline gives the expected text. The copy is needed because replace() changes the array
        // it is called on.
        QCOMPARE(r.out, QByteArray(oldRecords[i]).replace("\n", "|DATE_SP=None\n"));
        QVERIFY(r.out.contains("|NAME_CA='ООО «Ромашка»'|"));
        QVERIFY(test::python(describe, {tables[i]}).out.split('\n').value(0).endsWith(" " NEW_FIELDS));
    }
}

void TestTools::upgradeRefusedWhileATableIsOpen_data()
{
    QTest::addColumn<QString>("held");
    // The program holds the document table for its whole run; the print
    // table only while it prints or copies. Either stops the upgrade of both.
    QTest::newRow("document table open") << "dbf/ZRN.DBF";
    QTest::newRow("print table open") << "dbf/zrn_tmp.DBF";
}

void TestTools::upgradeRefusedWhileATableIsOpen()
{
    QFETCH(QString, held);
    QTemporaryDir dir;
    QVERIFY(olderInstallation(dir.path(), false));
    const QStringList tables = {dir.filePath("dbf/ZRN.DBF"), dir.filePath("dbf/zrn_tmp.DBF")};
    // Both tables are remembered whichever one is held, since the refusal has to cover the pair.
    const QByteArray before[2] = {readFile(tables[0]), readFile(tables[1])};
    {
        // This test process is the other program: it holds the table's
        // shared open lock, as a running Зорник does.
        dbf::Table open;
        // The installer runs as a separate process while this object is in scope. The end of the
        // inner block destroys it and lets the table go, which the successful upgrade afterwards
        // depends on.
        open.open(dir.filePath(held));
        const test::Run up = test::run(ZORNIK_SETUP_BIN, {"--upgrade", dir.path()});
        QCOMPARE(up.exitCode, 1);
        const QString err = QString::fromUtf8(up.err);
        QVERIFY2(err.contains(QStringLiteral("Таблица ") + dir.filePath(held)
                              + QStringLiteral(" открыта другой программой")),
                 qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("закройте его и повторите")), qPrintable(err));
        // With the print table held, an upgrade that converted ZRN.DBF before it met the lock
        // would fail this loop. Nothing may be changed or backed up until both tables are known to
        // be free.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(readFile(tables[i]), before[i]);
            QVERIFY(!QFileInfo::exists(tables[i] + ".bak"));
        }
    }
    // Closed, it goes.
    QCOMPARE(test::run(ZORNIK_SETUP_BIN, {"--upgrade", dir.path()}).exitCode, 0);
    dbf::Table t;
    t.open(tables[0]);
    QVERIFY(t.fieldIndex(u"UIN") >= 0);
}

void TestTools::upgradeKeepsAnotherBackup()
{
    QTemporaryDir dir;
    QVERIFY(olderInstallation(dir.path(), false));
    // The document table is the one given a foreign backup, and the print table has none, so the
    // last check can tell whether the upgrade went on to it after refusing.
    const QString zrn = dir.filePath("dbf/ZRN.DBF");
    const QByteArray before = readFile(zrn);
    // A copy the clerk keeps under that name: never overwritten.
    QFile other(zrn + ".bak");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("the clerk's own copy");
    other.close();
    const test::Run up = test::run(ZORNIK_SETUP_BIN, {"--upgrade", dir.path()});
    QCOMPARE(up.exitCode, 1);
    // This message is expected with the platform's own path separators, whereas the other messages
    // are compared with the path as Qt spells it.
    QVERIFY2(QString::fromUtf8(up.err).contains(QStringLiteral("Копия ") + QDir::toNativeSeparators(zrn)
                                                + QStringLiteral(".bak уже есть и отличается от таблицы")),
             up.err.constData());
    QCOMPARE(readFile(zrn + ".bak"), QByteArray("the clerk's own copy"));
    QCOMPARE(readFile(zrn), before);
    // The refusal over one table ends the upgrade for the other as well, so the folder is not left
    // with one table new and one old.
    QVERIFY(!QFileInfo::exists(dir.filePath("dbf/zrn_tmp.DBF.bak")));
}

void TestTools::setupOnAFullDisk_data()
{
    QTest::addColumn<int>("kilobytes");
    QTest::addColumn<QString>("failure");
    // The %1 is filled with the mounted disk's path when the test runs. The row for 24 kilobytes
    // stops after the folder, leaving open which table is the first to find no room.
    QTest::newRow("no room for the template") << 8 << "не удалось записать шаблон %1/template/zrn_zr1.rtf";
    QTest::newRow("no room for every table") << 24 << "Не удалось создать таблицу %1/";
}

// A run on a disk that fills up says so with the system's reason, leaves no
// half-written file, and the next run with room finishes the folder.
void TestTools::setupOnAFullDisk()
{
    QFETCH(int, kilobytes);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    test::SmallDisk disk(dir.filePath("disk"), kilobytes);
    // Mounting may need rights the test's user lacks. The test is then skipped, not failed, since
    // nothing was learnt about the installer.
    if (!disk.ok())
        QSKIP("mounting a small file system is not permitted here");
    const QString folder = disk.path();
    const test::Run r = test::run(ZORNIK_SETUP_BIN, { folder });
    QCOMPARE(r.exitCode, 1);
    const QString said = QString::fromUtf8(r.err);
    QVERIFY2(said.contains(failure.arg(folder)), qPrintable(said));
    // The system's reason must be the last thing printed, after a colon, so that the user sees it
    // and not just the name of the file that failed.
    QVERIFY2(said.trimmed().endsWith(": " + zrn::test::diskFullText()), qPrintable(said));
    // Each file there is whole: the template as shipped, every table readable.
    for (const QString &file : filesBelow(folder)) {
        // A template is compared byte for byte, while for a table it is enough that it reads. Any
        // count from 0 up will do, because the disk may have filled before or after it was made.
        if (file.startsWith("template/"))
            QCOMPARE(readFile(QDir(folder).filePath(file)), rtf::standardTemplate());
        else
            QVERIFY2(recordsOf(QDir(folder).filePath(file)) >= 0, qPrintable(file));
    }
    QVERIFY2(!filesBelow(folder).join(' ').contains(".tmp"), qPrintable(filesBelow(folder).join(' ')));

    // The same disk is enlarged instead of a new one being mounted, so the second run has to cope
    // with whatever the first one left there.
    QVERIFY(disk.resize(1024));
    const test::Run again = test::run(ZORNIK_SETUP_BIN, { folder });
    QVERIFY2(again.exitCode == 0, again.err.constData());
    QCOMPARE(readFile(QDir(folder).filePath("template/zrn_zr1.rtf")), rtf::standardTemplate());
    for (const QString &table : SetupTables)
        QCOMPARE(recordsOf(QDir(folder).filePath(table)), table.endsWith("ZR_VOP.DBF") ? 8 : 0);
}

// What a run killed part way left: the document table cut inside its header,
// the payment kinds with only their first three kinds, half the template, the
// temporary files of whole-file writes. The next run makes each anew.
void TestTools::setupFinishesWhatAnInterruptedRunLeft()
{
    QTemporaryDir dir;
    const test::Run first = test::run(ZORNIK_SETUP_BIN, { dir.path() });
    QCOMPARE(first.exitCode, 0);
    const QString documents = dir.filePath("dbf/ZRN.DBF");
    // The table has 52 fields, so its header takes 32 + 52 × 32 + 1 = 1697 bytes. Cutting at 700
    // leaves (700 - 32) / 32 = 20.9 field descriptors and no record that could be lost by making
    // the table anew.
    writeBytes(documents, readFile(documents).left(700));
    // A file of no bytes at all is the second form of an unfinished table, and it must be remade
    // like the one with a cut header.
    writeBytes(dir.filePath("dbf/zr_pl.DBF"), QByteArray());
    const QString kinds = dir.filePath("dbf/ZR_VOP.DBF");
    QVERIFY(QFile::remove(kinds));
    // This table is whole and readable, unlike the two above, but holds just the beginning of the
    // standard kinds. Compare setupKeepsKindsTheClerkChanged(), where a row of the clerk's own
    // stands among them and the table must be kept.
    QList<QVariantList> three;
    for (const store::PaymentKind &k : store::standardPaymentKinds().mid(0, 3))
        three.append({ double(k.code), k.name });
    dbf::Table::create(kinds, store::paymentKindFields(), three);
    const QString templ = dir.filePath("template/zrn_zr1.rtf");
    writeBytes(templ, rtf::standardTemplate().left(4000));
    // Both temporary names have the target's name, a short changing part and ".tmp". They sit
    // beside their targets, and the check of filesBelow() further down expects the next run to
    // have removed them.
    writeBytes(templ + ".4fzq1.tmp", rtf::standardTemplate().left(100));
    writeBytes(dir.filePath("dbf/ZR_NAZN.DBF.k2x.tmp"), "half a table");

    const test::Run r = test::run(ZORNIK_SETUP_BIN, { dir.path() });
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString said = QString::fromUtf8(r.out);
    for (const QString &remade : { documents, dir.filePath("dbf/zr_pl.DBF"), kinds })
        QVERIFY2(said.contains(QStringLiteral("Таблица ") + remade
                     + QStringLiteral(" осталась недописанной от прерванной установки: создана заново")),
            qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("Шаблон ") + templ
                 + QStringLiteral(" остался недописанным от прерванной установки: записан заново")),
        qPrintable(said));
    QCOMPARE(readFile(templ), rtf::standardTemplate());
    // Counting the rows covers the remade tables and the untouched ones alike; ZR_VOP.DBF must be
    // back from three kinds to all eight.
    for (const QString &table : SetupTables)
        QCOMPARE(recordsOf(dir.filePath(table)), table.endsWith("ZR_VOP.DBF") ? 8 : 0);
    QVERIFY2(!filesBelow(dir.path()).join(' ').contains(".tmp"), qPrintable(filesBelow(dir.path()).join(' ')));

    // Now all is whole: a further run changes nothing.
    const QByteArray before = readFile(kinds);
    const test::Run again = test::run(ZORNIK_SETUP_BIN, { dir.path() });
    QCOMPARE(again.exitCode, 0);
    // The word stands in the messages for a remade table and for a rewritten template, so its
    // absence rules out both.
    QVERIFY(!again.out.contains("заново"));
    QCOMPARE(readFile(kinds), before);
}

void TestTools::setupReportsADamagedTable_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("records behind a broken header") << "records";
    QTest::newRow("a short file that is not ours") << "foreign";
}

// A document table that may hold the clerk's orders is never made anew: the
// run names it and fails, and the file stays as it was.
void TestTools::setupReportsADamagedTable()
{
    QFETCH(QString, damage);

    QTemporaryDir dir;
    // No installer run has come before, so the folder for the damaged table must be made by hand.
    QVERIFY(QDir(dir.path()).mkpath("dbf"));
    const QString documents = dir.filePath("dbf/ZRN.DBF");
    if (damage == "records") {
        const test::Run made = test::python(
            "import sys, dbf\n"
            "t = dbf.Table(sys.argv[1], 'NDOC C(5); SUMD N(12,2)', codepage='cp1251')\n"
            "t.open(dbf.READ_WRITE)\n"
            "t.append(('7', 10.5))\n"
            "t.close()\n",
            { documents });
        QVERIFY2(made.exitCode == 0, made.err.constData());
        QByteArray bytes = readFile(documents);
        // Bytes 10 and 11 hold the record length, low byte first. The true length is 1 + 5 + 12 =
        // 18, and it becomes 1, so the header contradicts its own fields while the order with its
        // 10.5 is still in the file.
        bytes[10] = 1; // a record length shorter than its fields
        bytes[11] = 0;
        writeBytes(documents, bytes);
    } else {
        // These 17 bytes are fewer than the 32 of a table's fixed header. Being short must not be
        // enough to have the file taken for the installer's own unfinished work.
        writeBytes(documents, "NDOC;SUMD\n7;10.5\n");
    }
    const QByteArray before = readFile(documents);

    const test::Run r = test::run(ZORNIK_SETUP_BIN, { dir.path() });
    // The run ends with failure even though it lays out the other tables, so that whoever started
    // it learns that one of them needs attention.
    QCOMPARE(r.exitCode, 1);
    const QString said = QString::fromUtf8(r.err);
    QVERIFY2(said.contains(QStringLiteral("В таблице ") + documents
                 + QStringLiteral(" могут быть данные, поэтому она оставлена как была")),
        qPrintable(said));
    QCOMPARE(readFile(documents), before);
    // The rest of the folder is laid out all the same.
    QCOMPARE(recordsOf(dir.filePath("dbf/ZR_VOP.DBF")), 8);
}

// Kinds the clerk removed or added are the clerk's: kept, and named.
void TestTools::setupKeepsKindsTheClerkChanged()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("dbf"));
    const QString kinds = dir.filePath("dbf/ZR_VOP.DBF");
    QList<QVariantList> rows;
    // The first six of the eight standard kinds are written and two are left out, 16 and 17 by the
    // message expected below. The row 99 added after the loop is the clerk's own.
    for (const store::PaymentKind &k : store::standardPaymentKinds().mid(0, 6))
        rows.append({ double(k.code), k.name });
    rows.append({ 99.0, QStringLiteral("Свой вид") });
    dbf::Table::create(kinds, store::paymentKindFields(), rows);
    const QByteArray before = readFile(kinds);

    const test::Run r = test::run(ZORNIK_SETUP_BIN, { dir.path() });
    // A changed book is only reported. Unlike a damaged table it does not make the run fail.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(readFile(kinds), before);
    QVERIFY2(QString::fromUtf8(r.out).contains(QStringLiteral("в ней нет стандартных строк 16, 17")),
        r.out.constData());
}

void TestTools::dbfInfoAndDump()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dbf");
    // The three rows cover what a dump must treat specially: quotation marks and a comma inside a
    // text, a deleted record, and a record whose number, date and logical are all empty.
    const test::Run made = test::python(
        "import sys, dbf, datetime\n"
        "t = dbf.Table(sys.argv[1], 'NAME C(12); SUM N(10,2); D D; OK L', codepage='cp1251')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('Иванов, \"А\"', 1500.5, datetime.date(2024, 3, 1), True))\n"
        "t.append(('удалён', 2, None, False))\n"
        "t.append(('пусто', None, None, None))\n"
        "dbf.delete(t[1])\n"
        "t.close()\n",
        {path});
    QVERIFY2(made.exitCode == 0, made.err.constData());

    const test::Run info = test::run(ZORNIK_DBF_BIN, {"info", path});
    QCOMPARE(info.exitCode, 0);
    const QString infoText = QString::fromUtf8(info.out);
    // The count includes the deleted record, just as the dump lists it.
    QVERIFY(infoText.contains(QStringLiteral("Записей: 3\n")));
    QVERIFY(infoText.contains(QStringLiteral("Драйвер языка: 0xC9")));
    QVERIFY(infoText.contains("NAME,C,12,0\nSUM,N,10,2\nD,D,8,0\nOK,L,1,0\n"));

    const test::Run dump = test::run(ZORNIK_DBF_BIN, {"dump", path});
    QCOMPARE(dump.exitCode, 0);
    // The first column holds "*" for a deleted record. A text with commas or quotation marks is
    // quoted and its inner marks doubled, numbers lose their trailing zeros (1500.50 becomes
    // 1500.5), dates are written year first, and an empty value leaves an empty cell.
    QCOMPARE(QString::fromUtf8(dump.out),
             QStringLiteral("_deleted,NAME,SUM,D,OK\n"
                            ",\"Иванов, \"\"А\"\"\",1500.5,2024-03-01,T\n"
                            "*,удалён,2,,F\n"
                            ",пусто,,,\n"));
}

// A file other programs left untidy: garbage after a name's NUL, a count
// beyond the file, a comma for the point, asterisks of an overflow, a date
// of zeros and one of blanks. It reads, and what has no value is an empty cell.
void TestTools::dbfDumpsAMendableFile()
{
    // The header is built by hand, since a library would not write such a file. It states 15
    // January 2024 as its date, a header of 32 + 3 × 32 + 1 = 129 bytes and records of 1 + 4 + 6 +
    // 8 = 19 bytes; these lengths are right, and only the count is wrong.
    QByteArray bytes(32, '\0');
    bytes[0] = 0x03;
    bytes[1] = char(124);
    bytes[2] = 1;
    bytes[3] = 15;
    bytes[4] = 9;  // records counted, three in the file
    bytes[8] = char(32 + 3 * 32 + 1);
    bytes[10] = 1 + 4 + 6 + 8;
    bytes[29] = char(0xC9);
    // A descriptor has 32 bytes: the name from byte 0, the type at 11, the width at 16 and the
    // decimals at 17. As replace() swaps equal lengths, the block keeps its size.
    auto field = [&](const QByteArray &name, char type, int width, int decimals) {
        QByteArray d(32, '\0');
        d.replace(0, name.size(), name);
        d[11] = type;
        d[16] = char(width);
        d[17] = char(decimals);
        bytes += d;
    };
    // The length of 8 is given because the literal contains a NUL. Without it the array would end
    // at "NAME" and the garbage behind the name would never reach the file.
    field(QByteArray("NAME\0XY\x01", 8), 'C', 4, 0);
    field("AMT", 'N', 6, 2);
    field("D", 'D', 8, 0);
    // This byte closes the list of fields. The records follow at once, each starting with its
    // deletion mark and exactly 19 bytes long, so a change to one must keep that length.
    bytes += '\x0D';
    bytes += " \xE8\xE2\xE0\xED 12,5000000000";
    bytes += "*efgh******        ";
    bytes += " ijkl  1.2520240229";

    QTemporaryDir dir;
    const QString path = dir.filePath("untidy.dbf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    const test::Run info = test::run(ZORNIK_DBF_BIN, {"info", path});
    QCOMPARE(info.exitCode, 0);
    // The count comes from the file's size, not from its header: 186 bytes less the header's 129
    // leave 57, and 57 / 19 = 3.
    QVERIFY2(info.out.contains(QString::fromUtf8("Записей: 3\n").toUtf8()), info.out.constData());
    QVERIFY(info.out.contains("NAME,C,4,0\nAMT,N,6,2\nD,D,8,0\n"));
    const test::Run dump = test::run(ZORNIK_DBF_BIN, {"dump", path});
    QCOMPARE(dump.exitCode, 0);
    QCOMPARE(QString::fromUtf8(dump.out),
             QStringLiteral("_deleted,NAME,AMT,D\n"
                            ",иван,12.5,\n"
                            "*,efgh,,\n"
                            ",ijkl,1.25,2024-02-29\n"));
    QCOMPARE(readFile(path), bytes);  // looking changes nothing
}

void TestTools::dbfDumpsEveryDigitOfAnAmount()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sums.dbf");
    using text::Money;
    // The amounts go in as whole kopecks because a double is exact only up to about 9 × 10^15. The
    // second one, 99999999999999999, would become 10^17 as a double and print as 1000000000000000.
    // Both large amounts fill the field's 18 characters exactly: 15 digits, the point and 2 more.
    dbf::Table::create(path, {{"SUMD", 'N', 18, 2}, {"N_REC", 'N', 10, 0}},
        {{QVariant::fromValue(Money::fromKopecks(12345678901234567)), 1.0},
         {QVariant::fromValue(Money::fromKopecks(99999999999999999)), 2.0},
         {QVariant::fromValue(Money::fromKopecks(-5)), 3.0},
         {QVariant::fromValue(Money::fromKopecks(150000)), 4.0},
         {QVariant(), 5.0}});
    const test::Run dump = test::run(ZORNIK_DBF_BIN, {"dump", path});
    QCOMPARE(dump.exitCode, 0);
    // Whole roubles lose their decimals, so 150000 kopecks print as 1500, while 5 kopecks keep the
    // leading zero and the sign. A null value is an empty cell, not a zero.
    QCOMPARE(QString::fromUtf8(dump.out),
             QStringLiteral("_deleted,SUMD,N_REC\n"
                            ",123456789012345.67,1\n"
                            ",999999999999999.99,2\n"
                            ",-0.05,3\n"
                            ",1500,4\n"
                            ",,5\n"));
}

void TestTools::dbfDamagedFileFailsCleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // This is a fixed header with the table mark but with zeros for the count and both lengths.
    // Closed at once by 0x0D, it makes a file that begins like a table and has no field.
    QByteArray header(32, '\0');
    header[0] = 0x03;
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("cut inside the header") << QByteArray("\x03\x7c\x01", 3);
    QTest::newRow("no field descriptors") << (header + QByteArray(1, '\x0d'));
    QTest::newRow("text file") << QByteArray("NDOC;SUMD\n1;2\n");
}

void TestTools::dbfDamagedFileFailsCleanly()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.dbf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // Both commands must fail in the same way, with exit code 1 and the file's name in the error
    // text, so that a crash or an empty listing does not pass for an answer.
    for (const char *command : {"info", "dump"}) {
        const test::Run r = test::run(ZORNIK_DBF_BIN, {command, path});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("bad.dbf"), r.err.constData());
    }
    // A file that does not exist ends with the same exit code as a damaged one.
    const test::Run missing = test::run(ZORNIK_DBF_BIN, {"info", dir.filePath("none.dbf")});
    QCOMPARE(missing.exitCode, 1);
}

// Neither program under test is looked at through a window, so this main creates no GUI
// application and the tests run without a display.
QTEST_GUILESS_MAIN(TestTools)
#include "tst_tools.moc"
