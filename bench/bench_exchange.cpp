// The exchange file with the bank's client program, 100 000 full-width
// orders with different accounts: imported through the main window's "Файл"
// into an empty document table, then exported from the list, each next to
// the floor of moving the same bytes — reading the file twice (as cat does)
// for the import, writing it and making it durable (as cp and sync do) for
// the export.
//
//   bench_exchange [zornik-setup [orders]]   (by default the zornik-setup built
//   beside bench/ and 100 000 orders; fewer show that the time grows with the file)

#include "timing.h"

#include "editing/mainform.h"
#include "exchange/clientbank.h"
#include "exchange/exportcommand.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/io/wholefile.h"
#include "platform/text/formats.h"
#include "platform/text/money.h"
#include "platform/ui/dialogs.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <numeric>

using namespace zrn;

namespace {

// The orders are built in memory and turned into the file's bytes once; those bytes then serve the
// floors, the parse timing and the import command. main sets Orders from the second argument
// before makeOrders reads it, so the file, the messages and the final record check agree on one
// count. The import has to come before the export, which takes its rows from the list of the same
// running program. AnsweringDialogs stands in for the user, hands over the file and keeps the
// texts that main checks. Times are printed but do not change the exit code.
int Orders = 100000;

// Draws from the caller's generator, so a changed length or order of calls changes the digits of
// the fields made after it. The result is text, which keeps leading zeros.
QString digits(QRandomGenerator &rng, int n)
{
    QString d(n, u'0');
    for (QChar &c : d)
        c = QChar(u'0' + rng.bounded(10));
    return d;
}

// Pads until the text reaches the width, then cuts the excess; a start that is already too long is
// cut as well. "г. Москва" has 9 characters and the padding 11, so for a width of 30 it grows to
// 20, then 31, and loses one.
QString wide(const QString &start, int width)
{
    QString s = start;
    while (s.size() < width)
        s += QStringLiteral(" и партнёры");
    return s.left(width);
}

// Every field at the width the tables give it.
QList<exchange::Order> makeOrders()
{
    // The fixed seed gives the same field values in each run, so figures from different runs
    // describe the same orders.
    QRandomGenerator rng(20261219);
    QList<exchange::Order> orders;
    orders.reserve(Orders);
    for (int i = 0; i < Orders; ++i) {
        exchange::Order o;
        o["ndoc"] = QString::number(100000 + i);
        // The dates repeat after 350 orders and run from 1 January to 16 December 2026, which
        // keeps them before the fixed payment date of 25 December.
        o["date_doc"] = QDate(2026, 1, 1).addDays(i % 350);
        // Rubles of up to 15 digits, as the amount field holds them.
        o["sumd"] = QVariant::fromValue(text::Money::fromKopecks(
            qint64(rng.bounded(1, 1000000000)) * qint64(rng.bounded(1, 10000000)) + rng.bounded(100)));
        // Six fixed digits and 14 random ones make a 20-digit account.
        o["lsa"] = QStringLiteral("407028") + digits(rng, 14);
        // The order's index stands before the padding, so the cut at 160 characters leaves it in
        // place and the names stay different.
        o["name_ca"] = wide(QStringLiteral("ООО «Плательщик %1»").arg(i), 160);
        o["inna"] = digits(rng, 12);
        o["kppa"] = digits(rng, 9);
        o["name_ba"] = wide(QStringLiteral("ПАО СБЕРБАНК"), 80);
        o["citya"] = wide(QStringLiteral("г. Москва"), 30);
        o["bica"] = QStringLiteral("04") + digits(rng, 7);
        o["ksa"] = QStringLiteral("301018") + digits(rng, 14);
        o["lsb"] = QStringLiteral("407028") + digits(rng, 14);
        o["name_cb"] = wide(QStringLiteral("УФК по г. Москве %1").arg(i), 160);
        o["innb"] = digits(rng, 12);
        o["kppb"] = digits(rng, 9);
        o["name_bb"] = wide(QStringLiteral("ГУ БАНКА РОССИИ ПО ЦФО"), 80);
        o["cityb"] = wide(QStringLiteral("г. Санкт-Петербург"), 30);
        o["bicb"] = QStringLiteral("04") + digits(rng, 7);
        o["ksb"] = QStringLiteral("301018") + digits(rng, 14);
        o["vplat"] = QStringLiteral("Электронно");
        o["vop"] = QStringLiteral("01");
        o["uin"] = digits(rng, 25);
        o["status"] = QStringLiteral("01");
        o["kbk"] = digits(rng, 20);
        o["oktmo"] = digits(rng, 11);
        o["osn"] = QStringLiteral("ТП");
        o["nperiod"] = QStringLiteral("МС.11.2026");
        o["nnumdoc"] = digits(rng, 15);
        o["ndatedoc"] = QStringLiteral("01.12.2026");
        o["och"] = QStringLiteral("5");
        o["date_pl"] = QDate(2026, 12, 25);
        // Two lines joined by a line break inside the field: 120 + 2 + 128 = 250 characters.
        o["nazn"] = wide(QStringLiteral("Оплата по счёту № %1 от 01.12.2026").arg(i), 120) + QStringLiteral("\r\n")
            + wide(QStringLiteral("в т.ч. НДС 20%"), 128);
        orders << o;
    }
    return orders;
}

class AnsweringDialogs : public ui::Dialogs
{
public:
    QString file;
    // Questions and messages share this list in the order they came, so its first entry may be
    // either.
    QStringList messages;
    QStringList errors;

