// The central bank's ED807 document as other programs write it, read by
// BankSource from a real file and, as the reference, by Qt's own
// QXmlStreamReader: both must find the same banks in every shape of a
// well-formed document, and both must refuse a malformed one, the
// program's error naming the file and the line.

#include "processes.h"

#include "import/banksource.h"
#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace zrn;
using importing::BankRecord;
using importing::BankSource;

namespace {

// The fields of a bank as text, in one order.
using Fields = QStringList;

// Flattens a record into twelve texts and a date. The order must stay that of the list built at
// the end of each entry in reference(), because the two are compared position by position.
Fields fieldsOf(const BankRecord &b)
{
    Fields f;
    for (const QByteArray *v : { &b.NEWNUM, &b.NAMEP, &b.NAMEN, &b.NNP, &b.KSNP, &b.RGN, &b.IND,
             &b.TNP, &b.ADR, &b.REGN, &b.PZN, &b.RKC })
        f << text::fromCp1251(*v);
    // ISO form gives back the document's own spelling, such as 1991-06-20. A null date gives an
    // empty string, which is also what the reference has for a missing DateIn.
    f << b.DT_IZM.toString(Qt::ISODate);
    return f;
}

// Travels through the test data as int and is cast back in sameBanks().
enum class Bytes { Cp1251, Utf8, Utf8Bom };

QByteArray encoded(const QString &doc, Bytes bytes)
{
    if (bytes == Bytes::Cp1251)
        return text::toCp1251(doc);
    // The mark is put on as raw bytes in front of the encoded text, so the document strings
    // themselves never contain it.
    return (bytes == Bytes::Utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + doc.toUtf8();
}

// What the directory takes from each entry, read by QXmlStreamReader from
// the document made UTF-8 (Qt without ICU has no windows-1251). Empty with
// `error` set when Qt finds the document malformed.
QList<Fields> reference(const QString &doc, QString *error = nullptr)
{
    // The text goes to Qt as UTF-8 bytes, so a declaration that still said windows-1251 would
    // contradict them. Documents without that declaration pass unchanged.
    QString utf8Doc = doc;
    utf8Doc.replace(
        QStringLiteral("encoding=\"windows-1251\""), QStringLiteral("encoding=\"UTF-8\""));
    QXmlStreamReader xml(utf8Doc.toUtf8());
    const QString ns = QStringLiteral("urn:cbr-ru:ed:v2.0");
    // Compares the local name and the namespace, not the prefix: ed:ED807 bound to the right
    // namespace passes, while a plain ParticipantInfo under urn:y does not.
    auto isEd
        = [&](const char *n) { return xml.name() == QLatin1String(n) && xml.namespaceUri() == ns; };
    // As the directory holds it: code page 1251, '?' for what it lacks.
    auto attr = [&](const QXmlStreamAttributes &a, const char *n) {
        // The trip through the code page loses the same characters as the directory does: &#x4E2D;
        // comes back as '?'. A missing attribute gives an empty string.
        return text::fromCp1251(text::toCp1251(a.value(QLatin1String(n))));
    };
    QList<Fields> banks;
    if (xml.readNextStartElement() && isEd("ED807")) {
        while (xml.readNextStartElement()) {
            if (!isEd("BICDirectoryEntry")) {
                // Reads up to the end of the foreign element, so whatever is nested in it is not
                // mistaken for part of an entry.
                xml.skipCurrentElement();
                continue;
            }
            const QString bic = attr(xml.attributes(), "BIC");
            // Declared inside the loop so that an entry without some element gets empty fields,
            // not those of the bank before it.
            QString namep, nnp, rgn, ind, tnp, adr, regn, pzn, date, ks, rkc, anyKs, anyRkc;
            while (xml.readNextStartElement()) {
                const QXmlStreamAttributes a = xml.attributes();
                if (isEd("ParticipantInfo")) {
                    namep = attr(a, "NameP");
                    tnp = attr(a, "Tnp");
                    // Type and name of the place are joined, "г" and "Москва" giving "г Москва".
                    // Trimming removes the stray blank when either is missing.
                    nnp = (tnp + u' ' + attr(a, "Nnp")).trimmed();
                    adr = attr(a, "Adr");
                    rgn = attr(a, "Rgn");
                    ind = attr(a, "Ind");
                    regn = attr(a, "RegN");
                    pzn = attr(a, "PtType");
                    date = attr(a, "DateIn");
                } else if (isEd("Accounts") && attr(a, "RegulationAccountType") == u"CRSA") {
                    const QString status = attr(a, "AccountStatus");
                    // The first CRSA account that is ACAC or has no status wins. The first CRSA
                    // account of whatever status is kept apart in anyKs, for entries that have no
                    // such account.
                    if ((status.isEmpty() || status == u"ACAC") && ks.isEmpty()) {
                        ks = attr(a, "Account");
                        rkc = attr(a, "AccountCBRBIC");
                    }
                    if (anyKs.isEmpty()) {
                        anyKs = attr(a, "Account");
                        anyRkc = attr(a, "AccountCBRBIC");
                    }
                }
                // Consumes the child up to its end tag, whether it was used or not. Without this
                // the next readNextStartElement() would look inside the child or stop at its end
                // instead of moving to its sibling.
                xml.skipCurrentElement();
            }
            // NameP fills both NAMEP and NAMEN. The account and its AccountCBRBIC switch to the
            // fallback on the same test, so they come from one Accounts element.
            banks << Fields { bic, namep, namep, nnp, ks.isEmpty() ? anyKs : ks, rgn, ind, tnp, adr,
                regn, pzn, ks.isEmpty() ? anyRkc : rkc, date };
        }
    }
    // The loops above stop at the end of the root or at a root of another name. Reading on to the
    // end lets Qt find faults behind it, such as a second root.
    while (!xml.atEnd())
        xml.readNext();
    if (error)
        *error = xml.hasError() ? xml.errorString() : QString();
    // A fault drops the banks already gathered here, unlike readFile(), which keeps them.
    return xml.hasError() ? QList<Fields>() : banks;
}

struct Outcome
{
    QList<Fields> banks; // those handed over, also before a fault
    QString error;
};

// Runs BankSource over a file and turns a thrown Error into text. The banks are appended to `o` as
// they come, so those delivered before the exception survive it, and malformed() counts them.
Outcome readFile(const QString &path)
{
    Outcome o;
    try {
        const std::unique_ptr<BankSource> source = BankSource::open(path);
        source->read([] { return false; }, [&](const BankRecord &b) { o.banks << fieldsOf(b); });
    } catch (const Error &e) {
        o.error = e.text();
    }
    return o;
}

// Written as one line that ends in a newline, like Prolog. The line numbers expected in
// malformed_data() rest on this: a further line break here would shift them.
const QString Root
    = QStringLiteral("<ED807 xmlns=\"urn:cbr-ru:ed:v2.0\" "
                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xsi:schemaLocation=\"urn:cbr-ru:ed:v2.0 ED807.xsd\" EDNo=\"1\" "
                     "EDDate=\"2024-11-05\" EDAuthor=\"4583001999\">\n");
const QString Prolog = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n");

// The name goes in as raw markup, unescaped, so callers can pass references such as &amp; or
// deliberately broken text. Both placeholders are filled in one call, so a percent sign in the
// name is not taken for a placeholder.
QString participant(const QString &name, const QString &more = QString())
{
    return QStringLiteral("<ParticipantInfo NameP=\"%1\" RegN=\"1481\" Rgn=\"45\" Ind=\"117312\" "
                          "Tnp=\"г\" Nnp=\"Москва\" Adr=\"ул Вавилова, 19\" DateIn=\"1991-06-20\" "
                          "PtType=\"20\"%2/>")
        .arg(name, more);
}

// The default status is the one that counts as active; the deleted account in sameBanks_data()
// passes ACDL instead.
QString accounts(const QString &number, const QString &status = QStringLiteral("ACAC"))
{
    return QStringLiteral("<Accounts Account=\"%1\" RegulationAccountType=\"CRSA\" CK=\"59\" "
                          "AccountCBRBIC=\"044525000\" AccountStatus=\"%2\"/>")
        .arg(number, status);
}

// An entry takes exactly four lines: the start tag, the participant, the account with `inside`
// behind it, and the end tag. The account has 20 digits: 044525225 gives 301018104, then
// 044525225, then 00.
QString entry(const QString &bic, const QString &name, const QString &inside = QString())
{
    return QStringLiteral("  <BICDirectoryEntry BIC=\"%1\">\n    %2\n    %3%4\n  "
                          "</BICDirectoryEntry>\n")
        .arg(bic, participant(name), accounts(QStringLiteral("301018104") + bic.right(9) + "00"),
            inside);
}

QString plainDocument(int entries)
{
    QString body;
    for (int i = 0; i < entries; ++i)
        body += entry(QStringLiteral("04452%1").arg(i, 4, 10, QLatin1Char('0')),
            QStringLiteral("Банк N%1").arg(i));
    return Prolog + Root + body + QStringLiteral("</ED807>\n");
}

// Enough entries, of lengths that differ, that the reader's pieces of a
// megabyte end inside names, values and references.
QString largeDocument(int entries)
{
    QString body;
    for (int i = 0; i < entries; ++i) {
        // The tail of 0 to 36 letters makes neighbouring entries differ in length, so the ends of
        // the pieces fall at varying places in the markup.
        const QString name
            = QStringLiteral("ООО &quot;Банк&quot; &amp; Ко N%1 ").arg(i) + QString(i % 37, u'Я');
        // Every third entry gets a comment and an element that the directory does not use. They
        // stay on the account's line, which keeps entries at four lines.
        body += entry(QStringLiteral("04%1").arg(i, 7, 10, QLatin1Char('0')), name,
            i % 3 ? QString() : QStringLiteral("<!-- примечание --><SWBICS SWBIC=\"SABRRUMM\"/>"));
    }
    return Prolog + Root + body + QStringLiteral("</ED807>\r\n");
}

} // namespace

// Each document is built as text, encoded, written to a file and read through readFile(). The
// well-formed ones are compared with reference() field by field; the malformed ones must fail in
// both readers, with the program's message checked for its path, line and cause.
class TestBankSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void sameBanks_data();
    void sameBanks();
    void malformed_data();
    void malformed();
    void errorLineInEveryLineEnd_data();
    void errorLineInEveryLineEnd();
    void zippedAsPlain();
    void overlongValue();

private:
    // Gives each document a file name of its own, so one row does not overwrite another's. qFatal
    // is used because QVERIFY returns without a value and cannot stand in a function that returns
    // a QString. The file is closed on return, before a reader opens it.
    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("ed807_%1.xml").arg(++m_files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Removes the folder with all written documents when the test object is destroyed.
    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestBankSource::sameBanks_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("bytes");
    // The expected count is stated apart from the reference, so that two readers both finding
    // nothing would not pass for agreement.
    QTest::addColumn<int>("banks");

    // The second bank lists a deleted account (ACDL) before an active one. The active
    // 30101810400000000001 must be taken although it comes later.
    const QString two = entry("044525225", "ПАО Сбербанк")
        + QStringLiteral("  <BICDirectoryEntry BIC=\"044525000\">\n    %1\n    %2%3\n"
                         "  </BICDirectoryEntry>\n")
              .arg(participant("ГУ Банка России"), accounts("30101810999999999999", "ACDL"),
                  accounts("30101810400000000001"));
    const QString end = QStringLiteral("</ED807>\n");
    QTest::newRow("windows-1251, double quotes")
        << Prolog + Root + two + end << int(Bytes::Cp1251) << 2;
    // Nothing in the text names the encoding here; the reader has only the mark and XML's default
    // of UTF-8.
    QTest::newRow("UTF-8 with a byte-order mark, no declaration")
        << Root + two + end << int(Bytes::Utf8Bom) << 2;
    // Single quotes allow plain double quotes inside NameP. The account has no AccountStatus,
    // which counts as active.
    QTest::newRow("UTF-8 declared in single quotes, standalone")
        << "<?xml version='1.0' encoding='utf-8' standalone='yes'?>" + Root
            + "<BICDirectoryEntry BIC='044525225'><ParticipantInfo NameP='АО \"Банк\"' Nnp='Тверь' "
              "Tnp='г'/><Accounts Account='30101810400000000225' "
              "RegulationAccountType='CRSA'/></BICDirectoryEntry>"
            + end
        << int(Bytes::Utf8) << 1;
    QTest::newRow("a prefix for the namespace") << Prolog
            + "<ed:ED807 xmlns:ed=\"urn:cbr-ru:ed:v2.0\" EDNo=\"1\">\n"
              "<ed:BICDirectoryEntry BIC=\"044525225\"><ed:ParticipantInfo NameP=\"Банк\" "
              "Nnp=\"Москва\"/><ed:Accounts Account=\"30101810400000000225\" "
              "RegulationAccountType=\"CRSA\"/></ed:BICDirectoryEntry>\n</ed:ED807>\n"
                                                << int(Bytes::Cp1251) << 1;
    // Three ways to be foreign: an entry whose default namespace is another one, a prefixed
    // ParticipantInfo, and an unprefixed one inside x:Info, where xmlns has changed the default.
    // Only "Свой" may come out, and its account is found through a prefix bound to the right
    // namespace.
    QTest::newRow("elements of the same names in other namespaces") << Prolog + Root
            + "<BICDirectoryEntry xmlns=\"urn:other\" BIC=\"000000001\"><ParticipantInfo "
              "NameP=\"Чужой\"/></BICDirectoryEntry>\n"
              "<BICDirectoryEntry BIC=\"044525225\"><o:ParticipantInfo xmlns:o=\"urn:other\" "
              "NameP=\"Чужой\"/><x:Info xmlns:x=\"urn:x\" xmlns=\"urn:y\"><ParticipantInfo "
              "NameP=\"Тоже чужой\"/></x:Info>"
            + participant("Свой")
            + "<ed:Accounts xmlns:ed=\"urn:cbr-ru:ed:v2.0\" "
              "Account=\"30101810400000000225\" RegulationAccountType=\"CRSA\"/>"
              "</BICDirectoryEntry>\n"
            + end << int(Bytes::Cp1251) << 1;
    // Decimal 1041 and hexadecimal 411 are the same letter Б, and &#x44f; is я. The value
    // therefore reads "Банк" & <Ко> 'N1' ББя ? A, with '?' for the character that code page 1251
    // lacks.
    const QString references = QStringLiteral(
        "&quot;Банк&quot; &amp; &lt;Ко&gt; &apos;N1&apos; &#1041;&#x411;&#x44f; &#x4E2D; &#65;");
    for (const auto &[name, bytes] :
        { std::pair { "entities and character references, windows-1251", Bytes::Cp1251 },
            std::pair { "entities and character references, UTF-8", Bytes::Utf8 } }) {
        QString prolog = Prolog;
        // The declaration has to name the encoding the bytes are written in, or the row would test
        // a contradiction.
        if (bytes == Bytes::Utf8)
            prolog.replace("windows-1251", "UTF-8");
        QTest::newRow(name) << prolog + Root + entry("044525225", references) + end << int(bytes)
                            << 1;
    }
    // XML turns a literal line break or tab in a value into a blank, with CR LF counting as one,
    // but keeps characters given by reference. The name becomes "Банк", two blanks, "на двух
    // строках", then a real line feed and tab before "и", and a carriage return before "так".
    QTest::newRow("line breaks and tabs inside values, CR LF lines")
        << QString(Prolog + Root
               + entry("044525225", "Банк\r\n\tна\rдвух\nстроках&#10;&#9;и&#13;так")
               + "<BICDirectoryEntry\r\n BIC=\"044525000\"\r\n><ParticipantInfo\tNameP=\"Б\"\r\n"
                 "/></BICDirectoryEntry>\r\n"
               + end)
               .replace(QStringLiteral(">\n"), QStringLiteral(">\r\n"))
        << int(Bytes::Cp1251) << 2;
    // Entries inside a comment or CDATA are text and must not be counted. The "]]" before the
    // CDATA section has no ">" after it, and "]] >" inside it has a blank, so neither closes
    // anything.
    QTest::newRow("comments, instructions, CDATA and text")
        << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<!-- <ED807> - не он -->\n"
           "<?mso-application progid=\"Word\"?>\n"
            + Root
            + "<!--<BICDirectoryEntry BIC=\"000000001\"/>-->\n"
              "<BICDirectoryEntry BIC=\"044525225\">Текст &amp; ещё &#x41; > и ]]"
              "<![CDATA[<BICDirectoryEntry BIC=\"000000002\"> & ]] > ]]>"
              "<?pi внутри?>"
            + participant("Банк") + "<Extra>текст<!----></Extra></BICDirectoryEntry>\n" + end
            + "<!-- после -->\n<?pi?>\n  \n"
        << int(Bytes::Cp1251) << 1;
    QTest::newRow("blanks around = and before >") << Prolog
            + "<ED807   xmlns = 'urn:cbr-ru:ed:v2.0'\n>"
            + "<BICDirectoryEntry  BIC =\t\"044525225\" ><ParticipantInfo NameP = \"Банк\" >"
              "</ParticipantInfo ><Accounts Account=\"30101810400000000225\" "
              "RegulationAccountType=\"CRSA\" ></Accounts\n></BICDirectoryEntry>"
            + "</ED807 >" << int(Bytes::Cp1251) << 1;
    // The quoted default value contains "]>", which must not be taken for the end of the
    // declaration.
    QTest::newRow("document type declaration") << Prolog
            + "<!DOCTYPE ED807 [\n <!ELEMENT ED807 ANY>\n <!ATTLIST ED807 EDNo CDATA "
              "\"]>\">\n]>\n"
            + Root + entry("044525225", "Банк")
            + end << int(Bytes::Cp1251) << 1;
    QTest::newRow("no entries") << Prolog + "<ED807 xmlns=\"urn:cbr-ru:ed:v2.0\"/>"
                                << int(Bytes::Cp1251) << 0;
    QTest::newRow("pieces end inside names and references")
        << largeDocument(6000) << int(Bytes::Cp1251) << 6000;
    QString large = largeDocument(3000);
    // Cyrillic letters take two bytes in UTF-8, so a piece may also end in the middle of a letter.
    QTest::newRow("the same in UTF-8")
        << large.replace("windows-1251", "UTF-8") << int(Bytes::Utf8) << 3000;
}

void TestBankSource::sameBanks()
{
    QFETCH(QString, document);
    QFETCH(int, bytes);
    QFETCH(int, banks);
    QString qtError;
    const QList<Fields> expected = reference(document, &qtError);
    // Checks the row before the program: if Qt refuses the document, the test data is at fault and
    // the comparison below would mean nothing.
    QVERIFY2(qtError.isEmpty(), qPrintable(qtError));
    QCOMPARE(expected.size(), banks);

    const Outcome read = readFile(write(encoded(document, Bytes(bytes))));
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    // Must come before the loop, which indexes both lists up to `banks`.
    QCOMPARE(read.banks.size(), banks);
    for (int i = 0; i < banks; ++i)
        QCOMPARE(read.banks[i], expected[i]);
}

void TestBankSource::malformed_data()
{
    QTest::addColumn<QString>("document");
    // An entry is handed over at its end tag, so a fault inside entry i leaves i banks, counting
    // from zero.
    QTest::addColumn<int>("before"); // banks handed over before the fault
    QTest::addColumn<QString>("cause");

    // Line 1 the prolog, 2 the root, entries of four lines from line 3.
    const QString good = plainDocument(3);
    auto broken = [&](const QString &from, const QString &to) {
        QString doc = good;
        const int at = doc.lastIndexOf(from);
        if (at < 0)
            qFatal("no %s", qPrintable(from));
        return doc.replace(at, from.size(), to);
    };
    const QString inSecond = QStringLiteral("Банк N1");
    QTest::newRow("cut inside a tag")
        << good.left(good.indexOf("044520002") + 4) << 2 << "документ обрывается на строке 11";
    QTest::newRow("cut inside the root")
        << good.left(good.lastIndexOf("</ED807>")) << 3 << "документ обрывается на строке 15";
    QTest::newRow("cut inside a comment")
        << broken("</ED807>", "<!-- конец ") << 3 << "документ обрывается на строке 16";
    QTest::newRow("end tag of another element")
        << broken("</BICDirectoryEntry>", "</BICDirectoryEntr>") << 2
        << "XML повреждён в строке 14: закрывающий тег </BICDirectoryEntr>";
    QTest::newRow("end tag without a start")
        << good + "</ED807>" << 3 << "строке 16: закрывающий тег </ED807> без открывающего";
    QTest::newRow("unknown entity")
        << broken(inSecond, "Банк&nbsp;N1") << 1 << "строке 8: неизвестная сущность &nbsp;";
    QTest::newRow("ampersand alone") << broken(inSecond, "Банк & Ко") << 1 << "строке 8: знак «&»";
    QTest::newRow("reference without a semicolon")
        << broken(inSecond, "Банк &amp Ко") << 1 << "строке 8: ссылка на сущность &amp без «;»";
    QTest::newRow("reference to character zero")
        << broken(inSecond, "Банк &#0;") << 1 << "строке 8: ссылка на символ";
    QTest::newRow("reference to a surrogate")
        << broken(inSecond, "Банк &#xD800;") << 1 << "строке 8: ссылка на символ";
    QTest::newRow("less-than in a value")
        << broken(inSecond, "Банк <Ко>") << 1 << "строке 8: знак «<» в значении атрибута";
    QTest::newRow("attribute twice")
        << broken("BIC=\"044520001\"", "BIC=\"044520001\" BIC=\"044520001\"") << 1
        << "строке 7: атрибут BIC повторён";
    QTest::newRow("value without quotes") << broken("BIC=\"044520001\"", "BIC=044520001") << 1
                                          << "строке 7: значение атрибута BIC не в кавычках";
    QTest::newRow("attributes run together") << broken("Rgn=\"45\" Ind", "Rgn=\"45\"Ind") << 2
                                             << "строке 12: атрибуты в теге не разделены";
    QTest::newRow("prefix not declared") << broken("<Accounts", "<x:Accounts") << 2
                                         << "строке 13: префикс пространства имён x не объявлен";
    QTest::newRow("prefix of an attribute not declared")
        << broken("RegN=", "q:RegN=") << 2 << "строке 12: префикс пространства имён q не объявлен";
    QTest::newRow("second root") << good + "<ED807/>" << 3 << "строке 16: после корневого элемента";
    QTest::newRow("text after the root")
        << good + "конец" << 3 << "строке 16: текст после корневого";
    QTest::newRow("text before the root")
        << QString(good).replace(Root, "текст" + Root) << 0 << "строке 2: текст перед корневым";
    QTest::newRow("two hyphens in a comment") << broken("</ED807>", "<!-- a -- b --></ED807>") << 3
                                              << "строке 15: «--» внутри комментария";
    QTest::newRow("control character")
        << broken(inSecond, QStringLiteral("Банк\x01")) << 1 << "строке 8: знак с кодом 0x01";
    QTest::newRow("declaration not at the start")
        << "\n" + good << 0 << "строке 2: объявление XML не в начале";
    QTest::newRow("CDATA outside the root")
        << good + "<![CDATA[x]]>" << 3 << "строке 16: раздел CDATA вне корневого";
    QTest::newRow("unknown markup") << broken("</ED807>", "<!ENTITY x \"y\"></ED807>") << 3
                                    << "строке 15: неизвестная разметка";
    // The line counted on across the pieces the document is read in.
    QString large = largeDocument(5000);
    const int at = large.indexOf("<BICDirectoryEntry BIC=\"040004321\"");
    large.replace(large.indexOf("</BICDirectoryEntry>", at), 20, "</BICDirectoryEntry=>");
    QTest::newRow("a fault megabytes in")
        << large << 4321 << "XML повреждён в строке 17290: в закрывающем теге";
}

void TestBankSource::malformed()
{
    QFETCH(QString, document);
    QFETCH(int, before);
    QFETCH(QString, cause);
    QString qtError;
    // Only the error matters here; the banks are dropped. It proves that the row really is
    // malformed by a second opinion.
    reference(document, &qtError);
    QVERIFY2(!qtError.isEmpty(), "Qt's reader takes the document as well formed");

    const QString path = write(encoded(document, Bytes::Cp1251));
    const Outcome read = readFile(path);
    QVERIFY2(read.error.contains(QDir::toNativeSeparators(path)), qPrintable(read.error));
    // The cause is a fragment of the message, with the line number in it, so the rest of the
    // wording may change freely.
    QVERIFY2(read.error.contains(cause), qPrintable(read.error));
    QCOMPARE(read.banks.size(), before);
}

// A line ends at LF, at CR LF or at CR alone, and the error names the same
// line in each; also past the reader's pieces of a megabyte, where a CR LF
// may be cut between two of them.
void TestBankSource::errorLineInEveryLineEnd_data()
{
    QTest::addColumn<QString>("document"); // with LF line ends
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cause");

    QTest::newRow("attribute twice") << plainDocument(3) << "BIC=\"044520001\""
                                     << "BIC=\"044520001\" BIC=\"044520001\"" << "атрибут BIC повторён";
    // An empty replacement marks a document cut short, and the test then expects the last line
    // instead of the place of the change.
    QTest::newRow("cut inside the root")
        << plainDocument(3) << "</ED807>\n" << "" << "документ обрывается";
    QString large = largeDocument(9000);
    // largeDocument() ends in CR LF. Left so, the test's replacement of LF would make CR CR LF of
    // it, which is two line ends.
    large.replace("\r\n", "\n");
    QTest::newRow("past a megabyte") << large << "</BICDirectoryEntry>"
                                     << "</BICDirectoryEntr>" << "закрывающий тег </BICDirectoryEntr>";
}

void TestBankSource::errorLineInEveryLineEnd()
{
    QFETCH(QString, document);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, cause);
    const int at = document.lastIndexOf(from);
    QVERIFY(at >= 0);
    document.replace(at, from.size(), to);
    // Where the fault shows: the broken tag's line, or the last line of a
    // document cut short.
    const int line = int(document.left(to.isEmpty() ? document.size() : at).count(u'\n')) + 1;
    for (const char *ends : { "\n", "\r\n", "\r" }) {
        // Works on a copy, so each round starts again from the LF form.
        const QString shaped = QString(document).replace(u'\n', QString::fromLatin1(ends));
        const Outcome read = readFile(write(encoded(shaped, Bytes::Cp1251)));
        QVERIFY2(read.error.contains(cause), qPrintable(read.error));
        // The line end is printed in hexadecimal, 0a, 0d0a or 0d, since it would not be visible in
        // the failure message.
        QVERIFY2(read.error.contains(QStringLiteral("строке %1").arg(line)),
            qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(ends).toUtf8().toHex(), read.error)));
    }
}

