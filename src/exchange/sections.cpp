/*
 * Splits an exchange file into header, account sections and document sections, and answers for a
 * statement's accounts and period. scanSections() does the parsing: it settles the code page, then
 * walks the lines and hands each document section to a callback as undecoded pairs, their keys
 * numbered by a KeyFinder. readSections() builds on it and decodes the pairs, and splitSections()
 * gathers the decoded documents into a list. A defect inside one document travels with it as its
 * fault text, whereas an unreadable encoding or a missing end line throws for the whole file.
 */
#include "exchange/sections.h"

#include "platform/error.h"
#include "platform/text/codepage.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zrn::exchange {

namespace {

const QString SectionKey = QStringLiteral("СекцияДокумент");
const QString SectionEnd = QStringLiteral("КонецДокумента");
const QString AccountSection = QStringLiteral("СекцияРасчСчет");
const QString AccountSectionEnd = QStringLiteral("КонецРасчСчет");
const QString FileEnd = QStringLiteral("КонецФайла");
const QString EncodingKey = QStringLiteral("Кодировка");
const QString NothingImported = QStringLiteral(" Ничего не импортировано.");

constexpr qsizetype HeadLength = 40;

// Comparing the sizes first keeps texts of different lengths away from the costlier caseless
// comparison.
bool same(QStringView a, QStringView b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// CR and LF are not listed because the line splitters have already cut them off.
bool isBlank(uchar c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The bytes without the blanks at their ends, a no-break space of the code
// page among them, as a text's trimming drops them.
QByteArrayView trimmedBytes(Codec codec, QByteArrayView v)
{
    // Answers how many bytes to drop at the chosen end; 0 stops the loops below, and an empty view
    // gives 0, so a line of blanks ends up empty.
    auto nbspAtEnd = [codec](QByteArrayView s, bool front) -> qsizetype {
        if (s.isEmpty())
            return 0;
        const uchar c = uchar(front ? s.front() : s.back());
        if (isBlank(c))
            return 1;
        if (codec == Codec::Cp1251 && c == 0xA0)
            return 1;
        if (codec == Codec::Cp866 && c == 0xFF)
            return 1;
        // In UTF-8 the no-break space has to be matched as a pair. A lone A0 may be the second
        // half of a letter: "Р" is D0 A0, and dropping its last byte would break the key.
        if (codec == Codec::Utf8 && s.size() >= 2
            && (front ? s.startsWith("\xC2\xA0") : s.endsWith("\xC2\xA0")))
            return 2;
        return 0;
    };
    while (const qsizetype n = nbspAtEnd(v, true))
        v = v.sliced(n);
    while (const qsizetype n = nbspAtEnd(v, false))
        v.chop(n);
    return v;
}

QByteArray encode(Codec codec, const QString &text)
{
    switch (codec) {
    case Codec::Cp1251: return text::toCp1251(text);
    case Codec::Utf8: return text.toUtf8();
    case Codec::Cp866: {
        // The reverse table is derived from the decoder by decoding each of the 256 bytes once, so
        // the two directions agree. It is built on first use and kept for later calls.
        static const QHash<char16_t, char> bytes = [] {
            QHash<char16_t, char> h;
            for (int b = 0; b < 256; ++b) {
                const char c = char(b);
                h.insert(text::fromCp866(QByteArrayView(&c, 1)).at(0).unicode(), c);
            }
            return h;
        }();
        QByteArray out;
        // A character that the code page lacks becomes "?".
        for (QChar c : text)
            out += bytes.value(c.unicode(), '?');
        return out;
    }
    }
    return {};
}

// Where the bytes stop being UTF-8, or -1 when they are UTF-8 throughout;
// `nonAscii` tells whether they hold anything beyond ASCII.
qsizetype firstNonUtf8(QByteArrayView bytes, bool *nonAscii)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    *nonAscii = false;
    qsizetype i = 0;
    while (i < n) {
        // Runs of ASCII eight bytes at a time.
        if (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            // The mask picks the top bit of each of the eight bytes. If none is set, all eight are
            // ASCII and can be skipped; otherwise the bytes are examined singly from here.
            if (!(word & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        *nonAscii = true;
        int more;
        uint code;
        // The lead byte gives the number of continuation bytes and the first bits of the code
        // point. C0 and C1 are left out because they could only begin overlong two-byte forms,
        // which is why the check further down tests just the longer ones.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return i;
        }
        for (int k = 1; k <= more; ++k) {
            // A sequence cut off by the end of the bytes counts as bad too, and the offset
            // returned is that of its lead byte.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return i;
            // Each continuation byte adds six bits. For E2 82 AC the code goes from 2 to 0x82 and
            // then to 0x20AC, the euro sign.
            code = code << 6 | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return i;
        i += more + 1;
    }
    return -1;
}

int lineAt(QByteArrayView bytes, qsizetype offset)
{
    // Counts the LFs before the offset, so an offset within the first line gives 1. The offset
    // must not be negative.
    return int(bytes.first(offset).count('\n')) + 1;
}

// Calls `f(line)` for every line; a line ends at LF, CR LF or a CR alone.
template<class F>
void forEachLine(QByteArrayView bytes, F &&f)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while (p < end) {
        // The LF is sought first, and the CR only up to it, so the search for a CR does not run
        // through the rest of the file on each line.
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = lf ? lf : end;
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)));
        const char *next;
        if (cr) {
            // A CR LF pair is passed in one step; otherwise its LF would count as an empty line of
            // its own.
            next = cr + 1 < end && cr[1] == '\n' ? cr + 2 : cr + 1;
            stop = cr;
        } else {
            next = lf ? lf + 1 : end;
        }
        if (!f(QByteArrayView(p, stop - p)))
            return;
        p = next;
    }
}

// The first of the bytes `a`, `b` and `c` from `p` on, or `end`.
const char *findFirst(const char *p, const char *end, char a, char b, char c)
{
#ifdef __SSE2__
    // Compares sixteen bytes at once with the three wanted ones. Bit k of the mask stands for byte
    // p + k, so the lowest set bit is the earliest hit: a mask of binary 1000 gives p + 3. The
    // loop runs only while sixteen bytes remain, so nothing past the end is read.
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    for (; end - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
        if (const int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(unsigned(mask));
    }
#endif
    // Handles the last bytes, fewer than sixteen, or the whole range where SSE2 is not available.
    for (; p < end; ++p)
        if (*p == a || *p == b || *p == c)
            return p;
    return end;
}

// Calls `f(line, eq)` for every line, `eq` where its first "=" stands or -1;
// a line ends at LF, CR LF or a CR alone. One pass over the bytes: the
// lines of a file of many documents are short, and each search begun costs.
template<class F>
void forEachKeyLine(QByteArrayView bytes, F &&f)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while (p < end) {
        const char *stop = findFirst(p, end, '=', '\r', '\n');
        qsizetype eq = -1;
        if (stop < end && *stop == '=') {
            eq = stop - p;
            // After the first "=" only a line end matters, so later ones stay in the value:
            // "a=b=c" gives eq 1. The third wanted byte merely repeats LF.
            stop = findFirst(stop + 1, end, '\r', '\n', '\n');
        }
        const char *next = stop;
        if (stop < end)
            next = *stop == '\r' && stop + 1 < end && stop[1] == '\n' ? stop + 2 : stop + 1;
        if (!f(QByteArrayView(p, stop - p), eq))
            return;
        p = next;
    }
}

// The value of the header's "Кодировка=", read in each code page the key
// may be written in; empty when there is none.
QString declaredEncoding(QByteArrayView bytes)
{
    QString declared;
    int counted = 0;
    forEachLine(bytes, [&](QByteArrayView line) {
        // The code page is not known yet at this point, so the line is decoded in all three until
        // the key matches in one of them.
        for (Codec c : {Codec::Cp1251, Codec::Cp866, Codec::Utf8}) {
            const QString l = decode(c, line);
            const qsizetype eq = l.indexOf(u'=');
            if (eq < 0)
                continue;
            const QStringView key = QStringView(l).left(eq).trimmed();
            if (same(key, EncodingKey)) {
                declared = l.mid(eq + 1).trimmed();
                return false;
            }
            // The first section ends the header, so a key of the same name inside a document is
            // not taken for the file's encoding.
            if (same(key, SectionKey) || same(key, AccountSection))
                return false;
        }
        // Gives up after a hundred lines, which bounds the work on a long file that declares
        // nothing.
        return ++counted < 100;
    });
    return declared;
}

QString firstValue(const QList<Pair> &pairs, QStringView key)
{
    // The first pair with the key decides, even if its value is empty; later pairs of the same key
    // are not consulted.
    for (const Pair &p : pairs)
        if (same(QStringView(p.first).trimmed(), key))
            return p.second.trimmed();
    return {};
}

} // namespace