    // Yes lets the command go on without a person; the question's text is kept so that the result
    // line can show it.
    Answer question(QWidget *, const QString &, const QString &text) override
    {
        messages << text;
        return Answer::Yes;
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &,
        const QString &) override
    {
        return file;
    }
    void message(QWidget *, const QString &, const QString &text, Icon) override { messages << text; }
    void error(QWidget *, const QString &text) override { errors << text; }
};

QString setupProgram(int argc, char **argv)
{
    if (argc > 1)
        return QString::fromLocal8Bit(argv[1]);
    // Taken from the program's own folder, not the current one, so the default holds wherever the
    // benchmark is started. It needs the application object to exist already.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../zornik-setup"));
}

// Writes the bytes to a new file and makes them durable: what cp and sync do.
void copyAndSync(const QString &path, const QByteArray &bytes)
{
    // Removing the old copy makes each timed run create a file instead of overwriting one. On the
    // first run there is nothing to remove, and that is no error.
    QFile::remove(path);
    QFile f(path);
    // A short write counts as a failure too. qFatal ends the program, so no floor is taken from a
    // partial copy.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    bench::sync(f);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable when QApplication is constructed, so it has to be set first. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    text::setFormats(text::russianFormats());
    // Text that is not a number converts to 0 and so becomes one order.
    if (argc > 2)
        Orders = qMax(1, QString::fromLocal8Bit(argv[2]).toInt());

    QTemporaryDir work;
    // Runs before the current folder changes, so a relative path given as the first argument still
    // starts from the caller's folder. A setup program that cannot be started also gives a
    // non-zero result.
    if (QProcess::execute(setupProgram(argc, argv), { work.path() }) != 0) {
        std::fprintf(stderr, "cannot lay out a working folder\n");
        return 1;
    }
    QDir::setCurrent(work.path());

    const QList<exchange::Order> orders = makeOrders();
    const QByteArray file = exchange::writeExchange(orders, QDateTime::currentDateTime()).bytes;
    const QString path = QDir(work.path()).filePath(QStringLiteral("import/orders.txt"));
    copyAndSync(path, file);
    bench::settle();
    std::printf("file: %d orders, %.1f MB\n", Orders, file.size() / 1e6);

    // Collects the sizes of the results so that the timed work has a use; it is printed at the
    // end.
    qint64 sink = 0;
    const double catMs = bench::best(3, [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        sink += f.readAll().size();
    });
    // Parses the bytes already in memory, so the time holds no file reading.
    const double parseMs = bench::best(3, [&] {
        sink += exchange::readExchange(file, [](const QString &) { return 254; }).orders.size();
    });
    const double writeMs = bench::best(3, [&] {
        sink += exchange::writeExchange(orders, QDateTime::currentDateTime()).bytes.size();
    });
    const QString copy = QDir(work.path()).filePath(QStringLiteral("copy.txt"));
    const double cpMs = bench::best(3, [&] { copyAndSync(copy, file); });
    std::printf("floor: read the bytes (cat):            %8.1f ms\n", catMs);
    std::printf("floor: write and sync them (cp+sync):   %8.1f ms\n", cpMs);
    std::printf("read the file into orders, no table:    %8.1f ms  (%.1f x cat)\n", parseMs,
        parseMs / catMs);
    std::printf("write the orders into a file's bytes:   %8.1f ms  (%.1f x cp+sync)\n", writeMs,
        writeMs / cpMs);

    // Declared outside the block below so that it outlives the program, which may call it until it
    // is destroyed.
    AnsweringDialogs dialogs;
    ui::setDialogs(&dialogs);
    int failed = 0;
    {
        start::Program program;
        if (!program.start(nullptr)) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        program.MainForm->show();
        // Handles the events of the first show before the clock starts, so they are not charged to
        // the import.
        QCoreApplication::processEvents();
        dialogs.file = path;

        QElapsedTimer t;
        t.start();
        program.MainForm->command(&editing::TMainForm::BimportClick);
        const double importMs = t.nsecsElapsed() / 1e6;
        // The table is opened anew to count its own records, not the rows the window shows.
        dbf::Table check;
        check.open(QDir(store::DbfFolder).filePath(store::DocumentFile));
        // Adds 1 if an error box came up or the count differs from Orders; the table began empty,
        // so the two must be equal.
        failed += !dialogs.errors.isEmpty() || check.recordCount() != Orders;
        std::printf("\nthe import command (\"Файл\"), into an empty table, applied:\n");
        // An import's floor is reading its file twice.
        std::printf("  %8.1f ms, %.1f x the floor of reading the file twice (%.1f ms; goal: at most 5 x);"
                    " table %d records; %s\n",
            importMs, importMs / (2 * catMs), 2 * catMs, check.recordCount(),
            qPrintable(dialogs.errors.value(0, dialogs.messages.value(0).left(60))));

        // The export as the command makes it, its dialogs aside: the rows'
        // orders checked as a bank would, the file's bytes, the file written
        // whole and durable.
        dataset::ListQuery &list = *program.DM1->TAll;
        const QString out = QDir(work.path()).filePath(QStringLiteral("to_bank.txt"));
        qint64 written = 0;
        const double exportMs = bench::best(3, [&] {
            // Row numbers from 0 to rowCount() - 1 choose the whole list: three rows give 0, 1, 2.
            QList<int> listed(list.rowCount());
            std::iota(listed.begin(), listed.end(), 0);
            const exchange::ExportCommand::Checked checked
                = exchange::ExportCommand::checkedOrders(list, listed);
            const exchange::Written w = exchange::writeExchange(checked.orders, QDateTime::currentDateTime());
            QString error;
            if (!io::writeWholeFile(out, w.bytes, {}, &error))
                qFatal("%s", qPrintable(error));
            written = w.bytes.size();
        });
        // The exported file is read back in each run, so this floor includes reading the bytes as
        // well as writing and syncing them, as copying a file does.
        const double cpOutMs = bench::best(3, [&] {
            QFile f(out);
            f.open(QIODevice::ReadOnly);
            copyAndSync(copy, f.readAll());
        });
        std::printf("\nthe export of the %d listed orders, written whole and synced:\n", list.rowCount());
        std::printf("  %8.1f ms for %.1f MB, %.1f x cp+sync of the same bytes (%.1f ms; goal: at most 5 x)\n",
            exportMs, written / 1e6, exportMs / cpOutMs, cpOutMs);
    }
    ui::setDialogs(nullptr);
    std::printf("(%lld)\n", qlonglong(sink % 7));
    return failed;
}
