/*
 * Builds a one-page PDF in memory. Strokes and text go straight into a content stream, and
 * finish() wraps that stream in numbered objects with the cross-reference table. Text is laid out
 * by Qt at the page's resolution, then its glyph runs are turned into positioned codes of a subset
 * font. The subset faces are shared by the pages of one run and only grow, so a glyph code written
 * on one page still fits later ones. Measuring and drawing share a cached layout. A page is drawn
 * first and finished last, because the fonts finish() embeds depend on the glyphs used until then.
 */
#include "printing/pdfpage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>
#include <QtEndian>
#include <QtMath>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace zrn::printing {

namespace {

quint16 u16(const QByteArray &t, qsizetype at)
{
    // A read that would pass either end yields 0, so the code that walks font tables gets a
    // harmless number instead of an out-of-range access.
    if (at < 0 || at + 2 > t.size())
        return 0;
    // Without the uchar casts a byte from 0x80 up could be sign-extended and spoil the upper bits.
    // Bytes 01 F4 give 256 + 244 = 500.
    return quint16(uchar(t[at]) << 8 | uchar(t[at + 1]));
}

qint16 s16(const QByteArray &t, qsizetype at)
{
    // Reinterprets the same 16 bits as signed: FF FF reads as -1, the kind of contour count that
    // marks a composite glyph.
    return qint16(u16(t, at));
}

quint32 u32(const QByteArray &t, qsizetype at)
{
    return quint32(u16(t, at)) << 16 | u16(t, at + 2);
}

void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToBigEndian(v, c);
    b.append(c, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToBigEndian(v, c);
    b.append(c, 4);
}

void set16(QByteArray &b, qsizetype at, quint16 v)
{
    // A write that would pass the end is dropped and leaves the buffer as it was. Negative
    // positions are not checked, so callers must not pass them.
    if (at + 2 <= b.size())
        qToBigEndian(v, b.data() + at);
}

// Numbers of the content stream: two decimals are a hundredth of a dot.
void num(QByteArray &out, double v)
{
    // Rounding to whole hundredths first makes the test for a whole number exact: 3.999 becomes
    // 400 and prints as 4, while 12.5 becomes 1250 and takes the branch with decimals.
    const qint64 hundredths = qRound64(v * 100);
    if (hundredths % 100 == 0) {
        out += QByteArray::number(hundredths / 100);
    } else {
        QByteArray s = QByteArray::number(double(hundredths) / 100, 'f', 2);
        // At least one decimal is not zero here, so the loop stops before it can reach the point:
        // 12.50 becomes 12.5.
        while (s.endsWith('0'))
            s.chop(1);
        out += s;
    }
    // The space ends the operand, so callers append the next number or operator directly.
    out += ' ';
}

// The page's own drawing is packed fast, every print; a font's subset, made
// once per run, as tight as zlib goes.
QByteArray flate(const QByteArray &data, int level)
{
    // qCompress puts the length before the zlib stream that FlateDecode reads.
    return qCompress(data, level).mid(4);
}

QByteArray utf16Hex(const QString &s)
{
    QByteArray hex = "<FEFF";
    // Adding 0x10000 forces five hex digits, and dropping the first leaves four with leading
    // zeros: A is 0x41, then 10041, then 0041. A character outside the basic plane comes out as
    // its two surrogates, as UTF-16 wants.
    for (const QChar c : s)
        hex += QByteArray::number(c.unicode() + 0x10000, 16).mid(1).toUpper();
    return hex + '>';
}

// The characters a payment order's fields can hold (the tables keep the
// Windows Cyrillic code page), so that one subset serves every order.
QString formRepertoire()
{
    QString s;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        s += QChar(c);
    for (char16_t c = 0x400; c < 0x460; ++c)
        s += QChar(c);
    s += QStringLiteral("\u00a0«»—–№‘’‚“”„…•€‰‹›°±§©®¤¦µ¶·™");
    return s;
}

// A TrueType face as pages use it: its tables read once per run and a subset
// for the glyphs used so far, rebuilt only when a page needs a glyph more.
class Face
{
public:
    static Face *of(const QRawFont &raw)
    {
        // The faces live until the program ends, so pages may keep plain pointers to them; adding
        // an entry to the map moves no existing face.
        static std::map<QString, std::unique_ptr<Face>> faces;
        // The separator keeps neighbouring parts from running together, so family "AB" with style
        // "C" differs from "A" with "BC".
        const QString key = raw.familyName() + u'\x1f' + raw.styleName() + u'\x1f'
            + QString::number(raw.weight()) + u'\x1f' + QString::number(int(raw.style()));
        auto it = faces.find(key);
        if (it == faces.end()) {
            auto face = std::make_unique<Face>();
            // A face that fails to load is stored as null, so later calls get the refusal at once
            // without reading the tables again.
            if (!face->load(raw))
                face.reset();
            it = faces.emplace(key, std::move(face)).first;
        }
        return it->second.get();
    }