QString decode(Codec codec, QByteArrayView bytes)
{
    switch (codec) {
    case Codec::Cp1251: return text::fromCp1251(bytes);
    case Codec::Cp866: return text::fromCp866(bytes);
    case Codec::Utf8: return QString::fromUtf8(bytes);
    }
    return {};
}

namespace {

// Two keys' bytes alike, eight at a time: a call to memcmp costs more than
// comparing a key of twenty bytes.
bool same(const char *a, const char *b, qsizetype n)
{
    // Copying into integers avoids unaligned access. A key of twenty bytes takes two rounds here
    // and four single comparisons below.
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        quint64 x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b)
            return false;
    return true;
}

} // namespace

size_t KeyFinder::slotOf(QByteArrayView name)
{
    // The length and the first and last four bytes tell the format's keys
    // apart ("Плательщик…" and "Получатель…" share lengths, not ends).
    const qsizetype n = name.size();
    // Names of four to seven bytes have overlapping head and tail, which does no harm to a hash.
    // Shorter ones are packed into the head alone, as reading four bytes would run past them: "ab"
    // gives 0x6162.
    quint32 head = 0, tail = 0;
    if (n >= 4) {
        std::memcpy(&head, name.data(), 4);
        std::memcpy(&tail, name.data() + n - 4, 4);
    } else {
        for (qsizetype i = 0; i < n; ++i)
            head = head << 8 | uchar(name[i]);
    }
    const quint64 mixed = (quint64(head) | quint64(tail) << 32) ^ quint64(n) * 0x2545F4914F6CDD1Dull;
    // The top eight bits of the product, a number from 0 to 255, choose the slot. The lookup and
    // the constructor must both start from this function, or stored keys would not be found.
    return size_t((mixed * 0x9E3779B97F4A7C15ull) >> 56) % SlotCount;
}

