// The payment order drawn as a PDF page by the program itself, read back by
// poppler's tools, which we did not write.

#include "processes.h"

#include "printing/amountwords.h"
#include "printing/pdfform.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace zrn;

class TestPdfForm : public QObject
{
    Q_OBJECT

private slots:
    void onePageWithEveryValueInsideIt();
    void emptyOrderStillDrawsTheForm();
};

namespace {

// Every field of the order at its full width.
QHash<QString, QString> fullWidthOrder()
{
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
    int pages = 0;
    QString text;
    QStringList outside; // words whose box leaves the page
};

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
    page.text = QString::fromUtf8(
        test::run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, "-"}).out);
    // Every word's box, in points of an A4 page of 595 x 842.
    const QString boxes = QString::fromUtf8(
        test::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, "-"}).out);
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<"));
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1).toDouble() < 28 || m.captured(3).toDouble() > 595 - 28
            || m.captured(2).toDouble() < 28 || m.captured(4).toDouble() > 842 - 28)
            page.outside << m.captured(5);
    }
    return page;
}

QString squeezed(QString s)
{
    return s.remove(QRegularExpression(QStringLiteral("\\s+")));
}

} // namespace

void TestPdfForm::onePageWithEveryValueInsideIt()
{
    const QHash<QString, QString> order = fullWidthOrder();
    const double amount = 777777777777.77;
    const QHash<QString, QString> variables = {
        {"Esum", printing::EsumText(amount)},
        {"Ssum", printing::SsumText(amount)},
        {"Evop", QStringLiteral("Платёжное поручение")}};
    const QByteArray pdf = printing::paymentOrderPdf(
        [&](const QString &name) -> std::optional<QString> {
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
    QCOMPARE(page.outside, QStringList());
    // Each value whole on the page (words may wrap; blanks do not count).
    const QString text = squeezed(page.text);
    for (auto it = order.cbegin(); it != order.cend(); ++it)
        QVERIFY2(text.contains(squeezed(it.value())), qPrintable(it.key()));
    for (const QString &v : variables)
        QVERIFY2(text.contains(squeezed(v)), qPrintable(v));
    for (const char *caption : {"0401060", "ПЛАТЕЖНОЕПОРУЧЕНИЕ№99999", "Суммапрописью",
                                "Плательщик", "Банкплательщика", "Банкполучателя", "Получатель",
                                "Назначениеплатежа", "Подписи", "Отметкибанка"})
        QVERIFY2(text.contains(QString::fromUtf8(caption)), caption);
}

void TestPdfForm::emptyOrderStillDrawsTheForm()
{
    const QByteArray pdf = printing::paymentOrderPdf(
        [](const QString &) { return std::optional<QString>(); },
        [](const QString &) { return std::optional<QString>(); });
    const Page page = readBack(pdf);
    QCOMPARE(page.pages, 1);
    QVERIFY(squeezed(page.text).contains(QStringLiteral("ПЛАТЕЖНОЕПОРУЧЕНИЕ№")));
}

QTEST_MAIN(TestPdfForm)
#include "tst_pdfform.moc"
