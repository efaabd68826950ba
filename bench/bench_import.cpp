// Importing a payment-order file of 100 000 full-width lines, next to the
// time it takes merely to read the file's bytes: first the file side alone
// (counting and converting, no data set), then the whole command of the main
// window into a document table of 100 000 documents, on the offscreen
// platform with the dialogs answering.
//
//   bench_import [zornik-setup]   (by default the one built beside bench/)

#include "../tests/common/controls.h"
#include "../tests/common/orderlines.h"

#include "editing/mainform.h"
#include "editing/zrn_indi.h"
#include "import/orderfile.h"
#include "platform/dbf/table.h"
#include "platform/text/formats.h"
#include "platform/ui/dialogs.h"
#include "settings/options.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace zrn;

namespace {

// One generated file is timed through growing amounts of work: reading its bytes, splitting it
// into lines, counting, converting, and at last the whole command. The early steps use importing
// classes directly with no table; importThroughTheCommand copies the same file into a fresh
// working folder, fills the document table and starts the program there. Its phases come from
// status bar texts and from the moment of the message box, all read from one timer. The times are
// printed and not judged; the exit code reflects failures, such as an error box or a wrong number
// of records in the table.
constexpr int Lines = 100000;
// The table's size before the import; afterwards it must hold Documents + Lines, 200 000 records.
constexpr int Documents = 100000;
// Applies to the steps timed through best(); the whole command is run once, as it changes its
// table.
constexpr int Runs = 3;

// Moves the caller's generator on by n draws, so adding or reordering calls changes the digits
// that follow in the file. Leading zeros stay, as the result is text.
QByteArray digits(QRandomGenerator &rng, int n)
{
    QByteArray d(n, '0');
    for (char &c : d)
        c = char('0' + rng.bounded(10));
    return d;
}

QByteArray makeFile()
{
    const QStringList purposes = {
        QStringLiteral("Оплата по счету №%1 от 12.05.2024 за поставку строительных материалов "
                       "согласно договору поставки, в том числе НДС 20%"),
        QStringLiteral("Арендная плата за июнь 2024 года по договору аренды нежилого помещения "
                       "№%1, НДС не облагается"),
        QStringLiteral("Возврат излишне перечисленных денежных средств по платежному поручению "
                       "№%1"),
    };
    const QStringList banks = { QStringLiteral("ПАО СБЕРБАНК г. Москва"),
        QStringLiteral("СЕВЕРО-ЗАПАДНЫЙ БАНК ПАО СБЕРБАНК"), QStringLiteral("АО \"АЛЬФА-БАНК\"") };
    const QStringList names = { QStringLiteral("ООО \"Ромашка и партнеры\""),
        QStringLiteral("Индивидуальный предприниматель Петров Иван "
                       "Сергеевич"),
        QStringLiteral("АО \"Северная торговая компания\"") };
    const QStringList cities = { QStringLiteral("Москва"), QStringLiteral("Санкт-Петербург"),
        QStringLiteral("Нижний Новгород") };

    // A fixed seed makes the same random fields in each run, so the figures can be compared.
    QRandomGenerator rng(20240615);
    QByteArray file;
    // Reserves 921 bytes a line, 92.1 MB for 100 000 lines, so that the growing file is not moved
    // again and again.
    file.reserve(qsizetype(Lines) * 921);
    for (int i = 0; i < Lines; ++i) {
        // Picks one of three texts for the payer's side; the other side takes a different index
        // from the same lists. For i = 4, k is 1: the banks are 1 and 2, the names 1 and 0.
        const int k = i % 3;
        test::OrderLine order;
        // Cycles through 01 to 06: i = 7 gives 1 + 1, written "02".
        order.och = QByteArray::number(1 + i % 6).rightJustified(2, '0');
        // The remainder keeps the number within five digits, padded with zeros: 42 becomes
        // "00042".
        order.ndoc = QByteArray::number(i % 100000).rightJustified(5, '0');
        order.vop = "01";
        order.bica = "04" + digits(rng, 7);
        order.ksa = "301018" + digits(rng, 14);
        order.lsa = "407028" + digits(rng, 14);
        order.bicb = "04" + digits(rng, 7);
        order.ksb = "301018" + digits(rng, 14);
        order.lsb = "407028" + digits(rng, 14);
        // Rubles, a point and two digits of kopecks, aligned right in 18 characters: 1234 rubles
        // and 5 kopecks become "1234.05" after 11 spaces.
        order.sumd = (QByteArray::number(rng.bounded(1, 10000000)) + '.'
            + QByteArray::number(rng.bounded(100)).rightJustified(2, '0'))
                         .rightJustified(18, ' ');
        order.inna = digits(rng, 12);
        order.innb = digits(rng, 10);
        order.dateInp = "14.06.24";
        order.datePl = "15.06.24";
        order.dateDoc = "13.06.24";
        order.nazn = purposes[k].arg(i);
        order.nameBa = banks[k];
        order.nameCa = names[k];
        order.nameBb = banks[(k + 1) % 3];
        order.nameCb = names[(k + 2) % 3];
        order.cityA = cities[k];
        order.cityB = cities[(k + 1) % 3];
        const QByteArray line = order.bytes();
        file += line;
        file += "\r\n";
    }
    return file;
}

// The best of a few runs, in milliseconds.
double best(const std::function<void()> &f)
{
    // Larger than a real run can take, so the first run replaces it. The function is called Runs
    // times, and what it adds to a captured total is added each time.
    double ms = 1e300;
    for (int r = 0; r < Runs; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        ms = qMin(ms, t.nsecsElapsed() / 1e6);
    }
    return ms;
}


// The dialogs of the command, answered: the file dialog gives the file, the
// boxes are kept.
class AnsweringDialogs : public ui::Dialogs
{
public:
    QString file;
    QStringList messages;
    QStringList errors;
    // Borrowed from the caller and null until the command is about to be timed; without it a
    // message is kept but not timed.
    QElapsedTimer *clock = nullptr;
    double messageAtMs = 0;

