// The payment order drawn as a PDF page by the program itself, read back by
// poppler's tools, which we did not write.

#include "processes.h"

#include "printing/amountwords.h"
#include "printing/pdfform.h"
#include "printing/pdfpage.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;
using Fields = QHash<QString, QString>;

// Draws orders with paymentOrderPdf() and boxes of text with PdfPage, then judges the bytes
// through command-line tools or against the page Qt makes of the same input. An order travels as a
// hash of field names, handed over by lookup functions, into a PDF, a temporary file and back as
// text, word boxes or grey pixels. Qt Test runs the slots in the order declared here, and the
// fonts grow over the whole run, so what an earlier test drew is already in the fonts a later one
// meets.
class TestPdfForm : public QObject
{
    Q_OBJECT

private slots:
    void onePageWithEveryValueInsideIt();
    void emptyOrderStillDrawsTheForm();
    void looksAsQtDrawsIt_data();
    void looksAsQtDrawsIt();
    void everyOrderSharesTheFontsOfTheRun();
    void textSetAsQtSetsIt_data();
    void textSetAsQtSetsIt();
};

namespace {

// Every field of the order at its full width.
QHash<QString, QString> fullWidthOrder()
{
    // Long values are repeated past their width and then cut, so the width is met exactly: 26
    // characters four times make 104, cut to 80, and 33 characters eight times make 264, cut to
    // 250. If a width grows, the repeats must grow with it, or left() finds nothing to cut and the
    // value stays short.
    return {
        {"ndoc", "99999"},
        {"date_doc", "31.12.2026"},
        {"vplat", "Электронно"},
        {"status", "01"},
        {"inna", "770123456789"},
        {"kppa", "770101001"},
        {"name_ca", QString(QStringLiteral("ПлательщикОченьДлинноеИмя ")).repeated(4).left(80)},
        {"lsa", "40702810900000000001"},
        {"name_ba", QString(QStringLiteral("БанкПлательщика ")).repeated(6).left(80)},
        {"citya", QString(QStringLiteral("Городплательщика ")).repeated(2).left(30)},
        {"bica", "044525225"},
        {"ksa", "30101810400000000225"},
        {"name_bb", QString(QStringLiteral("БанкПолучателя ")).repeated(6).left(80)},
        {"cityb", QString(QStringLiteral("Городполучателя ")).repeated(2).left(30)},
        {"bicb", "044525593"},
        {"ksb", "30101810200000000593"},
        {"innb", "7707083893"},
        {"kppb", "773601001"},
        {"lsb", "40702810438000000002"},
        {"name_cb", QString(QStringLiteral("ПолучательОченьДлинноеИмя ")).repeated(4).left(80)},
        {"vop", "01"},
        {"date_pl", "31.12.2026"},
        {"och", "5"},
        {"uin", "1234567890123456789012345"},
        {"kbk", "18210102010011000110"},
        {"oktmo", "45382000000"},
        {"osn", "ТП"},
        {"nperiod", "МС.12.2026"},
        {"nnumdoc", "123456789012345"},
        {"ndatedoc", "31.12.2026"},
        {"nazn", QString(QStringLiteral("Оплата по договору поставки № 17 ")).repeated(8).left(250)},
    };
}

struct Page
{
    // Becomes -1 in readBack() when pdfinfo prints no page count, so a file it could not read
    // differs from any real count.
    int pages = 0;
    QString text;
    QStringList outside; // words whose box leaves the page
};

// Goes through a real file because the tools take a path. The file is closed before the first tool
// runs, or part of the bytes could still sit in QFile's buffer. The folder goes with its contents
// when the function returns.
Page readBack(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("order.pdf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    Page page;
    const test::Run info = test::run(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.out));
    page.pages = pages.hasMatch() ? pages.captured(1).toInt() : -1;
    // With -raw the text comes in the order it was drawn, so a value wrapped over two lines stays
    // together instead of mixing with the box beside it. The final "-" sends the text to standard
    // output.
    page.text = QString::fromUtf8(
        test::run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, "-"}).out);
    // Every word's box, in points of an A4 page of 595 x 842.
    const QString boxes = QString::fromUtf8(
        test::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, "-"}).out);
    // Groups 1 to 4 are the left, top, right and bottom edges and group 5 is the word. The word
    // keeps the XML escapes of the -bbox output.
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<"));
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        // The limit is a margin of 28 points, nearly 10 mm, and not the paper's edge: a word must
        // lie between 28 and 567 across and between 28 and 814 down. One that ends at 570 is
        // reported although it is still on the sheet.
        if (m.captured(1).toDouble() < 28 || m.captured(3).toDouble() > 595 - 28
            || m.captured(2).toDouble() < 28 || m.captured(4).toDouble() > 842 - 28)
            page.outside << m.captured(5);
    }
    return page;
}

