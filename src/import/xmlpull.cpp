/*
 * Splits an XML document into element starts and ends while checking its form, pulling the bytes
 * piece by piece into one buffer. The public readers loop over next(), which looks at a token's
 * first bytes and picks the method for it; that method scans ahead by offsets from m_pos and calls
 * consume() when the token is done. Only fill() gets more bytes, and it may move the buffer, so
 * offsets from m_pos survive it while pointers and views do not. Open elements form a stack, and
 * their names and namespace bindings lie in stacks beside it that close() cuts back.
 */
#include "import/xmlpull.h"

#include "platform/text/codepage.h"

#include <algorithm>
#include <cstring>

namespace zrn::importing {

namespace {

// What the reader asks for at a time: as much as the file is read ahead in.
constexpr qsizetype Piece = 1 << 20;
// A tag, a comment or a run of text longer than this is no bank directory:
// held whole, it would take the memory of the document.
constexpr qsizetype MaxToken = qsizetype(64) << 20;

// These are bits, so a byte can be in two classes: a letter both starts and continues a name,
// while a digit, a dash or a dot only continues one.
enum : uchar { SpaceByte = 1, NameStartByte = 2, NameByte = 4 };

// Bytes past ASCII are taken as letters of a name: the encodings the reader
// reads have no punctuation there that a name could be confused with.
const std::array<uchar, 256> &byteClasses()
{
    static const std::array<uchar, 256> table = [] {
        std::array<uchar, 256> t {};
        for (const char c : { ' ', '\t', '\n', '\r' })
            t[uchar(c)] = SpaceByte;
        for (int c = 0; c < 256; ++c) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'
                || c >= 0x80)
                t[c] = NameStartByte | NameByte;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.')
                t[c] = NameByte;
        }
        return t;
    }();
    return table;
}

bool isSpace(char c)
{
    // The cast matters where char is signed: a byte such as 0xE0 would otherwise index the table
    // with a negative number.
    return byteClasses()[uchar(c)] & SpaceByte;
}

bool isNameStart(char c)
{
    return byteClasses()[uchar(c)] & NameStartByte;
}