    bool load(const QRawFont &raw)
    {
        m_glyf = raw.fontTable("glyf");
        const QByteArray loca = raw.fontTable("loca");
        m_head = raw.fontTable("head");
        m_hhea = raw.fontTable("hhea");
        m_maxp = raw.fontTable("maxp");
        m_hmtx = raw.fontTable("hmtx");
        // The sizes cover the furthest fields read below: the offset format at byte 50 of head,
        // the metric count at 34 of hhea and the glyph count at 4 of maxp. A font with no glyf
        // table, such as one with PostScript outlines, is refused here.
        if (m_glyf.isEmpty() || loca.isEmpty() || m_head.size() < 54 || m_hhea.size() < 36
            || m_maxp.size() < 6 || m_hmtx.isEmpty())
            return false;
        m_unitsPerEm = u16(m_head, 18);
        m_glyphs = u16(m_maxp, 4);
        m_hMetrics = u16(m_hhea, 34);
        const bool longOffsets = s16(m_head, 50) == 1;
        // The hmtx table has four bytes for each full metric and two for each glyph after them:
        // 1000 glyphs with 900 metrics need 3600 + 200 = 3800 bytes. Requiring at least one metric
        // keeps the later m_hMetrics - 1 from going below zero.
        if (m_unitsPerEm == 0 || m_glyphs == 0 || m_hMetrics == 0 || m_hMetrics > m_glyphs
            || m_hmtx.size() < 4 * m_hMetrics + 2 * (m_glyphs - m_hMetrics)
            || loca.size() < (longOffsets ? 4 : 2) * (m_glyphs + 1))
            return false;
        m_loca.resize(m_glyphs + 1);
        // There is one entry more than there are glyphs, so glyph g always ends at entry g + 1.
        // Refusing offsets that fall or pass the table's end lets later code subtract neighbours
        // without checks.
        for (int g = 0; g <= m_glyphs; ++g) {
            // Short offsets are stored halved, so a stored 120 means byte 240.
            m_loca[g] = longOffsets ? u32(loca, 4 * g) : 2 * quint32(u16(loca, 2 * g));
            if (m_loca[g] > quint32(m_glyf.size()) || (g > 0 && m_loca[g] < m_loca[g - 1]))
                return false;
        }
        // Stays empty when the font has no such table; u16 then reads 0 and the licence test below
        // lets the font through.
        m_os2 = raw.fontTable("OS/2");
        // A font licensed for no embedding is left to Qt's writer, which draws
        // its outlines instead.
        if ((u16(m_os2, 8) & 0xf) == 0x2)
            return false;
        // The result goes unescaped into PDF names, hence only letters, digits and hyphens stay:
        // "Times New Roman" with "Bold" becomes TimesNewRomanBold.
        QByteArray name = raw.familyName().toLatin1() + raw.styleName().toLatin1();
        name.removeIf([](char c) {
            return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '-');
        });
        m_name = name.isEmpty() ? QByteArray("Font") : name;

        // Glyph 0, the font's picture for a missing character, must take code 0, so it is
        // registered before the rest.
        use(0);
        const QString chars = formRepertoire();
        // Each character of the repertoire is a single UTF-16 unit, so position i in the glyph
        // list belongs to character i. Index 0 means the font lacks the character.
        const QList<quint32> glyphs = raw.glyphIndexesForString(chars);
        for (qsizetype i = 0; i < glyphs.size() && i < chars.size(); ++i) {
            if (glyphs[i] == 0)
                continue;
            use(glyphs[i]);
            // When characters share a glyph the first one keeps it. The plain space precedes the
            // no-break space in the repertoire, so a shared blank copies out as a plain space.
            if (!m_unicode.contains(glyphs[i]))
                m_unicode.insert(glyphs[i], chars.mid(i, 1));
        }
        return true;
    }

    bool knows(quint32 glyph) const { return m_unicode.contains(glyph); }
    void learn(quint32 glyph, const QString &text)
    {
        // The map from codes to text is built together with the font file, so new text alone is
        // reason enough to rebuild.
        m_unicode.insert(glyph, text);
        m_dirty = true;
    }

