// The books as the clerk uses them, through the real windows (offscreen) on
// a generated working folder: the bank dialog over a full directory (first
// opening, a title click, search keystrokes, each followed by a redraw) and
// the entry page's save into a large payers book. Prints the times and
// their ratio to the floor each should stay under: 100 ms for what must
// show no visible pause, 50 ms for a save.
//
//   bench_books [banks] [payers]     (20000 and 50000 by default)

#include "books/zrn_bspr.h"
#include "../tests/common/controls.h"
#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "start/program.h"
#include "store/tables.h"
#include "workfolder.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace zrn;

namespace {

// Both limits are in milliseconds; main() holds drawing and searching to the first and saves to
// the second.
constexpr double PauseFloor = 100.0;
constexpr double SaveFloor = 50.0;

// Each table is filled in a block of its own, so its lock and its handle are gone before the next
// one is opened and before the program starts on the folder.
void makeFolder(const QString &root, int banks, int payers)
{
    const QString dbf = bench::makeWorkFolder(root, { store::PayersFile, store::BankFile });
    QDir dir(root);

    // The fixed seed gives the same bank names in every run with the same count.
    QRandomGenerator rng(1251);
    const QStringList towns = { "МОСКВА", "САНКТ-ПЕТЕРБУРГ", "НОВОСИБИРСК", "ЕКАТЕРИНБУРГ",
        "КАЗАНЬ", "БАРНАУЛ", "ТОМСК" };
    const QStringList words = { "СБЕР", "ВОСТОК", "СЕВЕР", "ЗАПАД", "ЮГ", "АЛЬФА", "ГАММА",
        "КРЕДИТ", "ИНВЕСТ", "РЕГИОН" };
    {
        const QString path = dir.filePath(store::BankFolder + '/' + store::BankFile);
        dbf::Table::create(path, store::bankFields());
        dbf::Table t;
        t.open(path);
        auto field = [&](const char *n) { return t.field(t.fieldIndex(QString::fromLatin1(n))); };
        const dbf::Field newnum = field("NEWNUM"), namep = field("NAMEP"), ksnp = field("KSNP"),
                         nnp = field("NNP"), namen = field("NAMEN"), nRec = field("N_REC");
        // One lock spans the whole loop. It is declared after t and so is released first when the
        // block ends.
        const dbf::Table::WriteLock lock(t);
        for (int i = 0; i < banks; ++i) {
            QByteArray r = t.blankRecord();
            // Ten words give only 100 pairs, so the row number at the end is what makes each name
            // different, as in "СБЕР ЮГ БАНК 17".
            const QString name = words.at(int(rng.bounded(words.size()))) + ' '
                + words.at(int(rng.bounded(words.size()))) + QStringLiteral(" БАНК ")
                + QString::number(i);
            dbf::encode(newnum, r, bench::bic(i));
            dbf::encode(namep, r, name);
            // The cut can drop the number: "ИНВЕСТ РЕГИОН БАНК 12345" becomes "ИНВЕСТ РЕГИОН
            // БАНК". Several banks can therefore share a NAMEN, though never a NAMEP.
            dbf::encode(namen, r, name.left(18));
            dbf::encode(ksnp, r,
                QStringLiteral("301018100000000%1").arg(i % 100000, 5, 10, QLatin1Char('0')));
            // Seven towns in turn, so a sort by NNP meets long runs of equal values, about 2857
            // banks to a town with 20000 banks.
            dbf::encode(nnp, r, towns.at(i % towns.size()));
            dbf::encode(nRec, r, double(i + 1));
            t.append(r);
        }
    }
    {
        const QString path = QDir(dbf).filePath(store::PayersFile);
        dbf::Table::create(path, store::clientBookFields());
        dbf::Table t;
        t.open(path);
        auto field = [&](const char *n) { return t.field(t.fieldIndex(QString::fromLatin1(n))); };
        const dbf::Field nazv = field("NAZV"), ls = field("LS"), inn = field("INN"),
                         adr = field("ADR1");
        const dbf::Table::WriteLock lock(t);
        for (int i = 0; i < payers; ++i) {
            QByteArray r = t.blankRecord();
            // The save loop in main() builds this same text to hit a payer already in the book;
            // the two patterns have to be changed together.
            dbf::encode(nazv, r, QStringLiteral("ООО Плательщик %1").arg(i));
            // Twelve fixed digits and eight from the row number make 20: payer 123 gets
            // 40702810000000000123. The INN below has ten digits in the same way, 7700000123.
            dbf::encode(ls, r, QStringLiteral("407028100000%1").arg(i, 8, 10, QLatin1Char('0')));
            dbf::encode(inn, r, QStringLiteral("77%1").arg(i, 8, 10, QLatin1Char('0')));
            dbf::encode(adr, r, QStringLiteral("г. Москва, ул. Длинная, д. %1").arg(i));
            t.append(r);
        }
    }
    {
        // One document to save.
        dbf::Table t;
        t.open(QDir(dbf).filePath(store::DocumentFile));
        QByteArray r = t.blankRecord();
        dbf::encode(t.field(t.fieldIndex(u"N_REC")), r, 1.0);
        dbf::encode(t.field(t.fieldIndex(u"NDOC")), r, QStringLiteral("1"));
        t.append(r);
    }
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// sendEvent returns only after the widget has handled the event, so a caller's clock covers the
// work done on both press and release. The character travels as the event's text; the key code
// stays unknown.
void typeKey(QWidget *w, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &release);
}

void report(const char *what, double value, double floor)
{
    std::printf("%-62s %9.2f ms   %.3f of the %.0f ms floor\n", what, value, value / floor, floor);
}

// Collects single times and keeps only their sum, maximum and count, so a mean and a worst case
// can be printed but no median. With nothing added, the mean is 0 rather than a division by zero.
struct Stats
{
    double total = 0, worst = 0;
    int n = 0;
    void add(double v)
    {
        total += v;
        worst = std::max(worst, v);
        ++n;
    }
    double mean() const { return n ? total / n : 0; }
};

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, since that is when the platform plugin is chosen; a
    // value from the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int banks = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const int payers = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50000;
    text::setFormats(text::russianFormats());
    bench::QuietDialogs dialogs(ui::Dialogs::Answer::Yes);
    ui::setDialogs(&dialogs);
    QTemporaryDir dir;
    QElapsedTimer timer;
    try {
        timer.start();
        makeFolder(dir.path(), banks, payers);
        std::printf("generate %d banks and %d payers: %.0f ms\n", banks, payers, ms(timer));
        // start() is not told where the generated folder is, so the current directory has to be
        // that folder first.
        QDir::setCurrent(dir.path());

        start::Program program;
        if (!program.start(nullptr))
            return 1;
        editing::TMainForm *main = program.MainForm.get();
        main->show();
        QCoreApplication::processEvents();

        // ---- the bank dialog, shown as the modal one is, without its loop
        books::TBDFindBnkseek *d = program.windows().BDFindBnkseek;
        // The clock runs over show(), the redraw and the pending events. repaint() draws at once,
        // where update() would only queue the drawing and leave it out of the figure.
        timer.start();
        d->show();
        d->RxDBGBank->viewport()->repaint();
        QCoreApplication::processEvents();
        std::printf("bank list: %d banks\n", program.DM1->RxQListbank->rowCount());
        report("bank dialog, first opening (read, sort by BIC, draw)", ms(timer), PauseFloor);

        QHeaderView *h = d->RxDBGBank->horizontalHeader();
        // Columns are clicked by emitting the header's signal, which runs the connected handlers
        // without a mouse event. The order ends on column 1, and the BIC search below runs on the
        // list as that click leaves it.
        for (int column : { 0, 3, 1 }) {
            const QString field = d->RxDBGBank->gridModel()->columns().at(column).field;
            timer.start();
            emit h->sectionClicked(column);
            d->RxDBGBank->viewport()->repaint();
            const QByteArray what
                = "title click by " + field.toLatin1() + " (read again, sort, draw)";
            report(what.constData(), ms(timer), PauseFloor);
        }

        QRandomGenerator rng(7);
        // Runs 200 searches, each from an emptied box, and times every keystroke by itself: a text
        // of six characters adds six values to the mean, not one.
        auto search = [&](const char *what, auto makeText) {
            Stats s;
            for (int i = 0; i < 200; ++i) {
                d->EFindBnkseek->setFocus();
                d->EFindBnkseek->clear();
                // The range is evaluated once, so makeText() is called once a round and its string
                // lives until the last character is typed.
                for (const QChar c : makeText()) {
                    timer.start();
                    typeKey(d->EFindBnkseek, c);
                    d->RxDBGBank->viewport()->repaint();
                    s.add(ms(timer));
                }
            }
            // Named variables, because report() gets a bare pointer into them.
            const QByteArray mean = QByteArray(what) + ", mean";
            const QByteArray worst = QByteArray(what) + ", worst";
            report(mean.constData(), s.mean(), PauseFloor);
            report(worst.constData(), s.worst, PauseFloor);
        };
        search("search keystroke on BIC (locate, scroll, draw)",
            [&] { return bench::bic(int(rng.bounded(banks))).left(6); });
        // Column 0 is clicked again, outside any timing, because the title clicks ended on column
        // 1.
        emit h->sectionClicked(0);
        // bounded(2, 9) gives 2 to 8 letters. Up to five, "север" begins names such as "СЕВЕР ЮГ
        // БАНК 7" if case is ignored; from six on, "северз" begins none, since a space follows the
        // first word. Both hits and misses are timed.
        search("search keystroke on NAMEP in lower case",
            [&] { return QStringLiteral("северзап").left(int(rng.bounded(2, 9))).toLower(); });
        d->reject();

        // ---- saving into the payers book
        program.options.CBplat = true;
        program.options.CBplatAuto = true;
        Stats present, added;
        double first = 0;
        // Of the 60 saves the first is kept apart, as it also opens the payers book. That leaves
        // 30 with a known name and 29 with a new one.
        for (int i = 0; i < 60; ++i) {
            // Every other save a name already in the book, near its end.
            const bool known = i % 2 == 1;
            // With 50000 payers the known names run from number 49998 at i = 1 down to 49940 at i
            // = 59, so the book needs at least 60 payers. New names carry the even i and never
            // repeat within a run.
            const QString name = known ? QStringLiteral("ООО Плательщик %1").arg(payers - 1 - i)
                                       : QStringLiteral("ООО Новый %1").arg(i);
            test::control<ui::DBEdit>(main, "DBEname_ca")->setFocus();
            // Selecting all makes the first typed character replace the name left by the round
            // before.
            test::control<ui::DBEdit>(main, "DBEname_ca")->selectAll();
            for (const QChar c : name)
                typeKey(test::control<ui::DBEdit>(main, "DBEname_ca"), c);
            // The name is typed before the clock starts, so only the save command is timed.
            timer.start();
            main->command(&editing::TMainForm::BSaveDbClick);
            const double t = ms(timer);
            if (i == 0)
                first = t;
            else
                (known ? present : added).add(t);
        }
        std::printf("payers book after: %d rows\n", program.DM1->Tpl->rowCount());
        report("Save, first of the run (opens the payers book)", first, SaveFloor);
        report("Save, payer in the book, mean", present.mean(), SaveFloor);
        report("Save, payer in the book, worst", present.worst, SaveFloor);
        report("Save, new payer added, mean", added.mean(), SaveFloor);
        report("Save, new payer added, worst", added.worst, SaveFloor);
        std::printf("errors shown: %d\n", dialogs.errors);
    } catch (const Error &e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(e.text()));
        return 1;
    }
    // Takes back the pointer to the local dialogs object before main() destroys it.
    ui::setDialogs(nullptr);
    return 0;
}