bool isXmlChar(uint c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The first control character that XML allows nowhere, -1 when there is
// none: a tab and the line ends are the only ones it allows.
qsizetype firstForbidden(const char *p, qsizetype n)
{
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        // Subtracting 0x20 sets the top bit of a byte below 0x20, and ~w drops bytes that had it
        // set before: 0x09 gives 0xE9 and is caught, 0x41 gives 0x21 and passes, 0xC3 is masked
        // out. A borrow can flag a higher byte wrongly only when a lower one is truly below 0x20,
        // so a zero result can be relied on. The byte loop settles flagged words, such as one that
        // merely holds a tab.
        quint64 w;
        std::memcpy(&w, p + i, 8);
        // A word with no byte below 0x20 is passed at once.
        if (!((w - 0x2020202020202020ULL) & ~w & 0x8080808080808080ULL))
            continue;
        for (int k = 0; k < 8; ++k) {
            const uchar c = uchar(p[i + k]);
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return i + k;
        }
    }
    for (; i < n; ++i) {
        const uchar c = uchar(p[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return i;
    }
    return -1;
}

// How a byte of an attribute value is read: as it is, as a blank or an
// entity that makes the value differ from its bytes, or as a fault.
enum : uchar { Plain, Special, Quote, Forbidden };

// Both quote marks are of kind Quote. value() compares the byte with the opening one, so the other
// mark inside a value passes as ordinary text.
const std::array<uchar, 256> &valueBytes()
{
    static const std::array<uchar, 256> table = [] {
        std::array<uchar, 256> t {};
        t['&'] = t['\t'] = t['\n'] = t['\r'] = Special;
        t['"'] = t['\''] = Quote;
        t['<'] = Forbidden;
        return t;
    }();
    return table;
}

bool same(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

QString shownName(QByteArrayView name)
{
    // Names are ASCII in the documents read; anything else is shown as it
    // reads in either encoding.
    return QString::fromUtf8(name);
}

} // namespace

XmlPull::XmlPull(Pull pull)
    : m_pull(std::move(pull))
{
    // Bound in every document.
    m_bindings.push_back(
        { QByteArrayLiteral("xml"), QByteArrayLiteral("http://www.w3.org/XML/1998/namespace") });
}

// A false result has already consumed the current element's end. After true, the caller must
// therefore read the child to its end, by a loop of its own or by skipCurrentElement(), before it
// asks for the next sibling.
bool XmlPull::readNextStartElement()
{
    for (;;) {
        switch (next()) {
        case Token::Start:
            return true;
        case Token::End:
        case Token::Done:
            return false;
        }
    }
}

// Meant for an element whose end is still unread: depth starts at 1 for that element, and each
// nested start must be balanced before it falls to 0. An empty element takes a single step,
// because its pending End is what next() gives first.
void XmlPull::skipCurrentElement()
{
    int depth = 1;
    while (depth > 0) {
        switch (next()) {
        case Token::Start:
            ++depth;
            break;
        case Token::End:
            --depth;
            break;
        case Token::Done:
            cutShort();
        }
    }
}

void XmlPull::readToEnd()
{
    while (next() != Token::Done) { }
}

QByteArrayView XmlPull::qualifiedName() const
{
    return QByteArrayView(m_names.constData() + m_current.name.at, m_current.name.size);
}

// resolve() has refused names with a colon at either end or with a second colon, so what follows
// the first colon is the whole local name.
QByteArrayView XmlPull::name() const
{
    const QByteArrayView q = qualifiedName();
    const qsizetype colon = q.indexOf(':');
    return colon < 0 ? q : q.sliced(colon + 1);
}

// The index stays good while the element's own declarations are in m_bindings. For an empty
// element next() puts off close() by one call for this reason too.
QByteArrayView XmlPull::namespaceUri() const
{
    return m_current.uri < 0 ? QByteArrayView() : QByteArrayView(m_bindings[m_current.uri].uri);
}

QByteArrayView XmlPull::attribute(QByteArrayView qualifiedName) const
{
    // Names are compared as written, prefix included. An absent attribute gives a null view, while
    // a present one with nothing between its quotes gives a view that is empty but not null.
    for (const Attribute &a : m_attributes) {
        if (same(view(a.name), qualifiedName))
            return a.copied ? QByteArrayView(m_values.constData() + a.value.at, a.value.size)
                            : view(a.value);
    }
    return {};
}

// m_currentAt is an offset into the buffer, and a later fill() shifts the bytes without adjusting
// it, so the line has to be asked for before reading on.
qint64 XmlPull::lineNumber()
{
    return lineAt(m_currentAt);
}

QString XmlPull::decoded(QByteArrayView bytes) const
{
    return m_utf8 ? QString::fromUtf8(bytes) : text::fromCp1251(bytes);
}

// ---------------------------------------------------------------- tokens

XmlPull::Token XmlPull::next()
{
    // startTag() reported an empty element as a start. Its end is supplied here, one call later,
    // so callers see the same pair of tokens as for an element with a closing tag.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        close();
        return Token::End;
    }
    if (!m_begun)
        begin();
    for (;;) {
        const char c = at(0);
        // Zero can only mean the end here: a zero byte in the document itself is below 0x20 and is
        // stopped in fill(). The end is proper only when no element is open.
        if (c == 0) {
            if (!m_open.empty())
                cutShort();
            return Token::Done;
        }
        if (c != '<') {
            text();
            continue;
        }
        const char d = at(1);
        if (d == '/') {
            endTag();
            return Token::End;
        }
        if (d == '?' || d == '!') {
            markup();
            continue;
        }
        startTag();
        return Token::Start;
    }
}

void XmlPull::begin()
{
    m_begun = true;
    const bool bom = at(0) == '\xEF' && at(1) == '\xBB' && at(2) == '\xBF';
    if (bom)
        consume(3);
    // The blank after the name is part of the test, so an instruction named xml-stylesheet is left
    // to markup() instead of being read as a declaration.
    if (at(0) == '<' && at(1) == '?' && at(2) == 'x' && at(3) == 'm' && at(4) == 'l'
        && isSpace(at(5)))
        declaration(bom);
}

void XmlPull::declaration(bool bom)
{
    // version, then encoding and standalone if there, in that order
    static const char *const names[] = { "version", "encoding", "standalone" };
    int expected = 0;
    qsizetype i = 5;
    for (;;) {
        const qsizetype s = skipSpace(i);
        if (at(s) == '?' && at(s + 1) == '>') {
            if (expected == 0)
                fail(m_pos + s, QStringLiteral("в объявлении XML нет версии (version)"));
            consume(s + 2);
            return;
        }
        if (s == i)
            fail(m_pos + s, QStringLiteral("объявление XML повреждено"));
        const qsizetype nameTo = nameEnd(s);
        const QByteArray name = m_buf.mid(m_pos + s, nameTo - s);
        // The search starts at expected, so a repeated or misplaced attribute is not found and
        // which ends at 3. For example, standalone right after version gives which 2 and expected
        // 3; an encoding that follows is then refused.
        int which = expected;
        while (which < 3 && name != names[which])
            ++which;
        if (which == 3 || (expected == 0 && which != 0))
            fail(m_pos + s,
                QStringLiteral("в объявлении XML неуместен атрибут %1").arg(shownName(name)));
        expected = which + 1;
        qsizetype j = skipSpace(nameTo);
        if (at(j) != '=')
            fail(m_pos + j, QStringLiteral("объявление XML повреждено"));
        j = skipSpace(j + 1);
        const char q = at(j);
        if (q != '"' && q != '\'')
            fail(m_pos + j, QStringLiteral("объявление XML повреждено"));
        const qsizetype to = find(q, j + 1);
        if (to < 0)
            cutShort();
        const QByteArray value = m_buf.mid(m_pos + j + 1, to - j - 1);
        // Only the encoding name is compared without regard to case. Without a byte-order mark, a
        // declared name other than utf-8 or utf8 selects windows-1251; with no encoding declared,
        // m_utf8 keeps its initial true.
        const QByteArray lower = value.toLower();
        if (which == 0 && !(value.startsWith("1.") && value.size() > 2))
            fail(m_pos + j, QStringLiteral("версия XML «%1» не 1.x").arg(shownName(value)));
        // A byte-order mark outweighs the declaration.
        if (which == 1 && !bom)
            m_utf8 = lower == "utf-8" || lower == "utf8";
        if (which == 2 && value != "yes" && value != "no")
            fail(m_pos + j, QStringLiteral("объявление XML повреждено"));
        i = to + 1;
    }
}

// Works in two stages. The first collects the attributes as offsets while fill() may still move
// the bytes; the second, with the whole tag held, takes views to check duplicates and namespaces.
// The element is pushed only after all checks have passed.
void XmlPull::startTag()
{
    if (m_rootClosed)
        fail(m_pos, QStringLiteral("после корневого элемента начинается ещё один элемент"));
    const qsizetype nameTo = nameEnd(1);
    m_attributes.clear();
    m_values.clear();
    qsizetype i = nameTo;
    bool empty = false;
    for (;;) {
        const qsizetype s = skipSpace(i);
        const char c = at(s);
        if (c == '>') {
            i = s + 1;
            break;
        }
        if (c == '/') {
            if (at(s + 1) != '>')
                fail(m_pos + s, QStringLiteral("после «/» в теге нет «>»"));
            empty = true;
            i = s + 2;
            break;
        }
        if (c == 0)
            cutShort();
        if (!isNameStart(c))
            fail(m_pos + s, QStringLiteral("знак «%1» в теге").arg(QChar::fromLatin1(c)));
        // Equal offsets mean that no blank was skipped since the element's name or the last
        // closing quote.
        if (s == i)
            fail(m_pos + s, QStringLiteral("атрибуты в теге не разделены пробелом"));
        Attribute a;
        a.name = { s, nameEnd(s) - s };
        qsizetype j = skipSpace(a.name.at + a.name.size);
        if (at(j) != '=')
            fail(m_pos + j,
                QStringLiteral("у атрибута %1 нет значения")
                    .arg(shownName(QByteArrayView(m_buf.constData() + m_pos + s, a.name.size))));
        j = skipSpace(j + 1);
        const char q = at(j);
        if (q != '"' && q != '\'')
            fail(m_pos + j,
                QStringLiteral("значение атрибута %1 не в кавычках")
                    .arg(shownName(QByteArrayView(m_buf.constData() + m_pos + s, a.name.size))));
        i = value(a, j + 1, q);
        m_attributes.push_back(a);
    }

    // The whole tag is held now, from m_pos on.
    m_tokenAt = m_pos;
    const QByteArrayView qname(m_buf.constData() + m_pos + 1, nameTo - 1);
    Element e;
    e.name = { m_names.size(), qname.size() };
    // Noted before the tag's own declarations are added, so that close() can cut m_bindings back
    // to what the parent had.
    e.bindings = qsizetype(m_bindings.size());
    m_names.append(qname.data(), qname.size());
    for (size_t k = 0; k < m_attributes.size(); ++k) {
        const QByteArrayView an = view(m_attributes[k].name);
        for (size_t l = 0; l < k; ++l) {
            if (same(view(m_attributes[l].name), an))
                fail(m_pos + m_attributes[k].name.at,
                    QStringLiteral("атрибут %1 повторён").arg(shownName(an)));
        }
        // A bare xmlns sets the default namespace, and its URI may be empty to cancel an outer
        // one; a prefixed declaration needs both a prefix and a URI. In xmlns:a the first six
        // bytes go and the prefix a is left.
        if (an.startsWith("xmlns") && (an.size() == 5 || an[5] == ':')) {
            const Attribute &a = m_attributes[k];
            const QByteArrayView uri = a.copied
                ? QByteArrayView(m_values.constData() + a.value.at, a.value.size)
                : view(a.value);
            const QByteArrayView prefix = an.size() > 5 ? an.sliced(6) : QByteArrayView();
            if (an.size() > 5 && (prefix.isEmpty() || uri.isEmpty() || prefix.contains(':')))
                fail(m_pos + a.name.at,
                    QStringLiteral("объявление пространства имён %1 не по правилам")
                        .arg(shownName(an)));
            m_bindings.push_back({ prefix.toByteArray(), uri.toByteArray() });
        }
    }
    // Resolving waits until the loop above is through, since a tag may use a prefix that it
    // declares further on. For attributes the result is dropped: the call serves to refuse
    // malformed names and undeclared prefixes.
    e.uri = resolve(qname, m_pos + 1, true);
    for (const Attribute &a : m_attributes) {
        const QByteArrayView an = view(a.name);
        if (std::memchr(an.data(), ':', size_t(an.size())) && !an.startsWith("xmlns:"))
            resolve(an, m_pos + a.name.at, false);
    }
    m_open.push_back(e);
    m_current = e;
    m_currentAt = m_pos;
    m_sawRoot = true;
    m_pendingEnd = empty;
    // This moves m_pos but not the bytes, so views taken through m_tokenAt hold until the next
    // fill().
    consume(i);
}

qsizetype XmlPull::value(Attribute &a, qsizetype from, char q)
{
    const std::array<uchar, 256> &kinds = valueBytes();
    qsizetype j = from;
    bool special = false;
    for (;;) {
        // The pointer and the length are taken anew on each round, because fill() may move or
        // reallocate the buffer. j counts from m_pos and needs no correction.
        const char *const b = m_buf.constData() + m_pos;
        const qsizetype n = m_limit - m_pos;
        while (j < n) {
            const char c = b[j];
            const uchar kind = kinds[uchar(c)];
            if (kind == Plain) {
                ++j;
                continue;
            }
            if (kind == Quote && c == q)
                break;
            if (kind == Forbidden)
                fail(m_pos + j, QStringLiteral("знак «<» в значении атрибута"));
            special = special || kind == Special;
            ++j;
        }
        if (j < n)
            break;
        if (!fill())
            cutShort();
    }
    a.value = { from, j - from };
    if (special) {
        // Line ends and tabs read as blanks (a CR LF pair as one), as XML has it.
        const qsizetype start = m_values.size();
        // Raw blanks turn into spaces, but a blank written as a character reference goes in
        // through entity() and keeps its own value. For a, CR, LF, b the index steps over the CR,
        // one space is added for the pair and b follows, giving three bytes from four.
        for (qsizetype k = from; k < j;) {
            const char c = m_buf.at(m_pos + k);
            if (c == '&') {
                entity(k, &m_values);
                continue;
            }
            if (c == '\r' && k + 1 < j && m_buf.at(m_pos + k + 1) == '\n')
                ++k;
            m_values.append(isSpace(c) ? ' ' : c);
            ++k;
        }
        a.value = { start, m_values.size() - start };
        a.copied = true;
    }
    return j + 1;
}

// The name is compared with the innermost open element alone, so elements that cross each other
// are refused. Blanks may follow the name but not precede it, as nameEnd() demands a name right at
// offset 2.
void XmlPull::endTag()
{
    const qsizetype nameTo = nameEnd(2);
    const qsizetype s = skipSpace(nameTo);
    const QByteArrayView qname(m_buf.constData() + m_pos + 2, nameTo - 2);
    if (at(s) != '>') {
        if (at(s) == 0)
            cutShort();
        fail(m_pos + s, QStringLiteral("в закрывающем теге </%1 нет «>»").arg(shownName(qname)));
    }
    if (m_open.empty())
        fail(m_pos, QStringLiteral("закрывающий тег </%1> без открывающего").arg(shownName(qname)));
    const Element &top = m_open.back();
    const QByteArrayView opened(m_names.constData() + top.name.at, top.name.size);
    if (opened != qname)
        fail(m_pos,
            QStringLiteral("закрывающий тег </%1> не закрывает открытый элемент <%2>")
                .arg(shownName(qname), shownName(opened)));
    consume(s + 1);
    close();
}

void XmlPull::close()
{
    // Copied before pop_back() destroys the stored element. The name's start and the noted binding
    // count then undo what startTag() added; m_current is left as it was.
    const Element e = m_open.back();
    m_open.pop_back();
    m_names.truncate(e.name.at);
    m_bindings.resize(size_t(e.bindings));
    m_rootClosed = m_open.empty();
}

// The run is scanned whole before it is consumed, so its length counts towards MaxToken. Outside
// the root only blanks pass and the document may end there; inside an element the end is a fault.
void XmlPull::text()
{
    const bool outside = m_open.empty();
    qsizetype i = 0;
    for (;;) {
        const char c = at(i);
        if (c == '<' || (c == 0 && outside))
            break;
        if (c == 0)
            cutShort();
        if (outside && !isSpace(c))
            fail(m_pos + i,
                m_rootClosed ? QStringLiteral("текст после корневого элемента")
                             : QStringLiteral("текст перед корневым элементом"));
        if (c == '&') {
            entity(i, nullptr);
            continue;
        }
        if (c == ']' && at(i + 1) == ']' && at(i + 2) == '>')
            fail(m_pos + i, QStringLiteral("«]]>» в тексте"));
        ++i;
    }
    consume(i);
}

void XmlPull::markup()
{
    if (at(1) == '?') {
        const qsizetype nameTo = nameEnd(2);
        // begin() has taken a declaration at the document's start, so one met here stands too
        // late. The name is refused in any mix of case.
        if (QByteArrayView(m_buf.constData() + m_pos + 2, nameTo - 2)
                .compare("xml", Qt::CaseInsensitive)
            == 0)
            fail(m_pos, QStringLiteral("объявление XML не в начале документа"));
        if (!(at(nameTo) == '?' && at(nameTo + 1) == '>') && !isSpace(at(nameTo))) {
            if (at(nameTo) == 0)
                cutShort();
            fail(m_pos + nameTo, QStringLiteral("инструкция обработки повреждена"));
        }
        skipTo("?>", nameTo);
        return;
    }
    if (at(2) == '-') {
        if (at(3) != '-')
            fail(m_pos, QStringLiteral("комментарий повреждён"));
        for (qsizetype i = 4;;) {
            const qsizetype k = find('-', i);
            if (k < 0)
                cutShort();
            // A single dash is part of the comment's text, but two in a row must be followed by
            // the closing bracket. A comment that ends in three dashes therefore fails at the
            // first pair.
            if (at(k + 1) != '-') {
                i = k + 1;
                continue;
            }
            if (at(k + 2) != '>') {
                if (at(k + 2) == 0)
                    cutShort();
                fail(m_pos + k, QStringLiteral("«--» внутри комментария"));
            }
            consume(k + 3);
            return;
        }
    }
    static const char cdata[] = "<![CDATA[";
    static const char doctype[] = "<!DOCTYPE";
    bool isCdata = true, isDoctype = true;
    // Both openings are 9 bytes long and share the first two, so one loop can test them together.
    // Past the document's end at() gives 0, which matches neither.
    for (int k = 2; k < 9; ++k) {
        const char c = at(k);
        isCdata = isCdata && c == cdata[k];
        isDoctype = isDoctype && c == doctype[k];
    }
    if (isCdata) {
        if (m_open.empty())
            fail(m_pos, QStringLiteral("раздел CDATA вне корневого элемента"));
        skipTo("]]>", 9);
        return;
    }
    if (isDoctype && isSpace(at(9))) {
        if (m_sawRoot)
            fail(m_pos, QStringLiteral("объявление типа документа после корневого элемента"));
        // Its internal part is passed over, brackets and quoted texts counted.
        int depth = 0;
        for (qsizetype i = 9;; ++i) {
            const char c = at(i);
            if (c == 0)
                cutShort();
            if (c == '"' || c == '\'') {
                // i is left on the closing quote and the loop steps past it, so brackets within
                // quotes do not change the depth.
                i = find(c, i + 1);
                if (i < 0)
                    cutShort();
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                consume(i + 1);
                return;
            }
        }
    }
    if (at(2) == 0)
        cutShort();
    fail(m_pos, QStringLiteral("неизвестная разметка после «<!»"));
}

void XmlPull::skipTo(QByteArrayView end, qsizetype from)
{
    for (qsizetype i = from;;) {
        const qsizetype k = find(end[0], i);
        if (k < 0)
            cutShort();
        bool whole = true;
        for (qsizetype l = 1; l < end.size() && whole; ++l)
            whole = at(k + l) == end[l];
        if (whole) {
            consume(k + end.size());
            return;
        }
        // A failed match moves the search on by one byte, not by the length of the end mark. With
        // three square brackets before the closing one, the first try fails and the second, one
        // byte on, succeeds.
        i = k + 1;
    }
}

// On return i is past the semicolon; with a null into the reference is checked and its character
// dropped. Within an attribute value the scan cannot run past the closing quote, which is neither
// a digit nor a name byte.
void XmlPull::entity(qsizetype &i, QByteArray *into)
{
    const qsizetype start = i;
    if (at(i + 1) == '#') {
        const bool hex = at(i + 2) == 'x';
        qsizetype k = i + (hex ? 3 : 2);
        uint code = 0;
        int digits = 0;
        for (;; ++k) {
            const char c = at(k);
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                break;
            // Capped at 0x110000, one past the last code point, so a long run of digits cannot
            // wrap round to a valid code; isXmlChar() refuses the cap itself. For #x41 the steps
            // are 4, then 4 * 16 + 1 = 65, the letter A.
            code = std::min<uint>(code * (hex ? 16 : 10) + uint(d), 0x110000);
            ++digits;
        }
        if (digits == 0 || at(k) != ';')
            fail(m_pos + start, QStringLiteral("ссылка на символ повреждена"));
        if (!isXmlChar(code))
            fail(m_pos + start, QStringLiteral("ссылка на символ, недопустимый в XML"));
        if (into) {
            const char32_t c32 = char32_t(code);
            const QString character = QString::fromUcs4(&c32, 1);
            // Added in the document's own encoding, because decoded() reads the value, raw bytes
            // and resolved references alike, in that one encoding.
            into->append(m_utf8 ? character.toUtf8() : text::toCp1251(character));
        }
        i = k + 1;
        return;
    }
    if (!isNameStart(at(i + 1)) || at(i + 1) == ':')
        fail(m_pos + start,
            QStringLiteral("знак «&» не начинает ссылку на сущность (сам он пишется &amp;amp;)"));
    const qsizetype k = nameEnd(i + 1);
    const QByteArray name = m_buf.mid(m_pos + i + 1, k - i - 1);
    if (at(k) != ';')
        fail(m_pos + start, QStringLiteral("ссылка на сущность &%1 без «;»").arg(shownName(name)));
    static const struct
    {
        const char *name;
        char value;
    } known[] = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
    for (const auto &e : known) {
        if (name == e.name) {
            if (into)
                into->append(e.value);
            i = k + 1;
            return;
        }
    }
    fail(m_pos + start, QStringLiteral("неизвестная сущность &%1;").arg(shownName(name)));
}

// Gives an index into m_bindings, or -1 for no namespace. The search runs from the back so that
// the innermost declaration wins over outer ones. An undeclared prefix is a fault, while a default
// namespace that is missing or cancelled by an empty URI just gives -1.
qsizetype XmlPull::resolve(QByteArrayView qname, qsizetype where, bool element)
{
    const qsizetype colon = qname.indexOf(':');
    if (colon == 0 || colon == qname.size() - 1
        || (colon > 0 && qname.sliced(colon + 1).contains(':')))
        fail(where, QStringLiteral("имя %1 не по правилам пространств имён").arg(shownName(qname)));
    const QByteArrayView prefix = colon < 0 ? QByteArrayView() : qname.first(colon);
    // An attribute without a prefix is in no namespace, whatever the default.
    if (!element && prefix.isEmpty())
        return -1;
    for (size_t k = m_bindings.size(); k-- > 0;) {
        if (QByteArrayView(m_bindings[k].prefix) == prefix)
            return m_bindings[k].uri.isEmpty() ? -1 : qsizetype(k);
    }
    if (!prefix.isEmpty())
        fail(where,
            QStringLiteral("префикс пространства имён %1 не объявлен").arg(shownName(prefix)));
    return -1;
}

// ---------------------------------------------------------------- bytes

char XmlPull::atEnd(qsizetype i)
{
    // One fill() may bring fewer bytes than i needs, hence the loop. i stays right although m_pos
    // changes, since the bytes are moved by the same distance.
    while (m_pos + i >= m_limit) {
        if (!fill())
            return 0;
    }
    return m_buf.at(m_pos + i);
}

qsizetype XmlPull::find(char c, qsizetype from)
{
    for (;;) {
        if (m_pos + from < m_limit) {
            const char *const b = m_buf.constData() + m_pos;
            const void *hit = std::memchr(b + from, c, size_t(m_limit - m_pos - from));
            if (hit)
                return static_cast<const char *>(hit) - b;
            // The next round resumes at the old limit, so bytes already searched are not searched
            // again as the buffer grows.
            from = m_limit - m_pos;
        }
        if (!fill())
            return -1;
    }
}

// Demands a name start at `from`, so a name is at least one byte long, and gives the offset just
// past it.
qsizetype XmlPull::nameEnd(qsizetype from)
{
    const char first = at(from);
    if (!isNameStart(first)) {
        if (first == 0)
            cutShort();
        fail(
            m_pos + from, QStringLiteral("на месте имени знак «%1»").arg(QChar::fromLatin1(first)));
    }
    return runEnd(from + 1, NameByte);
}

qsizetype XmlPull::skipSpace(qsizetype from)
{
    return runEnd(from, SpaceByte);
}

// The end of a run of bytes of a class from `from` on.
qsizetype XmlPull::runEnd(qsizetype from, uchar byteClass)
{
    const std::array<uchar, 256> &classes = byteClasses();
    qsizetype j = from;
    for (;;) {
        const char *const b = m_buf.constData() + m_pos;
        const qsizetype n = m_limit - m_pos;
        while (j < n && (classes[uchar(b[j])] & byteClass))
            ++j;
        // A run that reaches the limit may go on in the next piece, so it ends only at a byte of
        // another class or at the end of the document.
        if (j < n || !fill())
            return j;
    }
}

// Returns true once there are more bytes to read and false at the document's end. The token from
// m_pos on is kept, whatever its start in the buffer.
bool XmlPull::fill()
{
    for (;;) {
        // The byte was found when its piece came in but is reported only when reading gets to it,
        // so a fault that stands earlier in the document is named first.
        if (m_badAt >= 0)
            fail(m_badAt,
                QStringLiteral("знак с кодом 0x%1, недопустимый в XML")
                    .arg(uchar(m_buf.at(m_badAt)), 2, 16, QLatin1Char('0')));
        if (m_eof)
            return false;
        // What is read goes after the token being read; what lies before
        // it is done with, its lines counted.
        if (m_pos > 0) {
            // The line count and the byte before m_pos have to be taken now, as the move
            // overwrites both. The call leaves m_lineAt equal to m_pos, so the subtraction below
            // brings it to 0.
            lineAt(m_pos);
            m_crBefore = m_buf.at(m_pos - 1) == '\r';
            std::memmove(m_buf.data(), m_buf.constData() + m_pos, size_t(m_end - m_pos));
            m_end -= m_pos;
            m_limit -= m_pos;
            m_lineAt -= m_pos;
            m_pos = 0;
        }
        // After the move m_end is the number of bytes held of the unfinished token, so this bounds
        // one token and not the whole document.
        if (m_end > MaxToken)
            fail(m_pos, QStringLiteral("разметка или текст длиннее %1 МБ").arg(MaxToken >> 20));
        if (m_buf.size() < m_end + Piece)
            m_buf.resize(m_end + Piece);
        const qint64 got = m_pull(m_buf.data() + m_end, Piece);
        if (got < 0)
            throw Fault { true, lineAt(m_limit), QString() };
        if (got == 0) {
            m_eof = true;
            return false;
        }
        const qsizetype bad = firstForbidden(m_buf.constData() + m_end, got);
        const qsizetype before = m_limit;
        if (bad >= 0) {
            m_badAt = m_end + bad;
            m_limit = m_badAt;
        } else {
            m_limit = m_end + got;
        }
        m_end += got;
        // A forbidden byte at the very start of a piece leaves m_limit where it was. The loop then
        // comes round and reports it, instead of promising bytes that are not there.
        if (m_limit > before)
            return true;
    }
}

void XmlPull::consume(qsizetype n)
{
    m_pos += n;
}

qint64 XmlPull::lineAt(qsizetype offset)
{
    // A line ends at LF, at CR LF and at CR alone: every CR counts, and an
    // LF that does not follow one. A plain loop: the compiler counts many
    // bytes at a step.
    auto lines = [b = m_buf.constData(), crBefore = m_crBefore](qsizetype from, qsizetype to) {
        qint64 n = 0;
        for (qsizetype i = from; i < to; ++i) {
            // When a CR LF pair is split by a move of the buffer, the LF stands at offset 0 and
            // the CR is gone; crBefore keeps that line end from being counted twice.
            const bool afterCr = i > 0 ? b[i - 1] == '\r' : crBefore;
            n += b[i] == '\r' || (b[i] == '\n' && !afterCr);
        }
        return n;
    };
    // Counting goes on from the last offset asked about, forwards or backwards, so only the
    // stretch between the two is scanned.
    if (offset >= m_lineAt)
        m_line += lines(m_lineAt, offset);
    else
        m_line -= lines(offset, m_lineAt);
    m_lineAt = offset;
    return m_line;
}

void XmlPull::fail(qsizetype offset, const QString &cause)
{
    throw Fault { false, lineAt(offset), cause };
}

// The line given is that of the end of the readable bytes, not of the token's start, and the flag
// takes the place of a cause.
void XmlPull::cutShort()
{
    throw Fault { true, lineAt(m_limit), QString() };
}

} // namespace zrn::importing