    // The glyph's code on pages: its number in the subset. Numbers are given
    // in the order glyphs are first used and never change within the run.
    quint16 use(quint32 glyph)
    {
        // An index outside the font falls back to the missing-character glyph, which keeps the
        // later lookups in m_loca and m_hmtx within range.
        if (glyph >= quint32(m_glyphs))
            glyph = 0;
        const auto found = m_code.constFind(glyph);
        if (found != m_code.constEnd())
            return *found;
        // The glyph count was read from 16 bits and a glyph is entered once, so the code cannot
        // overflow.
        const quint16 code = quint16(m_order.size());
        // The code is recorded before the parts are followed. A composite that refers back to
        // itself then finds its own entry and the recursion ends.
        m_code.insert(glyph, code);
        m_order.push_back(glyph);
        m_dirty = true;
        // A composite glyph draws other glyphs: they go in with it.
        for (const qsizetype at : components(glyph))
            use(u16(m_glyf, at));
        return code;
    }

    // The glyph's advance in thousandths of the font's size.
    int width(quint32 glyph) const
    {
        // Glyphs past the last full metric share its advance. With 2048 units to the em, an
        // advance of 1024 gives a width of 500.
        const int i = int(std::min<quint32>(glyph, m_hMetrics - 1));
        return qRound(u16(m_hmtx, 4 * i) * 1000.0 / m_unitsPerEm);
    }

    // The code must be one that use() has handed out; the index is not checked.
    int codeWidth(quint16 code) const { return width(m_order[code]); }

    int scaled(int units) const { return qRound(units * 1000.0 / m_unitsPerEm); }

    const QByteArray &fontName()
    {
        // Each getter brings the subset up to date first, so they may be called in any order. The
        // contents behind the returned reference change at the next rebuild.
        build();
        return m_fontName;
    }
    const QByteArray &program()
    {
        build();
        return m_program;
    }
    qsizetype programLength()
    {
        build();
        return m_programLength;
    }
    const QByteArray &toUnicode()
    {
        build();
        return m_toUnicode;
    }

    QByteArray descriptor() const
    {
        // Taken from the tables as loaded, so it needs no build(). Measures are scaled to an em of
        // 1000: an ascent of 1825 in 2048 units becomes 891.
        QByteArray d = "/Flags 4 /FontBBox [";
        d += QByteArray::number(scaled(s16(m_head, 36))) + ' '
            + QByteArray::number(scaled(s16(m_head, 38))) + ' '
            + QByteArray::number(scaled(s16(m_head, 40))) + ' '
            + QByteArray::number(scaled(s16(m_head, 42))) + "] /ItalicAngle 0 /Ascent "
            + QByteArray::number(scaled(s16(m_hhea, 4))) + " /Descent "
            + QByteArray::number(scaled(s16(m_hhea, 6))) + " /CapHeight "
            + QByteArray::number(scaled(s16(m_hhea, 4))) + " /StemV 80";
        return d;
    }

private:
    // Where a composite glyph names its parts (empty for a simple glyph).
    std::vector<qsizetype> components(quint32 glyph) const
    {
        std::vector<qsizetype> parts;
        const qsizetype at = m_loca[glyph], end = m_loca[glyph + 1];
        // A blank glyph such as the space has no outline data at all, and a contour count of zero
        // or more means a simple glyph. Neither has parts.
        if (end - at < 10 || s16(m_glyf, at) >= 0)
            return parts;
        // Skips the glyph header: the contour count and the four bounds, two bytes each.
        qsizetype p = at + 10;
        for (;;) {
            // A record is flags, a glyph number, two arguments and an optional transform. Bit 0x1
            // makes the arguments words rather than bytes; 0x8, 0x40 and 0x80 add one, two or four
            // scale values. Flags 0x23 give 4 + 4 = 8 bytes, so the next record starts at p + 8.
            const quint16 flags = u16(m_glyf, p);
            parts.push_back(p + 2);
            p += 4 + ((flags & 0x1) ? 4 : 2);
            if (flags & 0x8)
                p += 2;
            else if (flags & 0x40)
                p += 4;
            else if (flags & 0x80)
                p += 8;
            // Bit 0x20 announces another record. The check against the end stops the walk when the
            // glyph is cut short.
            if (!(flags & 0x20) || p + 4 > end)
                return parts;
        }
    }

