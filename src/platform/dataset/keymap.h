#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zrn::dataset {

// Numbers to record indexes in one flat table (open addressing, linear
// probing): a list of a million orders builds it at every open, and a node
// per entry costs more than the rest of the open's work. Indexes are never
// negative; -1 marks a free slot. Removal shifts the entries behind back, so
// no slot is ever left half used.
class KeyMap
{
public:
    bool isEmpty() const { return m_size == 0; }
    int size() const { return m_size; }

    void clear()
    {
        m_slots.clear();
        m_size = 0;
        m_mask = 0;
    }

    // Room for `count` entries without growing.
    void reserve(int count)
    {
        size_t want = 16;
        while (want < size_t(count) * 2)
            want *= 2;
        if (want > m_slots.size())
            rehash(want);
    }

    // The index of `key`, or -1.
    int value(double key) const
    {
        if (m_slots.empty())
            return -1;
        const quint64 bits = bitsOf(key);
        for (size_t i = hash(bits) & m_mask;; i = (i + 1) & m_mask) {
            const Slot &s = m_slots[i];
            if (s.index < 0)
                return -1;
            if (s.bits == bits)
                return s.index;
        }
    }
    bool contains(double key) const { return value(key) >= 0; }

    // Sets the index of `key`, replacing the one it had.
    void insert(double key, int index)
    {
        Q_ASSERT(index >= 0);
        Slot &s = slotFor(key);
        if (s.index < 0)
            ++m_size;
        s.index = index;
    }

    // Inserts `key` unless it is there; false when it was.
    bool insertNew(double key, int index)
    {
        Q_ASSERT(index >= 0);
        Slot &s = slotFor(key);
        if (s.index >= 0)
            return false;
        s.index = index;
        ++m_size;
        return true;
    }

    void remove(double key)
    {
        if (m_slots.empty())
            return;
        const quint64 bits = bitsOf(key);
        size_t i = hash(bits) & m_mask;
        while (true) {
            if (m_slots[i].index < 0)
                return;
            if (m_slots[i].bits == bits)
                break;
            i = (i + 1) & m_mask;
        }
        // Entries after the hole that would no longer be found move into it.
        for (size_t j = (i + 1) & m_mask; m_slots[j].index >= 0; j = (j + 1) & m_mask) {
            const size_t home = hash(m_slots[j].bits) & m_mask;
            // Whether `home` lies cyclically in (i, j]: then the entry stays.
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!stays) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i].index = -1;
        --m_size;
    }

    // Asks the processor to fetch the slot where `key` starts its search:
    // inserting many keys, each after the fetch of a later one is under
    // way, waits for memory far less often.
    void prefetch(double key) const
    {
        if (m_slots.empty())
            return;
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(&m_slots[hash(bitsOf(key)) & m_mask]);
#endif
    }

    // Calls f(key, index) for every entry, in no particular order.
    template <typename F>
    void forEach(F f) const
    {
        for (const Slot &s : m_slots) {
            if (s.index >= 0)
                f(keyOf(s.bits), s.index);
        }
    }

private:
    struct Slot
    {
        quint64 bits = 0;
        int index = -1;
    };

    // The slot holding `key`, or the free one it would take (its bits set,
    // still free), with room made for one more entry first.
    Slot &slotFor(double key)
    {
        if (size_t(m_size + 1) * 2 > m_slots.size())
            rehash(std::max<size_t>(16, m_slots.size() * 2));
        const quint64 bits = bitsOf(key);
        for (size_t i = hash(bits) & m_mask;; i = (i + 1) & m_mask) {
            Slot &s = m_slots[i];
            if (s.index < 0) {
                s.bits = bits;
                return s;
            }
            if (s.bits == bits)
                return s;
        }
    }

    static quint64 bitsOf(double key)
    {
        key += 0.0; // -0 is 0
        quint64 bits;
        std::memcpy(&bits, &key, sizeof bits);
        return bits;
    }
    static double keyOf(quint64 bits)
    {
        double key;
        std::memcpy(&key, &bits, sizeof key);
        return key;
    }
    static size_t hash(quint64 x)
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return size_t(x);
    }
    void rehash(size_t capacity)
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(capacity, Slot {});
        m_mask = capacity - 1;
        m_size = 0;
        for (const Slot &s : old) {
            if (s.index >= 0)
                insert(keyOf(s.bits), s.index);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    int m_size = 0;
};

} // namespace zrn::dataset