// A word as pdftotext -bbox gives it, its box in points counted from the top left corner of the
// page.
struct Word
{
    QRectF box;
    QString text;
};

// Keeps the order in which pdftotext lists the words; comparePages() pairs two pages by that
// order.
QList<Word> words(const QString &path)
{
    const QString boxes = QString::fromUtf8(
        test::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, "-"}).out);
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<"));
    QList<Word> found;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        found.append({QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                             QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                      m.captured(5)});
    }
    return found;
}

// With -singlefile pdftoppm adds no page number, and with -gray it writes a .pgm, so the result is
// exactly the prefix plus ".pgm". It lands beside the PDF and goes with the caller's temporary
// folder. If nothing was written, the image returned is null.
QImage rendered(const QString &path)
{
    const QString prefix = path + QStringLiteral(".page");
    test::run(QStringLiteral("pdftoppm"),
              {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("100"),
               QStringLiteral("-singlefile"), path, prefix});
    return QImage(prefix + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
}

// Applied to both sides of a search, so a value matches wherever the form wrapped it: "Банк
// плательщика" and the same words on two lines both become "Банкплательщика".
QString squeezed(QString s)
{
    return s.remove(QRegularExpression(QStringLiteral("\\s+")));
}

// Our page against Qt's: the same words in the same places, the same page to
// the eye, and a file qpdf finds sound.
void comparePages(const QByteArray &ourPdf, const QByteArray &qtPdf)
{
    // A failed check here leaves this function alone and not the test that called it. Both callers
    // end with this call, so nothing runs on after a failure.
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    const QString qts = dir.filePath(QStringLiteral("qt.pdf"));
    // Each QFile ends with its turn of the loop, which flushes and closes it before qpdf or
    // poppler opens the path.
    for (const auto &[path, pdf] : {std::pair(ours, ourPdf), std::pair(qts, qtPdf)}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf);
    }
    const test::Run check = test::run(QStringLiteral("qpdf"), {QStringLiteral("--check"), ours});
    QVERIFY2(check.exitCode == 0, check.out + check.err);
    // A complaint on the error stream fails the page even when the exit code is 0.
    QVERIFY2(check.err.isEmpty(), check.err);

    // A ligature reads as its letters ("ﬁ" as "fi"), where Qt gives the
    // ligature's own character.
    const auto text = [](const QString &path) {
        return QString::fromUtf8(
                   test::run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, "-"}).out)
            .normalized(QString::NormalizationForm_KC);
    };
    QCOMPARE(text(ours), text(qts));
    // Every word where Qt puts it, to a tenth of a point.
    const QList<Word> mine = words(ours), theirs = words(qts);
    // Must come before the loop: the lists are walked with one index, and a shorter list of Qt's
    // would be read past its end.
    QCOMPARE(mine.size(), theirs.size());
    for (qsizetype i = 0; i < mine.size(); ++i) {
        QCOMPARE(mine[i].text.normalized(QString::NormalizationForm_KC),
                 theirs[i].text.normalized(QString::NormalizationForm_KC));
        const QRectF a = mine[i].box, b = theirs[i].box;
        // All four edges are held to the limit, so a wrong type size shows as well as a wrong
        // place: a word starting right but ending 0.3 points too far fails on its right edge. The
        // message gives the word and both boxes.
        QVERIFY2(std::abs(a.left() - b.left()) < 0.1 && std::abs(a.right() - b.right()) < 0.1
                     && std::abs(a.top() - b.top()) < 0.1
                     && std::abs(a.bottom() - b.bottom()) < 0.1,
                 qPrintable(QStringLiteral("%1: %2,%3-%4,%5 against %6,%7-%8,%9")
                                .arg(mine[i].text)
                                .arg(a.left()).arg(a.top()).arg(a.right()).arg(a.bottom())
                                .arg(b.left()).arg(b.top()).arg(b.right()).arg(b.bottom())));
    }

    // At 100 dots per inch a dot of difference is a tenth of a millimetre;
    // antialiasing may differ at the edges, nothing more.
    const QImage a = rendered(ours), b = rendered(qts);
    // Only our image needs this check. If Qt's page alone failed to render, its size of 0 by 0
    // fails the next comparison.
    QVERIFY(!a.isNull());
    QCOMPARE(a.size(), b.size());
    qsizetype inked = 0, differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *pa = a.constScanLine(y), *pb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            // Ink is counted on Qt's page alone, as pixels darker than the middle grey. That makes
            // Qt's page the measure for the differences counted beside it.
            inked += pb[x] < 128;
            differ += std::abs(int(pa[x]) - int(pb[x])) > 64;
        }
    }
    // With next to no ink the share worked out below would mean nothing, so a nearly blank page of
    // Qt's fails here.
    QVERIFY(inked > 50);
    // Fewer than one differing pixel for fifty inked ones, or under 2 %: with 10000 inked pixels
    // 199 may differ and 200 fail. Multiplying instead of dividing keeps it in whole numbers.
    QVERIFY2(differ * 50 < inked, qPrintable(QStringLiteral("%1 of %2").arg(differ).arg(inked)));
}

} // namespace