int KeyFinder::findExact(QByteArrayView name) const
{
    // Walks on from the name's slot and wraps at the end of the table. An empty slot proves the
    // name absent, and the loop relies on there being one, which the constructor's fill limit
    // ensures.
    for (size_t s = slotOf(name);; s = (s + 1) % SlotCount) {
        const Slot &slot = m_slots[s];
        if (slot.index < 0)
            return -1;
        if (slot.length == name.size() && same(slot.bytes, name.data(), name.size()))
            return slot.index;
    }
}

KeyFinder::KeyFinder(Codec codec, const QStringList &keys) : m_codec(codec)
{
    m_bytes.reserve(keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        m_bytes << encode(codec, keys[i]);
        const QByteArray &bytes = m_bytes.last();
        // The first of a key listed twice wins, as it does by its text; the
        // table keeps a quarter of its slots free at least.
        if (findExact(bytes) < 0 && i < SlotCount * 3 / 4) {
            // Takes the first free slot from the key's own onwards, the same path findExact()
            // follows. The slot holds a bare pointer to the bytes kept in m_bytes, so those arrays
            // must stay unchanged as long as the slots are in use.
            size_t s = slotOf(bytes);
            while (m_slots[s].index >= 0)
                s = (s + 1) % SlotCount;
            m_slots[s] = {bytes.constData(), bytes.size(), i};
        }
        // The lower-case table receives every key, also those beyond the slots' limit, so they are
        // still found by the slower way. Looking up the old value first keeps the lower index when
        // two keys differ only in case.
        m_folded.insert(keys[i].toLower(), m_folded.value(keys[i].toLower(), i));
    }
}

