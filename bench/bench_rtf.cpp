// The print's template merge on a large template: the time and the peak
// memory it takes beside the template's own size. A template of word
// processor RTF (a paragraph of formatted text with a few placeholders,
// over and over) of the given size in MB, 50 by default.
//
//   bench_rtf [MB]

#include "platform/rtf/rtfengine.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

using namespace zrn;

namespace {

// The peak resident size of this process so far, in bytes.
qint64 peakResident()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return qint64(counters.PeakWorkingSetSize);
#else
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
#endif
}

QByteArray makeTemplate(qint64 bytes)
{
    // About the mix of the standard template: mostly text and formatting,
    // a placeholder now and then.
    QByteArray words;
    for (int i = 0; i < 12; ++i)
        words += "\\'cf\\'eb\\'e0\\'f2\\'e5\\'eb\\'fc\\'f9\\'e8\\'ea {\\b\\fs18 "
                 "\\'f1\\'f3\\'ec\\'ec\\'e0} ";
    const QByteArray paragraph = "\\pard\\plain \\s0\\ql\\rtlch\\af0\\afs20\\ltrch\\f0\\fs20 "
        + words
        + "[[NAME_CA]] {\\insrsid1 [[ND}OC]] [[INNA]] {\\*\\bkmkstart x}[[=Esum]] "
          "[[=Ssum]]\\par\r\n";
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\r\n";
    rtf.reserve(bytes + paragraph.size() + 8);
    while (rtf.size() < bytes)
        rtf += paragraph;
    rtf += "}";
    return rtf;
}

} // namespace

int main(int argc, char *argv[])
{
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: bench_rtf [MB]\n");
        return 2;
    }
    const QByteArray rtf = makeTemplate(qint64(megabytes) * 1000 * 1000);
    const rtf::FieldSource fields = [](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("NDOC"))
            return QStringLiteral("123");
        if (name == QLatin1String("NAME_CA"))
            return QStringLiteral("ООО \"Ромашка\"");
        if (name == QLatin1String("INNA"))
            return QStringLiteral("7701234567");
        return std::nullopt;
    };
    const rtf::VariableSource variables = [](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("Esum"))
            return QStringLiteral("1500-00");
        if (name == QLatin1String("Ssum"))
            return QStringLiteral("Одна тысяча пятьсот рублей 00 копеек");
        return std::nullopt;
    };

    const qint64 before = peakResident();
    QElapsedTimer timer;
    timer.start();
    const QByteArray merged = rtf::mergeTemplate(rtf, fields, variables);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const qint64 grown = peakResident() - before;

    // The floor: the output itself and as much again for the work.
    const double floorTimes = 2.0 * double(merged.size()) / double(rtf.size());
    const double times = double(grown) / double(rtf.size());
    std::printf("template %.1f MB, output %.1f MB\n", rtf.size() / 1e6, merged.size() / 1e6);
    std::printf("merge: %.0f ms (%.1f MB/s)\n", ms, rtf.size() / 1e3 / ms);
    std::printf("peak memory beyond the template: %.1f MB = %.2f x the template "
                "(floor %.2f x, ratio %.2f)\n",
        grown / 1e6, times, floorTimes, times / floorTimes);
    return 0;
}