void TestPdfForm::onePageWithEveryValueInsideIt()
{
    const QHash<QString, QString> order = fullWidthOrder();
    // Fourteen digits, which a double still holds to the kopeck, and long when written out in
    // words.
    const double amount = 777777777777.77;
    const QHash<QString, QString> variables = {
        {"Esum", printing::EsumText(amount)},
        {"Ssum", printing::SsumText(amount)},
        {"Evop", QStringLiteral("Платёжное поручение")}};
    const QByteArray pdf = printing::paymentOrderPdf(
        [&](const QString &name) -> std::optional<QString> {
            // Asking contains() first keeps a field that is there but empty apart from one the
            // order lacks, which gives nullopt.
            if (order.contains(name))
                return order.value(name);
            return std::nullopt;
        },
        [&](const QString &name) -> std::optional<QString> {
            if (variables.contains(name))
                return variables.value(name);
            return std::nullopt;
        });
    QVERIFY(pdf.startsWith("%PDF-"));
    const Page page = readBack(pdf);
    QCOMPARE(page.pages, 1);
    // Compared with an empty list instead of tested for emptiness, so that a failure names a word
    // that left the margins.
    QCOMPARE(page.outside, QStringList());
    // Each value whole on the page (words may wrap; blanks do not count).
    const QString text = squeezed(page.text);
    for (auto it = order.cbegin(); it != order.cend(); ++it)
        QVERIFY2(text.contains(squeezed(it.value())), qPrintable(it.key()));
    for (const QString &v : variables)
        QVERIFY2(text.contains(squeezed(v)), qPrintable(v));
    // The captions are written without blanks because the page text they are sought in was
    // squeezed. The first number sits right behind the title, so the order's number is checked in
    // its place.
    for (const char *caption : {"0401060", "ПЛАТЕЖНОЕПОРУЧЕНИЕ№99999", "Суммапрописью",
                                "Плательщик", "Банкплательщика", "Банкполучателя", "Получатель",
                                "Назначениеплатежа", "Подписи", "Отметкибанка"})
        QVERIFY2(text.contains(QString::fromUtf8(caption)), caption);
}

void TestPdfForm::emptyOrderStillDrawsTheForm()
{
    // Both lookups know no name at all, so neither a field nor an amount or kind reaches the form.
    const QByteArray pdf = printing::paymentOrderPdf(
        [](const QString &) { return std::optional<QString>(); },
        [](const QString &) { return std::optional<QString>(); });
    const Page page = readBack(pdf);
    QCOMPARE(page.pages, 1);
    QVERIFY(squeezed(page.text).contains(QStringLiteral("ПЛАТЕЖНОЕПОРУЧЕНИЕ№")));
}