// Tries the exact bytes first, then spellings met before, and only then decodes and lowers the
// name. The result is remembered even when it is -1, so an unknown key repeated in thousands of
// documents is decoded once. As this changes m_seen, threads must not share a finder without a
// lock.
int KeyFinder::find(QByteArrayView name)
{
    if (const int exact = findExact(name); exact >= 0)
        return exact;
    const std::string_view bytes(name.data(), size_t(name.size()));
    if (const auto it = m_seen.find(std::string(bytes)); it != m_seen.end())
        return it->second;
    const int index = m_folded.value(decode(m_codec, name).toLower(), -1);
    m_seen.emplace(std::string(bytes), index);
    return index;
}

// Keeps messages short when a line or value is long: 40 characters pass whole, 41 become the first
// 40 and an ellipsis.
QString shortHead(QStringView value)
{
    if (value.size() <= HeadLength)
        return value.toString();
    return value.left(HeadLength).toString() + QStringLiteral("…");
}

QString Section::value(QStringView key) const
{
    return firstValue(pairs, key);
}

QString Sections::headerValue(QStringView key) const
{
    return firstValue(header, key);
}

QStringList Sections::statementAccounts() const
{
    QStringList out;
    // Several sections may belong to one account, for instance one a day, so each number is listed
    // once, in the order of its first appearance.
    for (const Section &s : accounts) {
        const QString a = s.value(u"РасчСчет");
        if (!a.isEmpty() && !out.contains(a))
            out << a;
    }
    // Without a number from the sections the header answers. It may repeat the key for several
    // accounts, so its pairs are walked here instead of asking headerValue(), which stops at the
    // first.
    if (out.isEmpty()) {
        for (const Pair &p : header)
            if (same(QStringView(p.first).trimmed(), u"РасчСчет") && !p.second.trimmed().isEmpty())
                out << p.second.trimmed();
    }
    return out;
}

namespace {

QDate dateOf(const QString &text)
{
    // Text of another form gives an invalid date, which the callers test for or pass on.
    return QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
}

} // namespace

QDate Sections::statementFrom() const
{
    // The first section with a readable start date decides, not the earliest date, so the result
    // rests on the order of the sections. The header's date is used when no section has one.
    for (const Section &s : accounts)
        if (const QDate d = dateOf(s.value(u"ДатаНачала")); d.isValid())
            return d;
    return dateOf(headerValue(u"ДатаНачала"));
}

QDate Sections::statementTo() const
{
    // Walks backwards, so that with one section a day the last day's end closes the period.
    for (auto it = accounts.crbegin(); it != accounts.crend(); ++it)
        if (const QDate d = dateOf(it->value(u"ДатаКонца")); d.isValid())
            return d;
    return dateOf(headerValue(u"ДатаКонца"));
}

bool isExchangeFile(const QByteArray &head)
{
    QByteArray h = head;
    if (h.startsWith("\xEF\xBB\xBF"))
        h = h.mid(3);
    // The name must be followed by the end of the bytes, a line end or a blank, so a longer word
    // that merely begins with it is refused.
    return h.startsWith(FirstLine.toLatin1())
        && (h.size() == FirstLine.size() || h[FirstLine.size()] == '\r'
            || h[FirstLine.size()] == '\n' || h[FirstLine.size()] == ' ');
}

Sections splitSections(const QByteArray &all)
{
    // The list is filled through the callback and joined to the result only after the whole file
    // has been read. If reading throws, it goes with the stack and the caller gets no partial
    // list.
    QList<Section> documents;
    Sections out = readSections(all, [&documents](const Section &s) { documents.append(s); });
    out.documents = std::move(documents);
    return out;
}

