#include "platform/text/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zrn::text {

namespace {

// Bytes 0x80..0xFF of code page 1251. 0x98 is unassigned in the code page;
// it stands for U+0098 so that every byte survives a read and a write.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Bytes 0x80..0xFF of code page 866.
constexpr char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Full 256-entry decoding tables, so a decoder does one load per byte.
struct DecodeTable
{
    std::array<QChar, 256> chars;
    // Whether bytes 0xC0..0xFF are the 64 letters А..я in a row (in 1251
    // they are), so that a run of them and ASCII is widened by an addition.
    bool lettersInARow = true;
    explicit DecodeTable(const char16_t (&high)[128])
    {
        for (int b = 0; b < 0x80; ++b)
            chars[b] = QChar(char16_t(b));
        for (int b = 0x80; b < 0x100; ++b)
            chars[b] = QChar(high[b - 0x80]);
        for (int b = 0xC0; b < 0x100; ++b)
            lettersInARow = lettersInARow && chars[b].unicode() == b - 0xC0 + 0x410;
    }
};

const DecodeTable &cp1251Decode()
{
    static const DecodeTable table(kCp1251High);
    return table;
}

const DecodeTable &cp866Decode()
{
    static const DecodeTable table(kCp866High);
    return table;
}

// Character to 1251 byte for the whole BMP, ASCII included, so that a text
// of mixed Cyrillic and ASCII costs one load a character and no branch that
// the mix makes hard to foresee; 0 marks "none" (and U+0000 itself).
const std::array<std::uint8_t, 0x10000> &cp1251Encode()
{
    static const auto table = [] {
        std::array<std::uint8_t, 0x10000> t{};
        for (int b = 1; b < 0x80; ++b)
            t[b] = std::uint8_t(b);
        for (int b = 0x80; b < 0x100; ++b)
            t[kCp1251High[b - 0x80]] = std::uint8_t(b);
        return t;
    }();
    return table;
}

void decodeInto(const unsigned char *src, qsizetype n, QChar *dst, const DecodeTable &table)
{
    qsizetype i = 0;
    // Most of a text is ASCII and, in 1251, the letters А..я: bytes without
    // a high bit are widened as they are, sixteen or eight at a time, and so
    // are the letters, with their distance to U+0410 added; the rest go
    // through the table.
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    // As signed bytes the letters 0xC0..0xFF are -64..-1, the other high
    // bytes below -64.
    const __m128i belowLetters = _mm_set1_epi8(-64);
    const __m128i toLetters = _mm_set1_epi16(0x410 - 0xC0);
    auto widen = [&](__m128i bytes, qsizetype at, bool both) {
        const __m128i high = _mm_cmplt_epi8(bytes, zero);
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(bytes, zero),
            _mm_and_si128(_mm_unpacklo_epi8(high, high), toLetters));
        if (!both) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at), lo);
            return;
        }
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(bytes, zero),
            _mm_and_si128(_mm_unpackhi_epi8(high, high), toLetters));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at + 8), hi);
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        if (_mm_movemask_epi8(bytes) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(dst + i + 8), _mm_unpackhi_epi8(bytes, zero));
        } else if (table.lettersInARow
            && _mm_movemask_epi8(_mm_cmplt_epi8(bytes, belowLetters)) == 0) {
            widen(bytes, i, true);
        } else {
            for (int k = 0; k < 16; ++k)
                dst[i + k] = table.chars[src[i + k]];
        }
    }
    if (i + 8 <= n && table.lettersInARow) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + i));
        if (_mm_movemask_epi8(_mm_cmplt_epi8(bytes, belowLetters)) == 0) {
            widen(bytes, i, false);
            i += 8;
        }
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, src + i, 8);
        if ((eight & 0x8080808080808080u) == 0) {
            for (int k = 0; k < 8; ++k)
                dst[i + k] = QChar(char16_t(src[i + k]));
        } else {
            for (int k = 0; k < 8; ++k)
                dst[i + k] = table.chars[src[i + k]];
        }
    }
    for (; i < n; ++i)
        dst[i] = table.chars[src[i]];
}

QString decode(QByteArrayView bytes, const DecodeTable &table)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return QString::fromLatin1(bytes.data(), 0);
    QString out(n, Qt::Uninitialized);
    decodeInto(reinterpret_cast<const unsigned char *>(bytes.data()), n, out.data(), table);
    return out;
}

// The best fit for the 866 characters that 1251 lacks. Horizontal lines,
// single and double, become '-'; vertical lines '|'; every corner, tee and
// cross '+'; the shades (░▒▓) and the solid blocks (█▄▌▐▀) '#'. The bullet
// operator (∙) becomes the middle dot that 1251 has; the square root (√)
// and the black square (■) have no counterpart and become '?'.
char bestFit(char16_t u)
{
    switch (u) {
    case 0x2500: // ─
    case 0x2550: // ═
        return '-';
    case 0x2502: // │
    case 0x2551: // ║
        return '|';
    case 0x2591: // ░
    case 0x2592: // ▒
    case 0x2593: // ▓
    case 0x2588: // █
    case 0x2584: // ▄
    case 0x258C: // ▌
    case 0x2590: // ▐
    case 0x2580: // ▀
        return '#';
    case 0x2219: // ∙
        return char(0xB7);
    default:
        break;
    }
    if (u >= 0x2500 && u <= 0x257F)
        return '+';
    return '?';
}

const std::array<char, 256> &oemToAnsiTable()
{
    static const auto table = [] {
        std::array<char, 256> t{};
        for (int b = 0; b < 0x80; ++b)
            t[b] = char(b);
        for (int b = 0x80; b < 0x100; ++b) {
            const char16_t u = kCp866High[b - 0x80];
            const int ansi = cp1251Byte(QChar(u));
            t[b] = ansi >= 0 ? char(ansi) : bestFit(u);
        }
        return t;
    }();
    return table;
}

} // namespace

