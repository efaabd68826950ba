#pragma once

// What the benchmarks share: the best of a few timed runs, and a file's
// bytes made durable the way the program's rewrites make them.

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

} // namespace zrn::bench
