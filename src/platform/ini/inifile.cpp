#include "platform/ini/inifile.h"

#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "platform/text/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zrn::ini {

namespace {

// A value is read into a buffer of 2048 characters, one of them the final NUL.
constexpr int kMaxValueLength = 2047;
// The section names are read into one buffer of this many bytes: each name with
// its NUL, and one more NUL closing the list.
constexpr int kSectionNamesBuffer = 16384;

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kNewLineEnd("\r\n");

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

bool sameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// One line of the file. Lines that are neither a section header nor a key are
// kept byte for byte; so is every line that a write does not replace.
struct Line
{
    enum Kind { Other, Section, Key };

    QByteArray bytes; // without its line end
    QByteArray end;   // "\r\n", "\n", or empty for a last line without one
    Kind kind = Other;
    QString name;     // section or key name, blanks around it dropped
    QString value;    // the raw text after the first '=' of a key line
};

class Document
{
public:
    static Document parse(const QByteArray &data)
    {
        Document doc;
        QByteArrayView rest(data);
        // A file saved by an editor that marks UTF-8 keeps that encoding; a
        // file without the mark is code page 1251, as Windows reads it.
        if (rest.startsWith(kUtf8Bom)) {
            doc.m_utf8 = true;
            rest = rest.sliced(kUtf8Bom.size());
        }
        while (!rest.isEmpty()) {
            Line line;
            const qsizetype lf = rest.indexOf('\n');
            if (lf < 0) {
                line.bytes = rest.toByteArray();
                rest = {};
            } else {
                const bool crlf = lf > 0 && rest[lf - 1] == '\r';
                line.bytes = rest.first(crlf ? lf - 1 : lf).toByteArray();
                line.end = crlf ? kNewLineEnd : QByteArray("\n");
                rest = rest.sliced(lf + 1);
            }
            doc.classify(line);
            doc.m_lines.append(std::move(line));
        }
        return doc;
    }

    QByteArray serialize() const
    {
        QByteArray out;
        if (m_utf8)
            out += kUtf8Bom;
        for (const Line &line : m_lines) {
            out += line.bytes;
            out += line.end;
        }
        return out;
    }

    // Index of the header line of the first section of that name, or -1.
    qsizetype findSection(const QString &name) const
    {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].kind == Line::Section && sameName(m_lines[i].name, name))
                return i;
        }
        return -1;
    }

    // The line after the last line of the section that starts at header.
    qsizetype sectionEnd(qsizetype header) const
    {
        qsizetype i = header + 1;
        while (i < m_lines.size() && m_lines[i].kind != Line::Section)
            ++i;
        return i;
    }

    // Index of the first line of that key in the section, or -1.
    qsizetype findKey(qsizetype header, const QString &key) const
    {
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            if (m_lines[i].kind == Line::Key && sameName(m_lines[i].name, key))
                return i;
        }
        return -1;
    }

    const QList<Line> &lines() const { return m_lines; }

    void replaceLine(qsizetype index, const QString &text)
    {
        Line &line = m_lines[index];
        line.bytes = encode(text);
        classify(line);
    }

    // A new line always ends with CR LF, as Windows writes it; the line before
    // it is given an end first when the file stopped without one.
    void insertLine(qsizetype index, const QString &text)
    {
        if (index > 0 && m_lines[index - 1].end.isEmpty())
            m_lines[index - 1].end = kNewLineEnd;
        Line line;
        line.bytes = encode(text);
        line.end = kNewLineEnd;
        classify(line);
        m_lines.insert(index, std::move(line));
    }

    void appendLine(const QString &text) { insertLine(m_lines.size(), text); }

    void removeLines(qsizetype from, qsizetype to) { m_lines.remove(from, to - from); }

    bool endsWithBlankLine() const
    {
        return !m_lines.isEmpty() && trimBlanks(decode(m_lines.last().bytes)).isEmpty();
    }