QString fromCp1251(QByteArrayView bytes)
{
    return decode(bytes, cp1251Decode());
}

void fromCp1251(QByteArrayView bytes, QChar *out)
{
    decodeInto(
        reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out, cp1251Decode());
}

int cp1251Byte(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u;
    const std::uint8_t b = cp1251Encode()[u];
    return b ? b : -1;
}

QByteArray toCp1251(QStringView text)
{
    // Written in place: appending byte by byte costs more than the lookup.
    QByteArray out(text.size(), Qt::Uninitialized);
    out.truncate(toCp1251(text, out.data()));
    return out;
}

qsizetype toCp1251(QStringView text, char *const start)
{
    const auto &table = cp1251Encode();
    const qsizetype n = text.size();
    const char16_t *s = text.utf16();
    char *p = start;
    // The character at `i` through the table; the index of the next one.
    auto one = [&](qsizetype i) {
        const char16_t u = s[i];
        if (const std::uint8_t b = table[u]; Q_LIKELY(b != 0 || u == 0)) {
            *p++ = char(b);
            return i + 1;
        }
        *p++ = '?';
        // A character outside the BMP is one '?', not one per half.
        return QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]) ? i + 2 : i + 1;
    };
    qsizetype i = 0;
#ifdef __SSE2__
    // A text of ASCII and the letters А..я (U+0410..U+044F, bytes
    // 0xC0..0xFF) is narrowed eight characters at a time, the letters by
    // taking their distance off, and so are the few others that names and
    // purposes are full of (Ё, ё, №, « and »); eight with anything else among
    // them go through the table. With the top bit flipped, the units compare
    // as signed in the order they have unsigned.
    struct Other
    {
        char16_t unit;
        uchar byte;
    };
    static constexpr Other Others[] = {{0x0401, 0xA8}, {0x0451, 0xB8}, {0x2116, 0xB9}, {0x00AB, 0xAB}, {0x00BB, 0xBB}};
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i asciiTo = _mm_set1_epi16(short(0x0080 ^ 0x8000));
    const __m128i lettersFrom = _mm_set1_epi16(short(0x040F ^ 0x8000));
    const __m128i lettersTo = _mm_set1_epi16(short(0x0450 ^ 0x8000));
    const __m128i offLetters = _mm_set1_epi16(0x0410 - 0xC0);
    while (i + 8 <= n) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i x = _mm_xor_si128(units, flip);
        const __m128i ascii = _mm_cmplt_epi16(x, asciiTo);
        const __m128i letters
            = _mm_and_si128(_mm_cmpgt_epi16(x, lettersFrom), _mm_cmplt_epi16(x, lettersTo));
        __m128i known = _mm_or_si128(ascii, letters);
        __m128i bytes = _mm_sub_epi16(units, _mm_and_si128(letters, offLetters));
        if (_mm_movemask_epi8(known) != 0xFFFF) {
            for (const Other &o : Others) {
                const __m128i is = _mm_cmpeq_epi16(units, _mm_set1_epi16(short(o.unit)));
                bytes = _mm_or_si128(_mm_andnot_si128(is, bytes), _mm_and_si128(is, _mm_set1_epi16(o.byte)));
                known = _mm_or_si128(known, is);
            }
            if (_mm_movemask_epi8(known) != 0xFFFF) {
                for (const qsizetype stop = i + 8; i < stop;)
                    i = one(i);
                continue;
            }
        }
        // Never past the room: each character before took one byte at most.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(bytes, bytes));
        p += 8;
        i += 8;
    }
#endif
    while (i < n)
        i = one(i);
    return p - start;
}

QString fromCp866(QByteArrayView bytes)
{
    return decode(bytes, cp866Decode());
}

QByteArray oemToAnsi(QByteArrayView cp866)
{
    QByteArray out(cp866.size(), Qt::Uninitialized);
    oemToAnsi(cp866, out.data());
    return out;
}

void oemToAnsi(QByteArrayView cp866, char *out)
{
    const auto &table = oemToAnsiTable();
    const auto *src = reinterpret_cast<const unsigned char *>(cp866.data());
    const qsizetype n = cp866.size();
    qsizetype i = 0;
    // ASCII stays as it is, and texts are padded with blanks: eight bytes
    // without a high bit are copied at once.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, src + i, 8);
        if ((eight & 0x8080808080808080u) == 0) {
            std::memcpy(out + i, &eight, 8);
        } else {
            for (qsizetype k = i; k < i + 8; ++k)
                out[k] = table[src[k]];
        }
    }
    for (; i < n; ++i)
        out[i] = table[src[i]];
}

int compareNoCase(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

bool startsWithNoCase(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

const std::array<uchar, 256> &cp1251FoldRanks()
{
    // compareNoCase compares code unit by code unit after folding each one,
    // and every byte of the code page is one code unit: ranking the folded
    // units keeps that order.
    static const auto ranks = [] {
        std::array<char16_t, 256> folded {};
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            folded[b] = fromCp1251(QByteArrayView(&c, 1)).at(0).toCaseFolded().unicode();
        }
        std::array<char16_t, 256> distinct = folded;
        std::sort(distinct.begin(), distinct.end());
        const auto end = std::unique(distinct.begin(), distinct.end());
        std::array<uchar, 256> r {};
        for (int b = 0; b < 256; ++b)
            r[b] = uchar(std::lower_bound(distinct.begin(), end, folded[b]) - distinct.begin());
        return r;
    }();
    return ranks;
}

} // namespace zrn::text