    // The glyph as the subset keeps it: parts renumbered, and without the
    // hinting instructions, which a PDF reader does not run.
    QByteArray glyphData(quint32 glyph) const
    {
        const qsizetype at = m_loca[glyph], end = m_loca[glyph + 1];
        if (end - at < 10)
            return QByteArray();
        const qint16 contours = s16(m_glyf, at);
        if (contours >= 0) {
            // After the header come two bytes per contour, then the instruction length. With 3
            // contours the length is at byte 16, and with 40 bytes of instructions the outline
            // data resumes at byte 16 + 2 + 40 = 58.
            const qsizetype lengthAt = at + 10 + 2 * contours;
            const qsizetype rest = lengthAt + 2 + u16(m_glyf, lengthAt);
            // An instruction length that leads past the glyph cannot be trusted for cutting, so
            // the data is kept whole.
            if (rest > end)
                return m_glyf.mid(at, end - at);
            QByteArray data = m_glyf.mid(at, lengthAt - at);
            // The length field has to stay, set to zero, because a reader expects it before the
            // point flags.
            put16(data, 0);
            return data + m_glyf.mid(rest, end - rest);
        }
        const std::vector<qsizetype> parts = components(glyph);
        QByteArray data = m_glyf.mid(at, end - at);
        qsizetype last = 0;
        for (const qsizetype part : parts) {
            // The part's number becomes its subset code. use() registered the parts along with the
            // composite, so the lookup finds them.
            set16(data, part - at, m_code.value(u16(m_glyf, part)));
            last = part - 2 - at;
        }
        if (!parts.empty()) {
            const quint16 flags = u16(data, last);
            // Instructions of a composite follow its last record. Clearing the flag and cutting
            // right after that record removes them; the record's length is worked out as in
            // components().
            if (flags & 0x100) {
                set16(data, last, flags & ~0x100);
                qsizetype p = last + 4 + ((flags & 0x1) ? 4 : 2);
                p += (flags & 0x8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
                data.truncate(p);
            }
        }
        return data;
    }

    void build()
    {
        if (!m_dirty)
            return;
        m_dirty = false;

        QByteArray glyf, loca, hmtx, set;
        // Glyphs are written in code order, so a glyph's number in the new file equals its code.
        // The font object's /CIDToGIDMap /Identity depends on this.
        for (const quint32 g : m_order) {
            put32(loca, quint32(glyf.size()));
            glyf += glyphData(g);
            // Padding starts the next glyph on a four-byte boundary. A blank glyph adds nothing,
            // and its two neighbouring loca entries are then equal, which is how the format marks
            // it.
            while (glyf.size() % 4)
                glyf += '\0';
            put32(set, g);
            // Each subset glyph gets a full four-byte metric, even one that shared the last
            // advance. This lets hhea state as many metrics as there are glyphs.
            const int metric = int(std::min<quint32>(g, m_hMetrics - 1));
            put16(hmtx, u16(m_hmtx, 4 * metric));
            // The side bearing of a glyph past the full metrics is in the trailing array: with 900
            // metrics, glyph 950 is read at 3600 + 100 = 3700.
            put16(hmtx,
                g < quint32(m_hMetrics) ? u16(m_hmtx, 4 * g + 2)
                                        : u16(m_hmtx, 4 * m_hMetrics + 2 * (g - m_hMetrics)));
        }
        // The closing entry gives the last glyph its end.
        put32(loca, quint32(glyf.size()));
        const quint16 count = quint16(m_order.size());
        QByteArray head = m_head, hhea = m_hhea, maxp = m_maxp;
        set16(head, 8, 0);
        set16(head, 10, 0);
        // Declares four-byte offsets, matching the loca written above whatever format the source
        // font had.
        set16(head, 50, 1);
        set16(hhea, 34, count);
        set16(maxp, 4, count);

        // Only the names a PDF reader asks for.
        QByteArray postScript;
        // The name is plain ASCII by now, so widening each byte to 16 bits gives valid UTF-16.
        for (const char c : m_name)
            put16(postScript, quint16(uchar(c)));
        QByteArray name;
        put16(name, 0);
        put16(name, 1);
        // Where the string starts: a six-byte header and one record of twelve bytes.
        put16(name, 6 + 12);
        for (quint16 v : { quint16(3), quint16(1), quint16(0x409), quint16(6),
                 quint16(postScript.size()), quint16(0) })
            put16(name, v);
        name += postScript;
        QByteArray post;
        // Version 3 of this table states that the font carries no glyph names, so a header of 32
        // bytes is all it needs.
        put32(post, 0x00030000);
        post += QByteArray(28, '\0');

        // The table directory must be in ascending order of tags, which the map's byte order
        // provides; OS/2 sorts before the lower-case tags.
        std::map<QByteArray, QByteArray> tables
            = { { "glyf", glyf }, { "loca", loca }, { "head", head }, { "hhea", hhea },
                  { "maxp", maxp }, { "hmtx", hmtx }, { "name", name }, { "post", post } };
        if (!m_os2.isEmpty())
            tables.emplace("OS/2", m_os2);

        QByteArray file;
        const quint16 tableCount = quint16(tables.size());
        quint16 power = 1, log = 0;
        // Finds the largest power of two within the table count for the directory's search fields.
        // Nine tables give power 8 and log 3, so the fields are 128, 3 and 144 - 128 = 16.
        while (power * 2 <= tableCount) {
            power *= 2;
            ++log;
        }
        put32(file, 0x00010000);
        put16(file, tableCount);
        put16(file, power * 16);
        put16(file, log);
        put16(file, tableCount * 16 - power * 16);
        // Table data begins after the 12-byte header and 16 bytes per table: 156 for nine tables.
        quint32 offset = 12 + 16 * tableCount;
        QByteArray body;
        for (const auto &[tag, data] : tables) {
            // Checksums are taken over whole four-byte words and tables start on such boundaries,
            // but the directory records the length without padding.
            QByteArray padded = data;
            while (padded.size() % 4)
                padded += '\0';
            // The sum is meant to wrap at 32 bits, as the font format defines it.
            quint32 sum = 0;
            for (qsizetype i = 0; i < padded.size(); i += 4)
                sum += u32(padded, i);
            file += tag;
            put32(file, sum);
            put32(file, offset + quint32(body.size()));
            put32(file, quint32(data.size()));
            body += padded;
        }
        file += body;
        // The length before compression, which /Length1 has to state.
        m_programLength = file.size();
        m_program = flate(file, 9);

        // A subset is named after its glyphs, six capitals and a plus.
        const QByteArray hash = QCryptographicHash::hash(set, QCryptographicHash::Sha1);
        QByteArray tag;
        // Maps a hash byte to a letter: 27 % 26 = 1 gives B. The hash covers the glyph numbers in
        // code order, so a subset that gains a glyph gets a new name.
        for (int i = 0; i < 6; ++i)
            tag += char('A' + uchar(hash[i]) % 26);
        m_fontName = tag + '+' + m_name;

        QByteArray cmap
            = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
              "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
              "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
              "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<quint32, QString>> pairs;
        for (auto it = m_unicode.cbegin(); it != m_unicode.cend(); ++it)
            if (m_code.contains(it.key()))
                pairs.emplace_back(m_code.value(it.key()), it.value());
        // A hash has no fixed order; sorting by code gives the entries in ascending order.
        std::sort(pairs.begin(), pairs.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
        // A bfchar section may hold at most 100 entries, so 230 pairs are written as 100, 100 and
        // 30.
        for (size_t i = 0; i < pairs.size(); i += 100) {
            const size_t n = std::min<size_t>(100, pairs.size() - i);
            cmap += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
            for (size_t k = i; k < i + n; ++k) {
                // Cuts the bracket and byte order mark from the front and the bracket from the
                // end: <FEFF0041> leaves 0041.
                QByteArray hex = utf16Hex(pairs[k].second).mid(5);
                hex.chop(1);
                cmap += '<' + QByteArray::number(pairs[k].first + 0x10000, 16).mid(1).toUpper()
                    + "> <" + hex + ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        m_toUnicode = flate(cmap, 9);
    }

    QByteArray m_glyf, m_head, m_hhea, m_maxp, m_hmtx;
    QByteArray m_os2;
    std::vector<quint32> m_loca;
    int m_unitsPerEm = 0, m_glyphs = 0, m_hMetrics = 0;
    QByteArray m_name;
    QHash<quint32, QString> m_unicode;
    // Glyph number to code, the inverse of m_order; use() extends both together.
    QHash<quint32, quint16> m_code;
    std::vector<quint32> m_order; // glyph numbers by code
    // Set when the glyphs or their texts have grown since the last build().
    bool m_dirty = true;
    QByteArray m_fontName, m_program, m_toUnicode;
    qsizetype m_programLength = 0;
};

// The device text is measured on: only its resolution matters.
QPaintDevice *pageDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        // The image counts dots per metre: 300 / 0.0254 rounds to 11811.
        const int dotsPerMeter = qRound(PdfPage::kDotsPerInch / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

} // namespace

// What one page gathers until finish(): the stream, the faces it names and the latest layout. The
// fields from layout to bounds belong together and are replaced as a set by layOut().
struct PdfPage::Private
{
    QSizeF paper;
    QByteArray content;
    std::vector<Face *> faces; // in the order of their resource names
    // Runs parallel to faces; resource() extends both. These codes decide which widths the page's
    // font object lists.
    std::vector<std::set<quint16>> glyphs; // the codes each face shows on this page

    // The last text measured: drawing it next needs no second layout.
    std::unique_ptr<QTextLayout> layout;
    QRectF rect;
    int flags = 0;
    QString text;
    QFont font;
    qreal height = 0;
    bool forDrawing = false;
    QRectF bounds;

    // As QPainter lays text out: each line starts on a whole dot, and when
    // drawing (clipped to the rect) no line starts below a line that already
    // reaches the rect's bottom; alignment counts only the lines set.
    void layOut(const QRectF &r, int f, const QString &t, const QFont &fnt, bool drawing)
    {
        // A layout made for measuring also serves drawing when the text is lower than the rect,
        // because drawing would not have stopped early. For a rect of 100, a text of 80 is reused
        // and one of 120 is laid out again.
        if (layout && r == rect && f == flags && t == text && fnt == font
            && (drawing == forDrawing || height < r.height()))
            return;
        forDrawing = drawing;
        rect = r;
        flags = f;
        text = t;
        font = fnt;
        QString shown = t;
        // QTextLayout breaks at the line separator, not at a newline. One character replaces one,
        // so positions in the text stay the same.
        shown.replace(u'\n', QChar::LineSeparator);
        const QFont pageFont = PdfPage::pageFont(fnt);
        layout = std::make_unique<QTextLayout>(shown, pageFont, pageDevice());
        QTextOption option;
        const bool wrap = f & Qt::TextWordWrap;
        option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        const qreal leading = QFontMetricsF(pageFont, pageDevice()).leading();
        qreal width = 0;
        height = 0;
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            // Without wrapping the width is made so large that lines end only at separators.
            line.setLineWidth(wrap ? qMax<qreal>(0, r.width()) : 0x01000000);
            // Rounding up puts the line on a whole dot. With leading 1.3 the first line goes to 2;
            // if it is 46.5 high, the next starts from 48.5 + 1.3 = 49.8, rounded up to 50.
            height += leading;
            height = qCeil(height);
            line.setPosition(QPointF(0, height));
            height += line.ascent() + line.descent();
            width = qMax(width, line.naturalTextWidth());
            // The line that reaches the bottom is still kept, to be cut by the clip; lines after
            // it are not made.
            if (drawing && height >= r.height())
                break;
        }
        layout->endLayout();
        // Shifts the block by its widest line, for the reported bounds. text() aligns each line by
        // its own width instead.
        qreal xoff = 0;
        if (f & Qt::AlignRight)
            xoff = r.width() - width;
        else if (f & Qt::AlignHCenter)
            xoff = (r.width() - width) / 2;
        bounds = QRectF(r.x() + xoff, r.y() + yOffset(), width, height);
    }

    qreal yOffset() const
    {
        // Negative when the text is taller than the rect, so it starts above and the clip cuts it:
        // 80 in a rect of 60 gives -20 at the bottom and -10 in the centre.
        if (flags & Qt::AlignBottom)
            return rect.height() - height;
        if (flags & Qt::AlignVCenter)
            return (rect.height() - height) / 2;
        return 0;
    }

    int resource(Face *face)
    {
        // The index found here is the number in the page's /F name, so entries must not be
        // reordered.
        const auto it = std::find(faces.begin(), faces.end(), face);
        if (it != faces.end())
            return int(it - faces.begin());
        faces.push_back(face);
        glyphs.emplace_back();
        return int(faces.size() - 1);
    }
};

PdfPage::PdfPage(const QSizeF &paperPoints)
    : d(std::make_unique<Private>())
{
    d->paper = paperPoints;
    // Dots from the top left corner; square ends and bevelled joins as
    // Qt's pen draws them.
    d->content = "2 J 2 j ";
    // One dot is 72 / 300 = 0.24 points, which num() writes exactly; another resolution must also
    // fit its two decimals. The negative vertical scale with the paper height as offset makes y
    // run downwards: on a page 842 high, y = 300 lands at 842 - 72 = 770.
    const double scale = 72 / kDotsPerInch;
    num(d->content, scale);
    d->content += "0 0 ";
    num(d->content, -scale);
    d->content += "0 ";
    num(d->content, paperPoints.height());
    d->content += "cm\n";
}

// Defined here because destroying the pointer needs the complete Private, which the header only
// declares.
PdfPage::~PdfPage() = default;

QFont PdfPage::pageFont(const QFont &font)
{
    // Binding the font to the device turns point sizes into dots at its resolution: 12 points
    // become 50 dots.
    return QFont(font, pageDevice());
}

void PdfPage::setLineWidth(double dots)
{
    num(d->content, dots);
    d->content += "w\n";
}

void PdfPage::line(const QPointF &from, const QPointF &to)
{
    num(d->content, from.x());
    num(d->content, from.y());
    d->content += "m ";
    num(d->content, to.x());
    num(d->content, to.y());
    d->content += "l S\n";
}

void PdfPage::box(const QRectF &rect)
{
    num(d->content, rect.x());
    num(d->content, rect.y());
    num(d->content, rect.width());
    num(d->content, rect.height());
    d->content += "re S\n";
}

QRectF PdfPage::textBounds(const QRectF &rect, int flags, const QString &text, const QFont &font)
{
    // Laid out without the drawing cut-off, so lines below the rect count too and a caller can see
    // that a text does not fit.
    d->layOut(rect, flags, text, font, false);
    return d->bounds;
}

bool PdfPage::text(const QRectF &rect, int flags, const QString &text, const QFont &font)
{
    d->layOut(rect, flags, text, font, true);
    QByteArray &out = d->content;
    out += "q ";
    num(out, rect.x());
    num(out, rect.y());
    num(out, rect.width());
    num(out, rect.height());
    // The clip lasts until the closing Q, so it does not affect later drawing.
    out += "re W n\nBT\n";
    const QString &shown = d->layout->text();
    const qreal yoff = rect.y() + d->yOffset();
    for (int i = 0; i < d->layout->lineCount(); ++i) {
        const QTextLine line = d->layout->lineAt(i);
        qreal xoff = rect.x();
        if (flags & Qt::AlignRight)
            xoff += rect.width() - line.horizontalAdvance();
        else if (flags & Qt::AlignHCenter)
            xoff += (rect.width() - line.horizontalAdvance()) / 2;
        const QList<QGlyphRun> runs = line.glyphRuns();
        bool unknown = false;
        for (const QGlyphRun &run : runs) {
            // Qt may take some characters from a substitute font, so one line can have runs of
            // several faces.
            Face *face = Face::of(run.rawFont());
            if (!face)
                return false;
            const int resource = d->resource(face);
            const QList<quint32> ids = run.glyphIndexes();
            const QList<QPointF> at = run.positions();
            const qreal size = run.rawFont().pixelSize();
            out += "/F" + QByteArray::number(resource) + ' ';
            num(out, size);
            out += "Tf\n";
            // Where the reader's pen stands, in dots; kept in step with everything written to the
            // TJ array.
            qreal penX = 0, penY = 0;
            bool open = false;
            for (qsizetype g = 0; g < ids.size() && g < at.size(); ++g) {
                const quint32 id = ids[g];
                const quint16 code = face->use(id);
                d->glyphs[resource].insert(code);
                unknown = unknown || !face->knows(id);
                const qreal x = at[g].x() + xoff, y = at[g].y() + yoff;
                // Along the line a glyph goes where its predecessor's width
                // leaves the PDF's pen, moved by what the layout asks more;
                // the pen follows every rounding, so none adds up.
                const double adjust = (penX - x) * 1000 / size;
                // A new matrix is needed for the first glyph, another height or a very large jump.
                // The 1 is added because qFuzzyCompare does not work against zero.
                if (!open || !qFuzzyCompare(1 + y, 1 + penY) || std::abs(adjust) > 5000) {
                    if (open)
                        out += "] TJ\n";
                    // Turns the glyphs upright again, since the page matrix has flipped the
                    // vertical axis.
                    out += "1 0 0 -1 ";
                    num(out, x);
                    num(out, y);
                    out += "Tm [";
                    open = true;
                    penX = x;
                } else if (std::abs(adjust) >= 0.5) {
                    out += QByteArray::number(qRound(adjust));
                    // TJ subtracts its numbers. At size 50, with the pen at 120 and the glyph due
                    // at 121, the number is -20 and the pen moves by 20 * 50 / 1000 = 1 dot.
                    penX -= qRound(adjust) * size / 1000;
                }
                out += '<' + QByteArray::number(code + 0x10000, 16).mid(1) + '>';
                // Uses the rounded width that also goes into the font's /W array, so the tracked
                // pen matches the reader's: 556 at size 50 is 27.8 dots.
                penX += face->width(id) * size / 1000;
                penY = y;
            }
            if (open)
                out += "] TJ\n";
        }
        if (unknown) {
            // Glyphs that stand for no single character (ligatures): their
            // text is the run of characters that give the same glyphs.
            QHash<quint32, QString> found;
            QList<quint32> cluster;
            QString chars;
            auto flush = [&] {
                // A character drawn by several glyphs goes to the first.
                if (!cluster.isEmpty() && !found.contains(cluster.first()))
                    found.insert(cluster.first(), chars);
            };
            for (int c = line.textStart(); c < line.textStart() + line.textLength(); ++c) {
                // Asks for the glyphs of one character at a time. The letters of a ligature report
                // the same glyph, so for an "fi" drawn as one glyph chars grows to both letters
                // before it is flushed.
                QList<quint32> ids;
                for (const QGlyphRun &run : line.glyphRuns(c, 1))
                    ids += run.glyphIndexes();
                if (ids == cluster) {
                    chars += shown[c];
                    continue;
                }
                flush();
                cluster = ids;
                chars = shown[c];
            }
            // The last cluster has no following one to trigger its flush.
            flush();
            for (const QGlyphRun &run : runs) {
                // Cannot be null here: the loop above has already returned for a run whose face
                // did not load.
                Face *face = Face::of(run.rawFont());
                for (const quint32 id : run.glyphIndexes())
                    if (!face->knows(id) && found.contains(id))
                        face->learn(id, found.value(id));
            }
        }
    }
    out += "ET Q\n";
    return true;
}

QByteArray PdfPage::finish(const QString &title, const QString &creator)
{
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<qsizetype> offsets;
    // Notes the offset before writing the header, and the count of offsets is the object's number.
    // Objects must therefore be written in the order that the fixed references expect.
    auto begin = [&] {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qulonglong(offsets.size())) + " 0 obj\n";
    };
    auto stream = [&](const QByteArray &dict, const QByteArray &data) {
        begin();
        pdf += "<< " + dict + " /Length " + QByteArray::number(data.size())
            + " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream\nendobj\n";
    };
    auto ref = [](qsizetype n) { return QByteArray::number(qulonglong(n)) + " 0 R"; };
    // Objects 1 to 5 are the catalog, page list, page, content and document information. Each face
    // then takes five in a row, so the second face starts at 11.
    constexpr int firstFont = 6, perFont = 5;

    begin();
    pdf += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin();
    pdf += "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    begin();
    pdf += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    num(pdf, d->paper.width());
    num(pdf, d->paper.height());
    pdf += "] /Resources << /ProcSet [/PDF /Text] /Font <<";
    for (size_t i = 0; i < d->faces.size(); ++i)
        pdf += " /F" + QByteArray::number(qulonglong(i)) + ' ' + ref(firstFont + perFont * i);
    pdf += " >> >> /Contents 4 0 R >>\nendobj\n";
    stream(QByteArray(), flate(d->content, 1));
    begin();
    const QDateTime now = QDateTime::currentDateTime();
    // In minutes, later split with two digits each by adding 100 and dropping the leading 1: 210
    // minutes become +03'30'.
    const int offset = now.offsetFromUtc() / 60;
    const QByteArray zone = offset == 0
        ? QByteArray("Z")
        : (offset > 0 ? "+" : "-") + QByteArray::number(100 + std::abs(offset) / 60).mid(1) + '\''
            + QByteArray::number(100 + std::abs(offset) % 60).mid(1) + '\'';
    pdf += "<< /Title " + utf16Hex(title) + " /Creator " + utf16Hex(creator) + " /CreationDate (D:"
        + now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + zone + ") >>\nendobj\n";

    for (size_t i = 0; i < d->faces.size(); ++i) {
        Face *face = d->faces[i];
        const qsizetype n = firstFont + perFont * i;
        // This call rebuilds the subset if needed. Nothing below adds glyphs, so the name, font
        // file and text map written for the face agree.
        const QByteArray name = '/' + face->fontName();
        begin();
        pdf += "<< /Type /Font /Subtype /Type0 /BaseFont " + name
            + " /Encoding /Identity-H /DescendantFonts [" + ref(n + 1) + "] /ToUnicode "
            + ref(n + 4) + " >>\nendobj\n";
        begin();
        pdf += "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name
            + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
              " /CIDToGIDMap /Identity /FontDescriptor "
            + ref(n + 2) + " /W [";
        // Lists widths only for codes shown on this page, though the embedded subset may hold
        // more. Code 5 with width 556 is written as 5 [556].
        for (const quint16 code : d->glyphs[i])
            pdf += QByteArray::number(code) + " [" + QByteArray::number(face->codeWidth(code))
                + "] ";
        pdf += "] >>\nendobj\n";
        begin();
        pdf += "<< /Type /FontDescriptor /FontName " + name + ' ' + face->descriptor()
            + " /FontFile2 " + ref(n + 3) + " >>\nendobj\n";
        stream("/Length1 " + QByteArray::number(face->programLength()), face->program());
        stream(QByteArray(), face->toUnicode());
    }

    const qsizetype xref = pdf.size();
    // The count includes entry 0, the head of the free list, which has no object of its own.
    pdf += "xref\n0 " + QByteArray::number(qulonglong(offsets.size() + 1))
        + "\n0000000000 65535 f \n";
    // The format fixes entries at 20 bytes, hence the ten padded digits and the space before the
    // line end.
    for (const qsizetype at : offsets)
        pdf += QByteArray::number(qulonglong(at)).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qulonglong(offsets.size() + 1))
        + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + QByteArray::number(qulonglong(xref))
        + "\n%%EOF\n";
    return pdf;
}

} // namespace zrn::printing