    QString openFileName(QWidget *, const QString &, const QString &, const QString &,
        const QString &) override
    {
        return file;
    }
    void message(QWidget *, const QString &, const QString &text, Icon) override
    {
        // The time is taken before the text is stored, so it marks the arrival of the box. A later
        // message would overwrite it.
        if (clock)
            messageAtMs = clock->nsecsElapsed() / 1e6;
        messages << text;
    }
    void error(QWidget *, const QString &text) override { errors << text; }
};

QString setupProgram(int argc, char **argv)
{
    if (argc > 1)
        return QString::fromLocal8Bit(argv[1]);
    // Relative to the program's own folder, so the default does not depend on where the benchmark
    // is started from.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../zornik-setup"));
}

// Documents numbered 1..n with a few fields filled, as a table in use holds.
void fillDocuments(const QString &path, int count)
{
    dbf::Table t;
    t.open(path);
    // Looks a field up by name once, ahead of the loop, so that the 100 000 records are encoded
    // without repeated searches.
    const auto field
        = [&](const char *name) { return t.field(t.fieldIndex(QString::fromLatin1(name))); };
    const dbf::Field ndoc = field("NDOC"), nRec = field("N_REC"), sumd = field("SUMD"),
                     dateDoc = field("DATE_DOC"), nameCa = field("NAME_CA"), nazn = field("NAZN");
    // One lock spans all the appends and is released on return, before the program starts and
    // opens the table.
    const dbf::Table::WriteLock lock(t);
    for (int i = 0; i < count; ++i) {
        // Each record starts blank, so fields not set below carry nothing over from the record
        // before.
        QByteArray r = t.blankRecord();
        // The document number wraps after 99999, while N_REC below runs on from 1 and stays
        // different for each record.
        dbf::encode(ndoc, r, QString::number(i % 100000));
        dbf::encode(nRec, r, double(i + 1));
        // Amounts step by 10.50 rubles and start again after 9973 records: i = 3 gives 3150
        // kopecks, 31.50 rubles.
        dbf::encode(sumd, r, QVariant::fromValue(text::Money::fromKopecks(qint64(i % 9973) * 1050)));
        dbf::encode(dateDoc, r, QDate(2020, 1, 1).addDays(i % 2000));
        dbf::encode(nameCa, r, QStringLiteral("ООО Ромашка %1").arg(i));
        dbf::encode(nazn, r, QStringLiteral("Оплата по счёту № %1").arg(i));
        t.append(r);
    }
}

// The main window's import of the file into a working folder whose document
// table holds 100 000 documents.
bool importThroughTheCommand(const QString &orders, const QString &setup)
{
    QTemporaryDir work;
    // Has to run before the current folder changes, or a relative setup path from the command line
    // would no longer be found.
    if (QProcess::execute(setup, { work.path() }) != 0) {
        std::fprintf(stderr, "cannot lay out a working folder with %s\n", qPrintable(setup));
        return false;
    }
    // Kept so that the caller gets its folder back, and so that the temporary folder is no longer
    // the current one when it is removed.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    const QString table = QDir(store::DbfFolder).filePath(store::DocumentFile);
    // The documents must be in the table before the program starts, so that it opens a table
    // already in use.
    fillDocuments(table, Documents);
    const QString file = QDir(store::ImportFolder).absoluteFilePath(QStringLiteral("orders.txt"));
    QFile::copy(orders, file);

    AnsweringDialogs dialogs;
    ui::setDialogs(&dialogs);
    bool ok = false;
    {
        // The inner block destroys the program while the dialogs are still installed; they are
        // taken away only after it.
        start::Program program;
        if (program.start(nullptr)) {
            program.MainForm->show();
            // Lets the window finish its first events before the clock starts.
            QCoreApplication::processEvents();
            dialogs.file = file;

            // The phases, from the status texts: the first remaining count
            // ends the count pass, the last one the import pass.
            QElapsedTimer t;
            // Zero means that no remaining count has been seen yet, which is how the handler knows
            // the first one.
            double countedMs = 0;
            double convertedMs = 0;
            QObject::connect(test::control<QStatusBar>(program.windows().Fimport, "SBfimport"), &QStatusBar::messageChanged,
                [&](const QString &text) {
                    if (!text.startsWith(QStringLiteral("Осталось")))
                        return;
                    // Only the first such text sets this mark. The text ending in ": 0" sets the
                    // other, and one text may set both.
                    if (countedMs == 0)
                        countedMs = t.nsecsElapsed() / 1e6;
                    if (text.endsWith(QStringLiteral(": 0")))
                        convertedMs = t.nsecsElapsed() / 1e6;
                });
            // The dialogs share this timer, so the moment of the box can be compared with the two
            // marks above.
            dialogs.clock = &t;
            t.start();
            program.MainForm->command(&editing::TMainForm::BimportClick);
            const double commandMs = t.nsecsElapsed() / 1e6;

            // The floor is read from the same copy right after the command, so both figures come
            // from the same conditions.
            QElapsedTimer r;
            r.start();
            qint64 bytes = 0;
            {
                QFile f(file);
                f.open(QIODevice::ReadOnly);
                bytes = f.readAll().size();
            }
            const double readMs = r.nsecsElapsed() / 1e6;

            // Opened anew after the command, so the count comes from the table itself and not from
            // the window's list.
            dbf::Table check;
            check.open(table);
            ok = dialogs.errors.isEmpty() && check.recordCount() == Documents + Lines;
            std::printf("\nthe import command, %d orders into %d documents:\n", Lines, Documents);
            std::printf("  dialog to summary box, applied:     %8.1f ms (%.2f us per order)\n",
                commandMs, commandMs * 1000 / Lines);
            std::printf("    count pass, re-sort by n_rec:      %8.1f ms\n", countedMs);
            // Each phase is the distance between two marks. With marks at 200, 900 and 1000 ms the
            // three lines show 200, 700 and 100.
            std::printf("    re-sort, convert, append to list:  %8.1f ms\n", convertedMs - countedMs);
            std::printf("    apply to the table:                %8.1f ms\n",
                dialogs.messageAtMs - convertedMs);
            std::printf("  read the file's %lld bytes, same run: %8.1f ms\n", qlonglong(bytes),
                readMs);
            // The file is gone through once to count and once to convert, so the floor is two
            // readings.
            std::printf("  the command against reading its file twice: %.1f x (goal: at most 5 x)\n",
                commandMs / (2 * readMs));
            std::printf("  table now %d records; box: %s\n", check.recordCount(),
                qPrintable(dialogs.messages.value(0, dialogs.errors.value(0))));
        }
    }
    ui::setDialogs(nullptr);
    QDir::setCurrent(previous);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which chooses its platform when constructed; a value set by
    // the caller stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    text::setFormats(text::russianFormats());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders.txt"));
    {
        // The block closes the file, which writes out what is still buffered, before its size is
        // taken and it is read.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeFile()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const qint64 size = QFileInfo(path).size();
    std::printf("file: %d lines, %.1f MB (in the page cache)\n", Lines, size / 1e6);

    // Takes in a result from each timed step so that the work has a use; the exit code at the end
    // depends on it.
    qint64 sink = 0;
    const double readAllMs = best([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        sink += f.readAll().size();
    });
    std::printf("read the bytes (readAll):              %8.1f ms\n", readAllMs);
    const double readChunksMs = best([&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // One buffer serves all the reads and needs no initial value, as only the n bytes just
        // read are counted. The loop stops at 0 for the end of the file or below 0 for an error.
        QByteArray buffer(importing::OrderFileReader::DefaultChunkSize, Qt::Uninitialized);
        qint64 n;
        while ((n = f.read(buffer.data(), buffer.size())) > 0)
            sink += n;
    });
    std::printf("read the bytes (1 MiB chunks):         %8.1f ms\n", readChunksMs);

    // Three chunk sizes: 65 536 bytes, the reader's default, and one byte more than the file, so
    // that the whole file fits in one chunk.
    for (qsizetype chunk : { qsizetype(64 << 10), importing::OrderFileReader::DefaultChunkSize,
             qsizetype(size + 1) }) {
        const double ms = best([&] {
            importing::OrderFileReader reader(path, chunk);
            QByteArray line;
            while (reader.readLine(line))
                sink += line.size();
        });
        std::printf("split into lines, chunk %9lld bytes: %8.1f ms\n", qlonglong(chunk), ms);
    }

    settings::OptionsRecord options;
    int imported = 0;
    // A new OrderImport for each run, so that none starts from the state of the one before.
    const double countMs = best([&] { sink += importing::OrderImport().count(path); });
    const double totalMs = best([&] {
        importing::OrderImport import;
        import.count(path, [&](int n) { sink += n; });
        // Runs on the object that has just counted, in the order count, then run. The result is
        // overwritten each time, so the number printed is that of the last run.
        imported = import.run(path, options,
            [&](const importing::ImportedOrder &order) { sink += order.fields.size(); });
    });
    std::printf("count + convert %d orders:         %8.1f ms (count pass %.1f ms)\n", imported,
        totalMs, countMs);
    // At least 1, so that an import of no orders does not divide by zero.
    std::printf("per order: %.2f us; %.1f x reading the file twice\n",
        totalMs * 1000 / qMax(imported, 1), totalMs / (2 * readAllMs));

    // Comes while dir still exists, since the command's copy is made from the file in it.
    if (!importThroughTheCommand(path, setupProgram(argc, argv)))
        return 1;
    return sink == 0 ? 1 : 0;
}