// The archive unpacks in pieces of its own sizes, read ahead on a thread.
void TestBankSource::zippedAsPlain()
{
    const QString plain = write(encoded(largeDocument(6000), Bytes::Cp1251));
    const QString zipped = m_dir.filePath(QStringLiteral("20241105_ED807_full.zip"));
    const test::Run zip = test::python(QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[2], '20241105_ED807_full.xml')
)"),
        { zipped, plain });
    QVERIFY2(zip.exitCode == 0, zip.err.constData());
    const Outcome fromPlain = readFile(plain), fromZip = readFile(zipped);
    QVERIFY2(fromZip.error.isEmpty(), qPrintable(fromZip.error));
    QCOMPARE(fromZip.banks.size(), 6000);
    // With the size already known to be 6000, equality also shows that the plain file was read in
    // full, so its error needs no check of its own.
    QVERIFY(fromZip.banks == fromPlain.banks);
}

// A value of tens of megabytes is no bank's: refused before it is held whole.
void TestBankSource::overlongValue()
{
    const QByteArray doc = text::toCp1251(Prolog + Root
                               + "<BICDirectoryEntry BIC=\"044525225\"><ParticipantInfo NameP=\"")
        + QByteArray(65 << 20, '\xDF') + "\"/></BICDirectoryEntry></ED807>";
    const QString path = write(doc);
    const Outcome read = readFile(path);
    QVERIFY2(read.error.contains(QDir::toNativeSeparators(path)), qPrintable(read.error));
    QVERIFY2(read.error.contains(QStringLiteral("в строке 3: разметка или текст длиннее 64 МБ")),
        qPrintable(read.error));
    // The only entry never reaches its end tag, so no bank may have been handed over.
    QVERIFY(read.banks.isEmpty());
}

// Nothing here needs a window, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(TestBankSource)
#include "tst_banksource.moc"
