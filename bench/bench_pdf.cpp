// The PDF of one payment order, as "Печать" makes it when no word processor
// is at hand: each print of a run timed (the first of a run pays for the
// fonts' loading and is shown apart), beside the floor measured in the same
// run: the page's bytes written to a file and made durable, twice. The same
// page made by Qt's PDF writer (which embeds the font anew every time) is
// timed too, for comparison.
//
//   bench_pdf [prints]     (50 by default)

#include "printing/amountwords.h"
#include "printing/pdfform.h"

#include "timing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zrn;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int prints = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50;
    const QHash<QString, QString> order = {
        { "ndoc", "99999" }, { "date_doc", "15.06.2024" }, { "vplat", "Электронно" },
        { "sumd", "777777777777-77" }, { "inna", "7707083893" }, { "kppa", "773601001" },
        { "name_ca", "Общество с ограниченной ответственностью \"Ромашка и партнёры\"" },
        { "lsa", "40702810938000012345" }, { "name_ba", "ПАО СБЕРБАНК" },
        { "citya", "г. Москва" }, { "bica", "044525225" }, { "ksa", "30101810400000000225" },
        { "name_bb", "АО \"АЛЬФА-БАНК\"" }, { "cityb", "г. Санкт-Петербург" },
        { "bicb", "044525593" }, { "ksb", "30101810200000000593" },
        { "innb", "7812345678" }, { "kppb", "781201001" },
        { "name_cb", "Индивидуальный предприниматель Сидоров Пётр Иванович" },
        { "lsb", "40802810500000054321" }, { "vop", "01" }, { "och", "5" },
        { "nazn", "Оплата по счёту №1234 от 12.05.2024 за поставку строительных материалов "
                  "согласно договору поставки №17/2024, в том числе НДС 20% - 129629629629.63" },
    };
    const double amount = 777777777777.77;
    const QHash<QString, QString> variables = { { "Esum", printing::EsumText(amount) },
        { "Ssum", printing::SsumText(amount) }, { "Evop", "Платёжное поручение" } };
    auto lookup = [](const QHash<QString, QString> &values) {
        return [&values](const QString &name) -> std::optional<QString> {
            if (values.contains(name))
                return values.value(name);
            return std::nullopt;
        };
    };
    auto print = [&] { return printing::paymentOrderPdf(lookup(order), lookup(variables)); };
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    QByteArray pdf = print();
    const double first = t.nsecsElapsed() / 1e6;
    std::vector<double> times, floors;
    for (int i = 0; i < prints; ++i) {
        t.restart();
        pdf = print();
        times.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        for (int w = 0; w < 2; ++w) {
            QFile out(dir.filePath(QStringLiteral("order%1.pdf").arg(w)));
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(pdf);
            bench::sync(out);
        }
        floors.push_back(t.nsecsElapsed() / 1e6);
    }
    // Qt's own writer on the same page, for comparison.
    std::vector<double> qt;
    for (int i = 0; i < std::max(5, prints / 5); ++i) {
        t.restart();
        printing::paymentOrderPdfByQt(lookup(order), lookup(variables));
        qt.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(qt.begin(), qt.end());
    std::sort(times.begin(), times.end());
    std::sort(floors.begin(), floors.end());
    auto mid = [](const std::vector<double> &v) { return v[v.size() / 2]; };
    std::printf("first print of the run: %.1f ms; the PDF %lld bytes\n", first, qlonglong(pdf.size()));
    std::printf("one print: min %.2f  median %.2f  max %.2f ms  (goal: at most 8 ms)\n", times.front(),
        mid(times), times.back());
    std::printf("floor, the page written and made durable twice: min %.2f  median %.2f  max %.2f ms; "
                "median ratio %.1f\n",
        floors.front(), mid(floors), floors.back(), mid(times) / mid(floors));
    std::printf("the same page by Qt's PDF writer: min %.2f  median %.2f  max %.2f ms\n", qt.front(),
        mid(qt), qt.back());
    return 0;
}