void TestPdfForm::looksAsQtDrawsIt_data()
{
    QTest::addColumn<Fields>("order");
    QTest::newRow("every field at full width") << fullWidthOrder();
    // Only the fields are missing in this row; the test still supplies the amount and the kind as
    // variables.
    QTest::newRow("empty") << Fields();
    QHash<QString, QString> usual = fullWidthOrder();
    usual["name_ca"] = QStringLiteral("ООО \"Ромашка\"");
    usual["name_cb"] = QStringLiteral("ИП Сидоров Пётр Иванович");
    usual["nazn"] = QStringLiteral("Оплата по счёту №1234 от 12.05.2024 «за материалы» — "
                                   "в т.ч. НДС 20% 129629629629-63");
    QTest::newRow("usual order") << usual;
    // Ligatures and kerning in Latin text.
    QHash<QString, QString> latin = usual;
    latin["name_cb"] = QStringLiteral("Office Efficiency LLC, AVATAR Wavy");
    // Besides the ligatures this holds the characters with a meaning of their own in the formats:
    // parentheses and the backslash in PDF strings, braces and the backslash in RTF.
    latin["nazn"] = QStringLiteral("fi fl ffi ff Tå V.A. To Yo \"quoted\" {braces} [x] (y) \\ ~ ^ `");
    QTest::newRow("latin ligatures and kerning") << latin;
    // Characters no order had before in this run: the font grows.
    QHash<QString, QString> beyond = usual;
    beyond["nazn"] = QStringLiteral("Ωмега ½ ≤ ∑ ∞ Ǆ ĳ ﬁ");
    QTest::newRow("characters beyond the code page") << beyond;
    // The same order as before, now drawn after the font has grown. Rows run in the order they are
    // added, so it has to stay behind the row that brings the new characters.
    QTest::newRow("usual order again") << usual;
}

// The program's own PDF writer against Qt's on the same form.
void TestPdfForm::looksAsQtDrawsIt()
{
    // The alias is needed here: QFETCH is a macro, and the comma in QHash<QString, QString> would
    // split its argument in two.
    QFETCH(Fields, order);
    const double amount = 1500;
    const QHash<QString, QString> variables = {
        {"Esum", printing::EsumText(amount)},
        {"Ssum", printing::SsumText(amount)},
        {"Evop", QStringLiteral("Платёжное поручение")}};
    const rtf::FieldSource fields = [&](const QString &name) -> std::optional<QString> {
        if (order.contains(name))
            return order.value(name);
        return std::nullopt;
    };
    const rtf::VariableSource vars = [&](const QString &name) -> std::optional<QString> {
        if (variables.contains(name))
            return variables.value(name);
        return std::nullopt;
    };
    comparePages(printing::paymentOrderPdf(fields, vars),
                 printing::paymentOrderPdfByQt(fields, vars));
}

