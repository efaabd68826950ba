// The document list as the clerk uses it, through the real main window
// (offscreen) on a generated working folder: a title click (re-sort, back to
// the same document, redraw), a keystroke in the search box (locate on the
// sort field, redraw) and scrolling the list grid page by page. Prints the
// times.
//
//   bench_list [documents]     (100000 by default)

#include "documents.h"
#include "../tests/common/controls.h"

#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "start/program.h"
#include "store/tables.h"
#include "workfolder.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace zrn;

namespace {

// Errors are counted instead of shown: a modal box would stop the run.
void makeFolder(const QString &root, int count)
{
    const QString dbf = bench::makeWorkFolder(root, { store::DocumentFile });
    bench::makeDocumentTable(QDir(dbf).filePath(store::DocumentFile), count);
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void typeKey(QWidget *w, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &release);
}

int columnOf(ui::DBGrid *grid, const QString &field)
{
    const QList<ui::GridColumn> &columns = grid->gridModel()->columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].field == field)
            return i;
    }
    return -1;
}

struct Stats
{
    double total = 0, worst = 0;
    int n = 0;
    std::vector<double> all;
    void add(double v)
    {
        total += v;
        worst = std::max(worst, v);
        ++n;
        all.push_back(v);
    }
    double median()
    {
        std::sort(all.begin(), all.end());
        return all.empty() ? 0 : all[all.size() / 2];
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    text::setFormats(text::russianFormats());
    bench::QuietDialogs dialogs;
    ui::setDialogs(&dialogs);
    QTemporaryDir dir;
    QElapsedTimer timer;
    try {
        timer.start();
        makeFolder(dir.path(), count);
        std::printf("generate %d documents: %.0f ms\n", count, ms(timer));
        QDir::setCurrent(dir.path());

        start::Program program;
        timer.start();
        if (!program.start(nullptr))
            return 1;
        editing::TMainForm *main = program.MainForm.get();
        main->show();
        QCoreApplication::processEvents();
        const double shown = ms(timer);
        const double read = bench::plainReadMs(
            QDir(dir.path()).filePath(store::DbfFolder + "/" + store::DocumentFile));
        std::printf("start and show the main window (list opened, sorted by ndoc, drawn): %.0f ms, "
                    "%d rows; %.1f x cat of the table to /dev/null (%.1f ms)\n",
            shown, program.DM1->TAll->rowCount(), shown / read, read);

        // Title clicks in the entry page's grid, each followed by a redraw.
        ui::DBGrid *grid = test::control<ui::DBGrid>(main, "DBGList2");
        program.DM1->TAll->setCurrentRow(count / 2);
        for (const char *f : { "name_ca", "sumd", "ndoc", "date_doc", "n_rec" }) {
            const QString field = QString::fromLatin1(f);
            timer.start();
            main->RxDBGBankTitleBtnClick(grid, columnOf(grid, field), field);
            grid->viewport()->repaint();
            QCoreApplication::processEvents();
            const double t = ms(timer);
            std::printf("title click by %-8s back to the same document, redraw: %7.1f ms, %.1f x "
                        "cat of the table, %.2f x the goal of 300 ms\n",
                f, t, t / read, t / 300);
        }

        // Search as you type on the sort field: three keystrokes a prefix.
        QRandomGenerator rng(7);
        // BENCH_SLOW_KEYS=1 names each keystroke over 3 ms, the text typed so
        // far and the row it found, to look at a slow one alone.
        const bool slowKeys = qEnvironmentVariableIsSet("BENCH_SLOW_KEYS");
        auto search = [&](const char *what, auto makeText) {
            Stats s;
            for (int i = 0; i < 300; ++i) {
                test::control<QLineEdit>(main, "Elocate1")->setFocus();
                test::control<QLineEdit>(main, "Elocate1")->clear();
                // What the title click, the focus and the emptied box left to
                // draw is drawn before the keystroke, as the event loop draws
                // it before the clerk's next key: a keystroke times its own
                // locate and redraw only.
                QCoreApplication::processEvents();
                const QString text = makeText();
                for (int k = 0; k < text.size(); ++k) {
                    timer.start();
                    typeKey(test::control<QLineEdit>(main, "Elocate1"), text[k]);
                    grid->viewport()->repaint();
                    const double t = ms(timer);
                    s.add(t);
                    if (slowKeys && t > 3.0)
                        std::printf("  slow key %d: %.2f ms typing \"%s\" (key %d), row %d\n", s.n,
                            t, qPrintable(text.left(k + 1)), k + 1,
                            program.DM1->TAll->currentRow());
                }
            }
            std::printf("search keystroke on %s, locate and redraw: median %.3f ms, worst %.2f ms "
                        "(%d keystrokes); worst %.2f x the goal of 5 ms\n",
                what, s.median(), s.worst, s.n, s.worst / 5);
        };
        main->RxDBGBankTitleBtnClick(grid, columnOf(grid, "ndoc"), "ndoc");
        search("ndoc (prefix, binary search)",
            [&] { return QString::number(rng.bounded(1, 100000)).left(3); });
        main->RxDBGBankTitleBtnClick(grid, columnOf(grid, "sumd"), "sumd");
        search("sumd (by value, binary search)",
            [&] { return QString::number(rng.bounded(1, 1000)); });

        // Scrolling the list grid page by page, each page drawn.
        main->N5Click();
        QCoreApplication::processEvents();
        ui::DBGrid *list = test::control<ui::DBGrid>(main, "DBGList1");
        QScrollBar *bar = list->verticalScrollBar();
        Stats frames;
        const int step = std::max(1, bar->maximum() / 400);
        for (int v = 0; v <= bar->maximum(); v += step) {
            timer.start();
            bar->setValue(v);
            list->viewport()->repaint();
            frames.add(ms(timer));
        }
        std::printf("scroll the list grid (%d rows in view, 28 columns): %.2f ms a page, "
                    "worst %.2f ms (%d pages)\n",
            list->viewport()->height() / std::max(1, list->rowHeight(0)), frames.total / frames.n,
            frames.worst, frames.n);
        // A title click with the list page in front.
        timer.start();
        main->RxDBGBankTitleBtnClick(list, columnOf(list, "sumd"), "sumd");
        list->viewport()->repaint();
        std::printf("title click by sumd in the list grid, redraw: %.1f ms\n", ms(timer));
        std::printf("errors shown: %d\n", dialogs.errors);
    } catch (const Error &e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(e.text()));
        return 1;
    }
    ui::setDialogs(nullptr);
    return 0;
}
