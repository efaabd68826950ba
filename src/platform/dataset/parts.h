#pragma once

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace zrn::dataset {

// How many parts `inParts` cuts `count` items into when each part should
// hold at least `minimum` of them: one per core, at most eight (the memory's
// bandwidth is spent by then).
inline int partsFor(qsizetype count, qsizetype minimum)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::clamp<qsizetype>(count / std::max<qsizetype>(minimum, 1), 1, std::min(cores, 8)));
}

// Calls work(part, begin, end) for every part of [0, count), `parts` of them
// of about equal size, each on a thread of its own but the first, which runs
// on the calling thread. Returns when all have ended; what one throws is
// thrown here then (the first part's first).
//
// A list of a million orders goes through every row several times at its
// open, and each pass is bound by the memory's latency more than by
// arithmetic: several threads reading at once finish sooner.
template<class Work>
void inParts(qsizetype count, int parts, const Work &work)
{
    parts = std::max(1, parts);
    if (parts == 1 || count < parts) {
        work(0, qsizetype(0), count);
        return;
    }
    std::vector<std::exception_ptr> failed { size_t(parts) };
    auto run = [&](int part) {
        try {
            work(part, count * part / parts, count * (part + 1) / parts);
        } catch (...) {
            failed[size_t(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(parts - 1));
    for (int part = 1; part < parts; ++part)
        threads.emplace_back(run, part);
    run(0);
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &e : failed) {
        if (e)
            std::rethrow_exception(e);
    }
}

// Sorts `items` as std::sort would with `less`, which must order every two
// of them (no two equal): each part is sorted on a thread of its
// own, then the sorted runs are merged pairwise, also on threads.
template<class T, class Less>
void sortInParts(std::vector<T> &items, int parts, const Less &less)
{
    const qsizetype count = qsizetype(items.size());
    parts = std::max(1, parts);
    if (parts == 1 || count < 2 * parts) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<qsizetype> bounds(size_t(parts) + 1);
    for (int p = 0; p <= parts; ++p)
        bounds[size_t(p)] = count * p / parts;
    inParts(parts, parts, [&](int, qsizetype begin, qsizetype end) {
        for (qsizetype p = begin; p < end; ++p)
            std::sort(items.begin() + bounds[size_t(p)], items.begin() + bounds[size_t(p) + 1], less);
    });
    std::vector<T> spare(items.size());
    std::vector<T> *from = &items, *to = &spare;
    while (bounds.size() > 2) {
        const int runs = int(bounds.size()) - 1;
        const int pairs = (runs + 1) / 2;
        std::vector<qsizetype> merged;
        merged.reserve(size_t(pairs) + 1);
        for (int r = 0; r < runs; r += 2)
            merged.push_back(bounds[size_t(r)]);
        merged.push_back(count);
        inParts(pairs, pairs, [&](int, qsizetype begin, qsizetype end) {
            for (qsizetype p = begin; p < end; ++p) {
                const qsizetype a = bounds[size_t(2 * p)];
                const qsizetype b = bounds[size_t(std::min<qsizetype>(2 * p + 1, runs))];
                const qsizetype c = bounds[size_t(std::min<qsizetype>(2 * p + 2, runs))];
                std::merge(from->begin() + a, from->begin() + b, from->begin() + b, from->begin() + c,
                    to->begin() + a, less);
            }
        });
        std::swap(from, to);
        bounds = std::move(merged);
    }
    if (from != &items)
        items.swap(*from);
}

} // namespace zrn::dataset