private:
    QString decode(const QByteArray &bytes) const
    {
        return m_utf8 ? QString::fromUtf8(bytes) : text::fromCp1251(bytes);
    }

    QByteArray encode(const QString &text) const
    {
        return m_utf8 ? text.toUtf8() : text::toCp1251(text);
    }

    void classify(Line &line) const
    {
        const QString text = decode(line.bytes);
        const QString trimmed = trimBlanks(text);
        line.kind = Line::Other;
        line.name.clear();
        line.value.clear();
        if (trimmed.startsWith(u'[')) {
            // The name runs to the last ']' of the line; a header without one
            // is a line like any other.
            const qsizetype close = trimmed.lastIndexOf(u']');
            if (close > 0) {
                line.kind = Line::Section;
                line.name = trimBlanks(QStringView(trimmed).mid(1, close - 1));
            }
            return;
        }
        if (trimmed.startsWith(u';'))
            return;
        const qsizetype eq = text.indexOf(u'=');
        if (eq < 0)
            return;
        const QString key = trimBlanks(QStringView(text).first(eq));
        if (key.isEmpty())
            return;
        line.kind = Line::Key;
        line.name = key;
        line.value = text.mid(eq + 1);
    }

    bool m_utf8 = false;
    QList<Line> m_lines;
};

[[noreturn]] void throwWriteError(const QString &path, const QString &reason)
{
    throw IoError(QStringLiteral("Unable to write to %1: %2").arg(path, reason));
}

// A missing or unreadable file reads as an empty one.
Document readDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Document::parse(file.readAll());
}

// Before a write the file must be read whole: a file that exists but cannot be
// read would otherwise be replaced by the one key being written.
Document readForWrite(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (QFileInfo(path).isDir())
        throwWriteError(path, QString::fromLocal8Bit(std::strerror(EISDIR)));
    if (!file.open(QIODevice::ReadOnly))
        throwWriteError(path, file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwWriteError(path, file.errorString());
    return Document::parse(data);
}

// A value reaches the file as one line: the text ends at a line break or a NUL,
// which is all that Windows reads back of such a value, and the rest can never
// turn into keys or sections of its own.
QString oneLine(const QString &value)
{
    qsizetype end = 0;
    while (end < value.size() && value[end] != u'\r' && value[end] != u'\n' && value[end] != u'\0')
        ++end;
    return value.left(end);
}

void writeFile(const QString &path, bool ownerOnly, const QByteArray &bytes)
{
    const QFileInfo info(path);
    // A read-only file is refused as Windows refuses it, even where the folder
    // would let a new file be renamed over it. Opening it to append asks the
    // system itself and changes nothing. A link is no such file: it is
    // replaced, never written through.
    if (info.isFile() && !info.isSymLink()) {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            throwWriteError(path, probe.errorString());
    }

    // The content goes to a file beside the old one that is then renamed over
    // it, so a failed write (a full disk) leaves the old file whole. A folder
    // that is closed to new files while the file itself is open to writes is
    // written in place.
    io::WholeFileOptions options;
    options.ownerOnly = ownerOnly;
    options.inPlaceFallback = true;
    QString reason;
    if (!io::writeWholeFile(path, bytes, options, &reason))
        throwWriteError(path, reason);
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

namespace {

QString valueIn(const Document &doc, const QString &section, const QString &key,
                const QString &defaultValue)
{
    const qsizetype header = doc.findSection(trimBlanks(section));
    if (header < 0)
        return defaultValue;
    const qsizetype line = doc.findKey(header, trimBlanks(key));
    if (line < 0)
        return defaultValue;
    QString value = trimBlanks(doc.lines()[line].value);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    value.truncate(kMaxValueLength);
    return value;
}

} // namespace

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    return valueIn(readDocument(m_path), section, key, defaultValue);
}

struct IniSnapshot::Held
{
    Document doc;
};

IniSnapshot::IniSnapshot(const QString &path)
    : m_held(std::make_unique<Held>(Held{readDocument(path)}))
{
}

IniSnapshot::~IniSnapshot() = default;

QString IniSnapshot::readString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    return valueIn(m_held->doc, section, key, defaultValue);
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    const Document doc = readDocument(m_path);
    const qsizetype header = doc.findSection(trimBlanks(section));
    return header >= 0 && doc.findKey(header, trimBlanks(key)) >= 0;
}

