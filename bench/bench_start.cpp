// The program's start on a working folder of generated orders, as the clerk
// sees it: from the process's launch to the main window shown on the screen
// (list opened and sorted by ndoc, drawn), each run a new process. Beside
// it, in the same run, the floor: `cat` of the order table to /dev/null, a
// new process too. Prints every run's pair and ratio, then their min, median
// and max.
//
//   bench_start [orders ...]          (100000 1000000 by default)
//   bench_start --make FOLDER orders  lays out a working folder and exits
//   bench_start --in FOLDER           the runs on a folder laid out before
//   bench_start --once FOLDER         one start in FOLDER; prints "shown" when
//                                     the main window is on the screen
//
// The figure of a run is the time from launching `--once` to its "shown"
// line; the process's end (the windows torn down) is not counted.

#include "documents.h"

#include "editing/mainform.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/dialogs.h"
#include "start/program.h"
#include "store/tables.h"
#include "workfolder.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zrn;

namespace {

void makeFolder(const QString &root, int count)
{
    const QString dbf = bench::makeWorkFolder(root, { store::DocumentFile });
    bench::makeDocumentTable(QDir(dbf).filePath(store::DocumentFile), count);
}

QString documentTable(const QString &folder)
{
    return QDir(folder).filePath(store::DbfFolder + "/" + store::DocumentFile);
}

// One start, as the program's main does it without the splash window.
int once(int argc, char **argv, const QString &folder)
{
    QApplication app(argc, argv);
    bench::QuietDialogs dialogs;
    ui::setDialogs(&dialogs);
    QDir::setCurrent(folder);
    int rc = 0;
    {
        start::Program program;
        if (!program.start(nullptr)) {
            rc = 1;
        } else {
            program.MainForm->show();
            QWindow *window = program.MainForm->windowHandle();
            while (!window->isExposed())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents(); // the first paint
            std::printf("shown %d\n", program.DM1->TAll->rowCount());
            std::fflush(stdout);
        }
    }
    ui::setDialogs(nullptr);
    return rc;
}

// From the launch of `program args` to the first line it prints (or to its
// end when `untilLine` is false), in milliseconds.
double timeProcess(const QString &program, const QStringList &args, bool untilLine,
    QByteArray *line = nullptr)
{
    QProcess p;
    if (!untilLine)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(untilLine ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted())
        return -1;
    double ms = -1;
    if (untilLine) {
        while (!p.canReadLine() && p.waitForReadyRead(600000)) { }
        ms = t.nsecsElapsed() / 1e6;
        if (line)
            *line = p.readLine().trimmed();
        p.waitForFinished(600000);
    } else {
        p.waitForFinished(600000);
        ms = t.nsecsElapsed() / 1e6;
    }
    return ms;
}

struct Range
{
    double min = 0, median = 0, max = 0;
};

Range range(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return { v.front(), v[v.size() / 2], v.back() };
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QStringList args = [&] {
        QStringList a;
        for (int i = 1; i < argc; ++i)
            a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    if (args.value(0) == QLatin1String("--once"))
        return once(argc, argv, args.value(1));

    QCoreApplication app(argc, argv);
    text::setFormats(text::russianFormats());
    try {
        if (args.value(0) == QLatin1String("--make")) {
            makeFolder(args.value(1), args.value(2).toInt());
            return 0;
        }
        QList<int> sizes;
        const bool given = args.value(0) == QLatin1String("--in");
        for (const QString &a : args)
            sizes << a.toInt();
        if (sizes.isEmpty() || given)
            sizes = { given ? 0 : 100000, 1000000 };
        if (given)
            sizes.resize(1);
        const int runs = 5;
        for (int n : sizes) {
            QTemporaryDir made;
            const QString folder = given ? args.value(1) : made.path();
            if (!given)
                makeFolder(folder, n);
            const QString table = documentTable(folder);
            std::printf("\n%s, the order table %.1f MB\n", qPrintable(folder), QFileInfo(table).size() / 1e6);
            const QString self = QCoreApplication::applicationFilePath();
            std::vector<double> starts, cats, ratios;
            // The first pair warms the caches and is not counted.
            for (int r = -1; r < runs; ++r) {
                QByteArray line;
                const double start
                    = timeProcess(self, { QStringLiteral("--once"), folder }, true, &line);
                const double cat = timeProcess(QStringLiteral("cat"), { table }, false);
                if (!line.startsWith("shown")) {
                    std::printf("the start failed\n");
                    return 1;
                }
                if (r < 0)
                    continue;
                starts.push_back(start);
                cats.push_back(cat);
                ratios.push_back(start / cat);
                std::printf("  run %d: start to the main window shown %8.1f ms   cat > /dev/null "
                            "%7.1f ms   ratio %5.2f\n",
                    r + 1, start, cat, start / cat);
            }
            const Range s = range(starts), c = range(cats), q = range(ratios);
            std::printf("  start  min %8.1f  median %8.1f  max %8.1f ms\n", s.min, s.median, s.max);
            std::printf("  cat    min %8.1f  median %8.1f  max %8.1f ms\n", c.min, c.median, c.max);
            std::printf("  ratio  min %8.2f  median %8.2f  max %8.2f\n", q.min, q.median, q.max);
        }
    } catch (const Error &e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
