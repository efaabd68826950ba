// The bank from its BIC: the directory index on a full directory (first
// lookup, lookups after it, a lookup after the file changed) and the entry
// page's BIC box left with a new BIC through the real window (offscreen).
// Prints the times and their ratio to the 100 ms floor of what must show
// no visible pause.
//
//   bench_banklookup [banks]     (50000 by default)

#include "books/bankdirectory.h"
#include "../tests/common/controls.h"
#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dialogs.h"
#include "start/program.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include "timing.h"
#include "workfolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace zrn;

namespace {

// In milliseconds. report() divides by it, so a printed ratio below 1 is within the limit.
constexpr double PauseFloor = 100.0;

// Creates the bank table from nothing, but only opens the document table, so makeWorkFolder has to
// have put that one in place.
void makeFolder(const QString &root, int banks)
{
    const QString dbf = bench::makeWorkFolder(root, { store::BankFile });
    const QString path = QDir(root).filePath(store::BankFolder + '/' + store::BankFile);
    dbf::Table::create(path, store::bankFields());
    dbf::Table t;
    t.open(path);
    auto field = [&](const char *n) { return t.field(t.fieldIndex(QString::fromLatin1(n))); };
    const dbf::Field newnum = field("NEWNUM"), namep = field("NAMEP"), ksnp = field("KSNP"),
                     nnp = field("NNP"), nRec = field("N_REC"), changed = field("DT_IZM");
    QList<QByteArray> records;
    // main() makes its lookup keys with the same bench::bic, so a key for any i below banks is in
    // the table.
    for (int i = 0; i < banks; ++i) {
        QByteArray r = t.blankRecord();
        dbf::encode(newnum, r, bench::bic(i));
        dbf::encode(namep, r, QStringLiteral("БАНК НОМЕР %1").arg(i));
        // Fifteen fixed digits and five from the row number make the 20 of an account: bank 123456
        // gets 30101810000000023456. Accounts repeat from bank 100000 on.
        dbf::encode(ksnp, r, QStringLiteral("301018100000000%1").arg(i % 100000, 5, 10, QLatin1Char('0')));
        dbf::encode(nnp, r, QStringLiteral("МОСКВА"));
        dbf::encode(nRec, r, double(i + 1));
        // Dates cycle over the last 20 days: row 0 has today, row 19 the day 19 days ago, row 20
        // today again.
        dbf::encode(changed, r, QDate::currentDate().addDays(-(i % 20)));
        records.append(r);
    }
    // The views own no bytes: records must stay alive and unchanged until appendRecords has
    // returned.
    QList<QByteArrayView> views(records.cbegin(), records.cend());
    // Held to the end of the function. Being declared after t, it is released before t is
    // destroyed.
    const dbf::Table::WriteLock lock(t);
    t.appendRecords(views);
    dbf::Table docs;
    docs.open(QDir(dbf).filePath(store::DocumentFile));
    QByteArray r = docs.blankRecord();
    dbf::encode(docs.field(docs.fieldIndex(u"N_REC")), r, 1.0);
    dbf::encode(docs.field(docs.fieldIndex(u"NDOC")), r, QStringLiteral("1"));
    docs.append(r);
}

// Counts from nanoseconds because elapsed() gives whole milliseconds, and a lookup may take far
// less than one: 2000 ns comes out as 0.002.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void report(const char *what, double value, double floor)
{
    std::printf("%-62s %9.3f ms   %.4f of the %.0f ms floor\n", what, value, value / floor, floor);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when it is constructed. A
    // value already in the environment wins, so the run can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Has to be at least 1: bank number banks - 1 is looked up below, and BICs are chosen by a
    // remainder of banks.
    const int banks = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50000;
    text::setFormats(text::russianFormats());
    bench::QuietDialogs dialogs;
    ui::setDialogs(&dialogs);
    QTemporaryDir dir;
    QElapsedTimer timer;
    try {
        timer.start();
        makeFolder(dir.path(), banks);
        std::printf("generate %d banks: %.0f ms\n", banks, ms(timer));
        // Neither bankPath nor start() is handed the generated folder, so it has to be the current
        // directory before either is called.
        QDir::setCurrent(dir.path());
        const QString path = store::TDM1::bankPath(store::BankFile);

        {
            // Constructed before the clock starts, so the first figure is that of the first find()
            // alone.
            books::BankDirectory directory(path);
            timer.start();
            const bool found = directory.find(bench::bic(banks - 1)).has_value();
            report("first lookup of the run (indexes the directory)", ms(timer), PauseFloor);
            if (!found)
                std::fprintf(stderr, "the last bank was not found\n");
            // A fixed seed asks for the same banks in every run with the same count, which keeps
            // runs comparable.
            QRandomGenerator rng(28);
            double worst = 0, total = 0;
            const int n = 2000;
            for (int i = 0; i < n; ++i) {
                // Every tenth round, 200 of the 2000, asks for one fixed BIC; the other 1800 take
                // a random bank that makeFolder wrote.
                const QString wanted = i % 10 == 0 ? QStringLiteral("049999999") : bench::bic(int(rng.bounded(banks)));
                timer.start();
                directory.find(wanted);
                const double t = ms(timer);
                worst = std::max(worst, t);
                total += t;
            }
            report("lookup, found or not, mean", total / n, PauseFloor);
            report("lookup, found or not, worst", worst, PauseFloor);
            // Another program wrote the file: the next lookup indexes anew.
            double changed = bench::best(5, [&] { directory.find(bench::bic(7)); }, [&] {
                // Only the modification time moves, 0 to 999 seconds back from now; the records
                // stay as they are. setFileTime needs the file open.
                QFile f(path);
                f.open(QIODevice::ReadWrite);
                f.setFileTime(QDateTime::currentDateTime().addSecs(-int(rng.bounded(1000))),
                    QFileDevice::FileModificationTime);
            });
            report("lookup after the file changed (indexes anew), best of 5", changed, PauseFloor);
            std::printf("index: %d banks\n", directory.size());
        }

        start::Program program;
        if (!program.start(nullptr))
            return 1;
        editing::TMainForm *main = program.MainForm.get();
        main->show();
        QCoreApplication::processEvents();
        double worst = 0, total = 0;
        const int n = 50;
        for (int i = 0; i < n; ++i) {
            // The two BIC boxes take turns, 25 rounds each.
            ui::DBEdit *box = i % 2 ? test::control<ui::DBEdit>(main, "DBEbikA") : test::control<ui::DBEdit>(main, "DBEbikb");
            box->setFocus();
            QCoreApplication::processEvents();
            // With the old BIC selected, the first typed character replaces it instead of adding
            // to it.
            box->selectAll();
            // Steps of 97 give each round another bank: with 50000 banks, rounds 0, 1 and 2 type
            // banks 0, 97 and 194.
            for (const QChar c : bench::bic(i * 97 % banks)) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(box, &press);
            }
            // Started after the typing, so the figure holds the change of focus and what the form
            // does inside that call, not the keystrokes.
            timer.start();
            test::control<ui::DBEdit>(main, "DBsum")->setFocus(); // the box is left
            const double t = ms(timer);
            worst = std::max(worst, t);
            total += t;
        }
        report("entry page: BIC box left, bank filled, checks, mean", total / n, PauseFloor);
        report("entry page: BIC box left, bank filled, checks, worst", worst, PauseFloor);
        std::printf("payee's bank after: %s\n", qPrintable(program.DM1->TAll->asText(u"name_bb")));
        std::printf("errors shown: %d\n", dialogs.errors);
    } catch (const Error &e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(e.text()));
        return 1;
    }
    // dialogs is a local of main(), so the pointer to it is taken back before it is destroyed.
    ui::setDialogs(nullptr);
    return 0;
}