// The subsets are made for every character a field can hold, so orders of
// different texts carry the very same fonts; a character beyond them grows
// the font once, and the later orders keep the grown one.
void TestPdfForm::everyOrderSharesTheFontsOfTheRun()
{
    // Draws an order and gives the names of its fonts from the first column of pdffonts. The first
    // two lines of that output are the heading and its rule, so mid(2) drops them; a line starting
    // "ABCDEF+Name" yields just that.
    const auto fonts = [](const Fields &order) {
        const QByteArray pdf = printing::paymentOrderPdf(
            [&](const QString &name) -> std::optional<QString> {
                if (order.contains(name))
                    return order.value(name);
                return std::nullopt;
            },
            [](const QString &) { return std::optional<QString>(); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("order.pdf"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pdf);
        f.close();
        QStringList names;
        const QStringList lines = QString::fromUtf8(
            test::run(QStringLiteral("pdffonts"), {path}).out).split(u'\n');
        for (const QString &line : lines.mid(2))
            if (!line.trimmed().isEmpty())
                names << line.section(u' ', 0, 0);
        return names;
    };
    const QStringList first = fonts(fullWidthOrder());
    QCOMPARE(first.size(), 2); // regular and bold
    // Six capitals and a plus sign are the tag PDF puts before the name of a font subset.
    // Comparing names therefore compares subsets, which the rest of this test relies on.
    QVERIFY2(first[0].contains(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+"))),
             qPrintable(first[0]));
    Fields other = {{"ndoc", "1"}, {"nazn", QStringLiteral("Ёлки «ЪЫЬ» — №5, €1 ‰ ю я")}};
    QCOMPARE(fonts(other), first);
    // These characters must be new to the run. Had an earlier test or row drawn all of them, the
    // font would have grown already and the name would not change here.
    other["nazn"] = QStringLiteral("Ψυχή ⅞");
    const QStringList grown = fonts(other);
    QCOMPARE(grown.size(), 2);
    QVERIFY(grown[0] != first[0]);
    // The purpose is drawn in the regular face, so the bold subset keeps its name.
    QCOMPARE(grown[1], first[1]);
    QCOMPARE(fonts(fullWidthOrder()), grown);
}

void TestPdfForm::textSetAsQtSetsIt_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("points");
    const QString words = QStringLiteral("Оплата по договору поставки № 17 от 1.2.2026 "
                                         "за материалы, в т.ч. НДС 20 %");
    const int wrap = Qt::TextWordWrap;
    QTest::newRow("left top, wrapped") << int(Qt::AlignLeft | Qt::AlignTop | wrap) << words << 9.0;
    QTest::newRow("right bottom, wrapped")
        << int(Qt::AlignRight | Qt::AlignBottom | wrap) << words << 8.0;
    QTest::newRow("centred, wrapped") << int(Qt::AlignCenter | wrap) << words << 10.0;
    QTest::newRow("centred lines of a line break")
        << int(Qt::AlignHCenter | Qt::AlignTop | wrap) << QStringLiteral("Сумма\nпрописью")
        << 7.0;
    // Without the wrap flag the text stays on one line. At 11 points it is far wider than the box
    // of 709 dots, about 170 points, so the cut has to fall where Qt clips.
    QTest::newRow("one line, no wrapping, cut at the box")
        << int(Qt::AlignLeft | Qt::AlignVCenter) << words << 11.0;
    QTest::newRow("a word longer than the box")
        << int(Qt::AlignLeft | Qt::AlignTop | wrap)
        << QStringLiteral("ПлательщикОченьДлинноеИмяБезПробелов и ещё") << 9.0;
    QTest::newRow("leading and trailing blanks")
        << int(Qt::AlignRight | Qt::AlignTop | wrap) << QStringLiteral("  1500-00  ") << 9.0;
    QTest::newRow("smallest type") << int(Qt::AlignLeft | Qt::AlignTop | wrap) << words << 4.0;
}

// Text set by the program's writer where QPainter::drawText sets it.
void TestPdfForm::textSetAsQtSetsIt()
{
    QFETCH(int, flags);
    QFETCH(QString, text);
    QFETCH(double, points);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    // 60 x 12 mm, in dots of 300 per inch, and a second box in bold.
    const QRectF box(300, 300, 709, 142), bold(300, 600, 709, 142);
    QFont boldFont = font;
    boldFont.setBold(true);

    // The page size is given in points, while the boxes passed to text() are in dots of 300 per
    // inch: a box at 300, 300 starts one inch from the left and the top.
    printing::PdfPage page(QPageSize(QPageSize::A4).sizePoints());
    QVERIFY(page.text(box, flags, text, font));
    QVERIFY(page.text(bold, flags, text, boldFont));
    const QByteArray ours = page.finish(QStringLiteral("Текст"), QStringLiteral("Зорник"));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and the writer after it, and only then is the PDF
        // in the buffer complete. Reading the buffer inside the block could give a file without
        // its end.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Without margins the painter's origin is the corner of the paper, and at 300 dots per
        // inch its units match those of PdfPage. Both pages can then take the same boxes
        // unchanged.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        writer.setResolution(300);
        QPainter painter(&writer);
        painter.setFont(font);
        painter.drawText(box, flags, text);
        painter.setFont(boldFont);
        painter.drawText(bold, flags, text);
    }
    comparePages(ours, buffer.data());
}

QTEST_MAIN(TestPdfForm)
#include "tst_pdfform.moc"