namespace {

void setKey(Document &doc, const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = trimBlanks(section);
    const QString keyName = trimBlanks(key);
    const QString keyLine = keyName + u'=' + oneLine(value);

    const qsizetype header = doc.findSection(sectionName);
    if (header < 0) {
        // Windows parts sections by one empty line.
        if (!doc.lines().isEmpty() && !doc.endsWithBlankLine())
            doc.appendLine(QString());
        doc.appendLine(u'[' + sectionName + u']');
        doc.appendLine(keyLine);
    } else if (const qsizetype line = doc.findKey(header, keyName); line >= 0) {
        doc.replaceLine(line, keyLine);
    } else {
        // After the section's last key, so that blank lines and comments that
        // lead into the next section stay with it.
        qsizetype after = header;
        const qsizetype end = doc.sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            if (doc.lines()[i].kind == Line::Key)
                after = i;
        }
        doc.insertLine(after + 1, keyLine);
    }
}

// Every section of that name goes: erasing only the first would bring a
// later one of the same name into view.
bool eraseAll(Document &doc, const QString &section)
{
    const QString name = trimBlanks(section);
    bool erased = false;
    for (qsizetype header = doc.findSection(name); header >= 0; header = doc.findSection(name)) {
        doc.removeLines(header, doc.sectionEnd(header));
        erased = true;
    }
    return erased;
}

} // namespace

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    Document doc = readForWrite(m_path);
    setKey(doc, section, key, value);
    writeFile(m_path, m_ownerOnly, doc.serialize());
}

void IniFile::writeSections(const QList<SectionUpdate> &updates)
{
    Document doc = readForWrite(m_path);
    bool changed = false;
    for (const SectionUpdate &update : updates) {
        if (update.replace && eraseAll(doc, update.section))
            changed = true;
        for (const auto &[key, value] : update.keys) {
            setKey(doc, update.section, key, value);
            changed = true;
        }
    }
    if (changed)
        writeFile(m_path, m_ownerOnly, doc.serialize());
}

QStringList IniFile::sections() const
{
    const Document doc = readDocument(m_path);
    QStringList names;
    QSet<QString> seen;
    qsizetype used = 0;
    for (const Line &line : doc.lines()) {
        if (line.kind != Line::Section || line.name.isEmpty())
            continue;
        const QString folded = line.name.toCaseFolded();
        if (seen.contains(folded))
            continue;
        const qsizetype size = text::toCp1251(line.name).size() + 1;
        if (used + size > kSectionNamesBuffer - 1)
            break;
        used += size;
        seen.insert(folded);
        names.append(line.name);
    }
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    const Document doc = readDocument(m_path);
    const qsizetype header = doc.findSection(trimBlanks(section));
    if (header < 0)
        return {};
    QStringList names;
    QSet<QString> seen;
    const qsizetype end = doc.sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line &line = doc.lines()[i];
        if (line.kind == Line::Key && !seen.contains(line.name.toCaseFolded())) {
            seen.insert(line.name.toCaseFolded());
            names.append(line.name);
        }
    }
    return names;
}

void IniFile::eraseSection(const QString &section)
{
    Document doc = readForWrite(m_path);
    if (eraseAll(doc, section))
        writeFile(m_path, m_ownerOnly, doc.serialize());
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    Document doc = readForWrite(m_path);
    const qsizetype header = doc.findSection(trimBlanks(section));
    if (header < 0)
        return;
    const QString name = trimBlanks(key);
    bool deleted = false;
    for (qsizetype line = doc.findKey(header, name); line >= 0; line = doc.findKey(header, name)) {
        doc.removeLines(line, line + 1);
        deleted = true;
    }
    if (deleted)
        writeFile(m_path, m_ownerOnly, doc.serialize());
}

} // namespace zrn::ini
