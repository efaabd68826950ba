#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace zrn::importing {

// A strict pull reader of XML over the document's own bytes (UTF-8 or
// windows-1251, as its byte-order mark or declaration says), for documents
// of tens of megabytes read in one pass: names and attribute values are
// handed out as views of the bytes, copied only where an entity or a line
// break inside a value makes them differ. It knows the declaration,
// namespaces with and without prefixes, comments, processing instructions,
// CDATA sections and a document type declaration (whose entities it does
// not read); a document that is not well formed throws a Fault naming the
// line. Text content is checked and passed over: the documents it serves
// carry their data in attributes.
class XmlPull
{
public:
    // Up to `max` bytes into `data`; 0 at the end, -1 when the bytes broke
    // off for a cause the caller knows.
    using Pull = std::function<qint64(char *data, qint64 max)>;

    struct Fault
    {
        // The document ended (or its bytes broke off) inside markup or an element.
        bool cutShort = false;
        qint64 line = 0;
        QString cause;
    };

    explicit XmlPull(Pull pull);

    // The next element that starts inside the current one (at the top: the
    // root), true; false at the current element's end, or at the document's.
    bool readNextStartElement();
    // Reads past the end of the element just started.
    void skipCurrentElement();
    // Reads to the end of the document, checking what is left.
    void readToEnd();

    // The element just started.
    QByteArrayView qualifiedName() const;
    QByteArrayView name() const;
    QByteArrayView namespaceUri() const;
    // An attribute of the element just started by its qualified name, its
    // entities resolved and its blanks normalised; empty when absent. What
    // the element's accessors return lasts until the next read.
    QByteArrayView attribute(QByteArrayView qualifiedName) const;
    // The line on which the element just started begins.
    qint64 lineNumber();
    // The document's bytes are UTF-8 (else windows-1251).
    bool utf8() const { return m_utf8; }
    // A text of the document's bytes.
    QString decoded(QByteArrayView bytes) const;

private:
    enum class Token { Start, End, Done };
    struct Span
    {
        qsizetype at = 0, size = 0;
    };
    struct Attribute
    {
        Span name, value;
        bool copied = false; // the value is in m_values, not in the token
    };
    struct Binding
    {
        QByteArray prefix, uri;
    };
    struct Element
    {
        Span name; // in m_names
        qsizetype bindings = 0; // m_bindings' size before its own
        qsizetype uri = -1; // the binding of its namespace, -1 for none
    };

    Token next();
    void begin();
    void declaration(bool bom);
    void startTag();
    qsizetype value(Attribute &a, qsizetype from, char quote);
    void endTag();
    void close();
    void text();
    void markup();
    void skipTo(QByteArrayView end, qsizetype from);
    void entity(qsizetype &i, QByteArray *into);

    // The byte at `i` from the token's start, 0 past the document's end.
    char at(qsizetype i) { return m_pos + i < m_limit ? m_buf.constData()[m_pos + i] : atEnd(i); }
    char atEnd(qsizetype i);
    qsizetype find(char c, qsizetype from);
    qsizetype nameEnd(qsizetype from);
    qsizetype skipSpace(qsizetype from);
    qsizetype runEnd(qsizetype from, uchar byteClass);
    bool fill();
    void consume(qsizetype n);
    qint64 lineAt(qsizetype offset);
    QByteArrayView view(Span s) const
    {
        return QByteArrayView(m_buf.constData() + m_tokenAt + s.at, s.size);
    }
    qsizetype resolve(QByteArrayView qname, qsizetype where, bool element);
    [[noreturn]] void fail(qsizetype offset, const QString &cause);
    [[noreturn]] void cutShort();

    Pull m_pull;
    QByteArray m_buf;
    qsizetype m_pos = 0; // where the token being read begins
    qsizetype m_tokenAt = 0; // where the start tag just read began
    qsizetype m_limit = 0; // the end of the bytes that may be read
    qsizetype m_end = 0; // the end of the bytes held
    qsizetype m_badAt = -1; // a byte that XML allows nowhere
    bool m_eof = false;
    bool m_begun = false;
    bool m_utf8 = true;
    qint64 m_line = 1; // the line of m_lineAt
    qsizetype m_lineAt = 0;
    bool m_crBefore = false; // the byte before the buffer's first was a CR

    std::vector<Element> m_open;
    QByteArray m_names;
    std::vector<Binding> m_bindings;
    std::vector<Attribute> m_attributes;
    QByteArray m_values;
    Element m_current;
    qsizetype m_currentAt = 0; // where its tag began, for its line
    bool m_emptyElement = false;
    bool m_pendingEnd = false;
    bool m_sawRoot = false;
    bool m_rootClosed = false;
};

} // namespace zrn::importing