Sections scanSections(const QByteArray &all, const QStringList &keys,
    const std::function<void(const RawSection &)> &onDocument)
{
    // The four extra bytes are three for a byte order mark and one for the character after the
    // name, which isExchangeFile() has to see.
    if (!isExchangeFile(all.left(FirstLine.size() + 4)))
        throw Error(QStringLiteral("Это не файл обмена с банком: первая строка не ") + FirstLine);
    const bool marked = all.startsWith("\xEF\xBB\xBF");
    const QByteArrayView bytes = QByteArrayView(all).sliced(marked ? 3 : 0);

    Sections out;
    const QString declared = declaredEncoding(bytes);
    bool nonAscii = false;
    const qsizetype bad = firstNonUtf8(bytes, &nonAscii);
    const bool saysUtf8 = same(declared, u"UTF-8") || same(declared, u"UTF8");
    Codec codec = Codec::Cp1251;
    // Bytes that hold non-ASCII characters and are valid UTF-8 throughout are read as UTF-8
    // whatever the header declares. Cyrillic in code page 1251 seldom passes that test: "Пл" is CF
    // EB, and EB cannot follow CF. A purely ASCII file goes by its mark or declaration.
    if (bad < 0 && (marked || nonAscii || saysUtf8)) {
        codec = Codec::Utf8;
        out.encoding = QStringLiteral("UTF-8");
    } else if (marked || saysUtf8) {
        // The offset is never negative here: valid bytes with a mark or a UTF-8 declaration took
        // the branch above. lineAt() depends on that.
        throw Error(QStringLiteral("Файл %1, но строка %2 в ней не читается: "
                                   "файл испорчен или записан в другой кодировке.")
                        .arg(marked ? QStringLiteral("помечен как записанный в кодировке UTF-8")
                                    : QStringLiteral("объявлен в кодировке UTF-8 (Кодировка=%1)").arg(shortHead(declared)))
                        .arg(lineAt(bytes, bad))
            + NothingImported);
    } else if (same(declared, u"DOS")) {
        codec = Codec::Cp866;
        out.encoding = QStringLiteral("DOS");
    } else if (declared.isEmpty() || same(declared, u"Windows")) {
        out.encoding = QStringLiteral("Windows");
    } else {
        throw Error(QStringLiteral("Кодировка=%1: такой кодировки программа не знает "
                                   "(файлы обмена бывают в Windows, DOS или UTF-8).")
                        .arg(shortHead(declared))
            + NothingImported);
    }

    out.codec = codec;

    // The keys that shape the file come first; the reader's follow them.
    enum Shape { EndOfFile, DocumentStart, AccountStart, DocumentEnd, AccountEnd, Shapes };
    // The order of these five keys must match the Shape values, since find() answers with a
    // position in this list. The caller's first key therefore has number 5, which is Shapes.
    KeyFinder finder(codec,
        QStringList{FileEnd, SectionKey, AccountSection, SectionEnd, AccountSectionEnd} + keys);

    enum class In { Header, Between, Document, Account };
    In in = In::Header;
    RawSection open;
    open.codec = codec;
    Section account;
    bool ended = false;
    int lineNo = 0;
    auto close = [&](In where) {
        if (where == In::Document) {
            // The section is cleared as soon as the callback returns, so the callback must take
            // what it needs from it before then.
            onDocument(open);
            // The section's memory serves the next one.
            open.pairs.clear();
            open.kind.clear();
            open.fault.clear();
        } else if (where == In::Account) {
            out.accounts.append(std::move(account));
            account = Section();
        }
    };
    auto openLine = [&] { return in == In::Document ? open.line : account.line; };
    forEachKeyLine(bytes, [&](QByteArrayView raw, qsizetype eq) {
        ++lineNo;
        // The first line was checked by isExchangeFile(), so it is only counted, which keeps the
        // later line numbers true.
        if (lineNo == 1)
            return true;
        // "=" is the same byte in every code page read, so the line is
        // split before anything is decoded.
        const QByteArrayView name = trimmedBytes(codec, eq < 0 ? raw : raw.first(eq));
        const QByteArrayView value = eq < 0 ? QByteArrayView() : raw.sliced(eq + 1);
        // Passes over blank lines. A line such as "=5" also has an empty name but goes on, and
        // inside a document it is kept as a pair.
        if (name.isEmpty() && eq < 0)
            return true;
        const int key = finder.find(name);
        if (key == EndOfFile) {
            if (in == In::Document || in == In::Account) {
                throw Error(QStringLiteral("Файл обмена обрывается внутри %1, начатого в строке %2: "
                                           "за ним сразу КонецФайла.")
                                .arg(in == In::Document ? QStringLiteral("документа")
                                                        : QStringLiteral("раздела счёта"))
                                .arg(openLine())
                    + NothingImported);
            }
            // Reading stops here, so anything after the end line is ignored.
            ended = true;
            return false;
        }
        if (key == DocumentStart || key == AccountStart) {
            // A new section starting inside an open document closes that one with a fault instead
            // of failing the file. A fault found earlier in it is kept, as the first one explains
            // the trouble best.
            if (in == In::Document) {
                if (open.fault.isEmpty())
                    open.fault = QStringLiteral("документ не закончен строкой ") + SectionEnd;
                close(In::Document);
            } else if (in == In::Account) {
                close(In::Account);
            }
            if (key == DocumentStart) {
                open.line = lineNo;
                open.kind = decode(codec, value).trimmed();
                in = In::Document;
            } else {
                account.line = lineNo;
                in = In::Account;
            }
            return true;
        }
        switch (in) {
        case In::Header:
        case In::Between:
            // Only pairs before the first section belong to the header; lines between sections are
            // passed over.
            if (in == In::Header && eq >= 0)
                out.header.append({decode(codec, name), decode(codec, value)});
            return true;
        case In::Document:
            if (key == DocumentEnd) {
                close(In::Document);
                in = In::Between;
            } else if (eq < 0) {
                // A line without "=" marks the document as faulty but reading goes on, so the
                // remaining documents are still delivered.
                if (open.fault.isEmpty())
                    open.fault = QStringLiteral("строка %1 не вида Ключ=Значение: «%2»")
                                     .arg(lineNo)
                                     .arg(shortHead(decode(codec, raw)));
            } else {
                // Takes the five shaping keys off the number, so 5 becomes 0, the caller's first
                // key. A name the caller did not list, or a shaping key out of place, gets -1 and
                // keeps its bytes.
                open.pairs.push_back({key >= Shapes ? key - Shapes : -1, name, value});
            }
            return true;
        case In::Account:
            if (key == AccountEnd) {
                close(In::Account);
                in = In::Between;
            } else if (eq >= 0) {
                // Unlike in a document, a line without "=" is passed over here and leaves no
                // fault.
                account.pairs.append({decode(codec, name), decode(codec, value)});
            }
            return true;
        }
        return true;
    });
    // Whether the file is whole shows only at its end, when documents may already have gone to
    // onDocument. A caller that collects them must discard them when this throws.
    if (!ended) {
        if (in == In::Document || in == In::Account)
            throw Error(QStringLiteral("Файл обмена обрывается внутри %1, начатого в строке %2: "
                                       "нет ни его конца, ни строки КонецФайла.")
                            .arg(in == In::Document ? QStringLiteral("документа")
                                                    : QStringLiteral("раздела счёта"))
                            .arg(openLine())
                + NothingImported);
        throw Error(QStringLiteral("Файл обмена не дописан: в нём нет строки КонецФайла.")
            + NothingImported);
    }
    return out;
}

Sections readSections(const QByteArray &all, const std::function<void(const Section &)> &onDocument)
{
    Section section;
    // No keys are asked for, so the pairs carry no useful numbers and are told apart by their
    // decoded names.
    return scanSections(all, {}, [&](const RawSection &raw) {
        section.kind = raw.kind;
        section.line = raw.line;
        section.fault = raw.fault;
        // One Section is refilled for each document, so a callback that wants to keep it must copy
        // it, as splitSections() does.
        section.pairs.clear();
        for (const RawPair &p : raw.pairs)
            section.pairs.append({decode(raw.codec, p.name), decode(raw.codec, p.value)});
        onDocument(section);
    });
}

} // namespace zrn::exchange
