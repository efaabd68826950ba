#pragma once

// What the benchmarks share: the best of a few timed runs, and a file's
// bytes made durable the way the program's rewrites make them.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zrn::bench {

// The best of `runs` runs of `f`, in milliseconds; `prepare` runs untimed
// before each.
inline double best(
    int runs, const std::function<void()> &f, const std::function<void()> &prepare = {})
{
    double ms = 1e300;
    for (int r = 0; r < runs; ++r) {
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        f();
        ms = qMin(ms, t.nsecsElapsed() / 1e6);
    }
    return ms;
}

inline void sync(QFile &file)
{
    file.flush();
#ifdef Q_OS_WIN
    _commit(file.handle());
#else
    ::fsync(file.handle());
#endif
}

// Writes back what the set-up left dirty, so that the first sync a timed
// run makes does not pay for the fixtures as well.
inline void settle()
{
#ifndef Q_OS_WIN
    ::sync();
#endif
}

// The process's memory from /proc/self/status, in kB: its resident set now
// (VmRSS) and the most it ever held (VmHWM); -1 where there is no /proc.
inline qint64 memoryKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray want = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(want))
            return line.mid(want.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
inline qint64 residentKb()
{
    return memoryKb("VmRSS");
}
inline qint64 peakKb()
{
    return memoryKb("VmHWM");
}

} // namespace zrn::bench
