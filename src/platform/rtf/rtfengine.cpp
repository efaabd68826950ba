#include "platform/rtf/rtfengine.h"

#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "platform/text/codepage.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace zrn::rtf {

namespace {

// Groups whose text is never printed: tables of fonts, colours and styles,
// document properties, pictures, and whatever an editor marks with \*.
const QSet<QByteArray> &hiddenDestinations()
{
    static const QSet<QByteArray> words = { "fonttbl", "colortbl", "stylesheet", "info", "pict",
        "object", "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator", "filetbl",
        "xmlnstbl", "themedata", "colorschememapping", "datastore", "latentstyles", "pgdsctbl",
        "fldinst", "pntext", "pntxta", "pntxtb", "listtext", "nonshppict", "annotation" };
    return words;
}

// Control words that end a run of text or stand for a character of their own:
// no placeholder reaches across them.
const QSet<QByteArray> &breakWords()
{
    static const QSet<QByteArray> words = { "par", "line", "tab", "cell", "row", "nestcell",
        "nestrow", "sect", "page", "column", "softline", "softpage", "softcol", "lbr", "emdash",
        "endash", "bullet", "lquote", "rquote", "ldblquote", "rdblquote", "emspace", "enspace",
        "qmspace", "zwj", "zwnj", "ltrmark", "rtlmark", "chftn", "chpgn" };
    return words;
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One printed character of the template and the bytes that write it.
struct Visible
{
    qsizetype begin = 0;
    qsizetype end = 0;
    // The bytes follow a control word with no blank after it: whatever is put
    // in their place must not start with a letter or digit that would run on
    // into that word.
    bool afterWord = false;
};

struct Range
{
    qsizetype begin = -1;
    qsizetype end = -1;
    bool found() const { return begin >= 0; }
};

// What the header says: where its \rtfN word ends and where it names its
// character set. The header word must open the file; -1 when it is another
// word (\rtfx).
struct Header
{
    qsizetype rtfWordEnd = -1;
    Range charset; // \ansi, \mac, \pc or \pca
    QByteArray charsetWord;
    Range codePage; // \ansicpgN
};

// Receives the printed text of the template, character by character, and
// the breaks between runs that no placeholder reaches across.
class TextSink
{
public:
    virtual ~TextSink() = default;
    virtual void character(QChar c, const Visible &v) = 0;
    virtual void runBreak() = 0;
};

// The template read as a word processor reads it, keeping nothing but the
// group nesting: the printed text goes to the sink as it is found, so the
// merge needs no copy of the template's text.
class Scanner
{
public:
    explicit Scanner(QByteArrayView rtf)
        : m_rtf(rtf)
    {
    }

    Header run(TextSink *sink);

private:
    // A group's state in two bytes, since a hostile template may nest deeply:
    // the low byte \ucN (clipped), the high bit "its text is never printed".
    using GroupState = quint16;
    static constexpr GroupState Hidden = 0x8000;

    QByteArrayView m_rtf;
};

Header Scanner::run(TextSink *sink)
{
    Header result;
    const QByteArrayView rtf = m_rtf;
    const qsizetype n = rtf.size();
    std::vector<GroupState> groups;
    bool groupStart = false;
    qsizetype lastWordEnd = -1;

    auto hidden = [&] { return groups.empty() || (groups.back() & Hidden); };
    auto unicodeSkip = [&] { return groups.empty() ? 1 : int(groups.back() & 0xFF); };
    auto addChar = [&](QChar c, qsizetype begin, qsizetype end) {
        if (sink && !hidden())
            sink->character(c, { begin, end, begin == lastWordEnd });
    };
    auto addBreak = [&] {
        if (sink && !hidden())
            sink->runBreak();
    };

    qsizetype i = 0;
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            groups.push_back(groups.empty() ? GroupState(1) : groups.back());
            groupStart = true;
            ++i;
            continue;
        }
        if (c == '}') {
            if (!groups.empty())
                groups.pop_back();
            groupStart = false;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            groupStart = false;
            if (c == '\t')
                addBreak();
            else
                addChar(uchar(c) < 0x80 ? QChar(char16_t(uchar(c)))
                                        : QChar(QChar::ReplacementCharacter),
                    i, i + 1);
            ++i;
            continue;
        }

        if (i + 1 >= n)
            break;
        const char s = rtf[i + 1];
        if (!isLetter(s)) {
            const bool wasGroupStart = groupStart;
            groupStart = false;
            switch (s) {
            case '\\':
            case '{':
            case '}':
                addChar(QChar(char16_t(s)), i, i + 2);
                i += 2;
                break;
            case '\'': {
                const qsizetype end = std::min(i + 4, n);
                const QByteArray byte
                    = QByteArray::fromHex(rtf.sliced(i + 2, end - i - 2).toByteArray());
                addChar(byte.size() == 1 ? text::fromCp1251(byte).at(0)
                                         : QChar(QChar::ReplacementCharacter),
                    i, end);
                i = end;
                break;
            }
            case '*':
                if (wasGroupStart && !groups.empty())
                    groups.back() |= Hidden;
                i += 2;
                break;
            case '-': // optional hyphen: prints nothing
                i += 2;
                break;
            default: // \~, \_, \| …, and \<newline> which is \par
                addBreak();
                i += 2;
                break;
            }
            continue;
        }

        // A control word: letters, an optional signed number, an optional blank.
        qsizetype j = i + 1;
        while (j < n && isLetter(rtf[j]))
            ++j;
        const QByteArrayView word = rtf.sliced(i + 1, j - i - 1);
        const qsizetype numberBegin = j;
        if (j < n && rtf[j] == '-' && j + 1 < n && isDigit(rtf[j + 1]))
            ++j;
        while (j < n && isDigit(rtf[j]))
            ++j;
        const bool hasNumber = j > numberBegin;
        // Digits beyond what an int holds are a hostile template's, not a
        // word processor's: they read as 0.
        const int number = hasNumber && j - numberBegin <= 10
            ? rtf.sliced(numberBegin, j - numberBegin).toByteArray().toInt()
            : 0;
        const qsizetype wordEnd = j;
        qsizetype next = j;
        if (next < n && rtf[next] == ' ')
            ++next;
        else
            lastWordEnd = wordEnd;

        if (groupStart && !groups.empty() && hiddenDestinations().contains(word.toByteArray()))
            groups.back() |= Hidden;
        groupStart = false;

        if (i == 1 && word == "rtf") {
            result.rtfWordEnd = wordEnd;
        } else if (groups.size() == 1) {
            if ((word == "ansi" || word == "mac" || word == "pc" || word == "pca")
                && !result.charset.found()) {
                result.charset = { i, wordEnd };
                result.charsetWord = word.toByteArray();
            } else if (word == "ansicpg" && !result.codePage.found()) {
                result.codePage = { i, wordEnd };
            }
        }

        if (word == "bin") {
            // Raw bytes follow; none of them is RTF.
            i = std::min(n, next + std::max(number, 0));
            continue;
        }
        if (word == "uc") {
            if (!groups.empty())
                groups.back() = GroupState((groups.back() & Hidden) | std::clamp(number, 0, 255));
            i = next;
            continue;
        }
        if (word == "u") {
            // The character, then its fallback for older readers, which
            // belongs to it.
            qsizetype k = next;
            int skip = unicodeSkip();
            while (skip > 0 && k < n) {
                const char f = rtf[k];
                if (f == '\\' && k + 1 < n && rtf[k + 1] == '\'') {
                    k = std::min(n, k + 4);
                } else if (f == '\\' || f == '{' || f == '}') {
                    break;
                } else if (f == '\r' || f == '\n') {
                    ++k;
                    continue;
                } else {
                    ++k;
                }
                --skip;
            }
            addChar(QChar(char16_t(ushort(short(number)))), i, k);
            i = k;
            continue;
        }
        if (breakWords().contains(word.toByteArray()))
            addBreak();
        i = next;
    }
    return result;
}

struct Edit
{
    qsizetype begin;
    qsizetype end;
    QByteArray text;
};

// \ansi\ansicpg1251 in the header, so that \'xx is read as Windows Cyrillic;
// a header word that is not \rtfN gets one before it, so that readers take
// the output for RTF.
std::vector<Edit> headerEdits(const Header &h)
{
    static const QByteArray codePage = "\\ansicpg1251";
    std::vector<Edit> edits;
    const qsizetype insertAt = h.rtfWordEnd >= 0 ? h.rtfWordEnd : 1;
    const QByteArray lead = h.rtfWordEnd >= 0 ? QByteArray() : QByteArray("\\rtf1");
    if (h.charset.found() && h.charsetWord != "ansi") {
        if (!lead.isEmpty())
            edits.push_back({ insertAt, insertAt, lead });
        edits.push_back({ h.charset.begin, h.charset.end,
            h.codePage.found() ? QByteArray("\\ansi") : "\\ansi" + codePage });
    } else if (!h.charset.found()) {
        edits.push_back({ insertAt, insertAt,
            lead + (h.codePage.found() ? QByteArray("\\ansi") : "\\ansi" + codePage) });
    } else {
        if (!lead.isEmpty())
            edits.push_back({ insertAt, insertAt, lead });
        if (!h.codePage.found())
            edits.push_back({ h.charset.end, h.charset.end, codePage });
    }
    if (h.codePage.found())
        edits.push_back({ h.codePage.begin, h.codePage.end, codePage });
    std::stable_sort(
        edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    return edits;
}

// Finds [[NAME]] and [[=Name]] in the printed text as it streams by and
// writes the output as it goes: only the characters of a placeholder being
// read are kept, so a template of any size takes little more memory than
// itself and its output.
class Merger final : public TextSink
{
public:
    Merger(QByteArrayView rtf, std::vector<Edit> header, const FieldSource &fields,
        const VariableSource &variables)
        : m_rtf(rtf)
        , m_header(std::move(header))
        , m_fields(fields)
        , m_variables(variables)
    {
        m_out.reserve(rtf.size() + 1024);
    }

    void character(QChar c, const Visible &v) override { feed(c, v); }
    void runBreak() override { drop(); }

    QByteArray finish()
    {
        drop();
        flushHeader(m_rtf.size());
        m_out += m_rtf.sliced(m_pos);
        return std::move(m_out);
    }

private:
    // The states of "[[", blanks, "=", blanks, name, blanks, "]]".
    enum class State { None, Open1, Open2, AfterEquals, Name, AfterName, Close1 };
    // No field or variable has a longer name: a longer one is no placeholder.
    static constexpr int MaxName = 255;

    static bool nameStart(QChar c)
    {
        return c == u'_' || (c.unicode() < 0x80 && isLetter(char(c.unicode())));
    }
    static bool nameChar(QChar c) { return nameStart(c) || (c >= u'0' && c <= u'9'); }

    void feed(QChar c, const Visible &v)
    {
        switch (m_state) {
        case State::None:
            if (c == u'[')
                start(v);
            return;
        case State::Open1:
            if (c == u'[')
                return take(v, State::Open2);
            break;
        case State::Open2:
            if (c == u' ')
                return take(v, State::Open2);
            if (c == u'=' && !m_variable) {
                m_variable = true;
                return take(v, State::AfterEquals);
            }
            if (nameStart(c))
                return takeName(c, v);
            break;
        case State::AfterEquals:
            if (c == u' ')
                return take(v, State::AfterEquals);
            if (nameStart(c))
                return takeName(c, v);
            break;
        case State::Name:
            if (nameChar(c)) {
                if (m_name.size() >= MaxName)
                    break;
                return takeName(c, v);
            }
            if (c == u' ')
                return take(v, State::AfterName);
            if (c == u']')
                return take(v, State::Close1);
            break;
        case State::AfterName:
            if (c == u' ')
                return take(v, State::AfterName);
            if (c == u']')
                return take(v, State::Close1);
            break;
        case State::Close1:
            if (c == u']') {
                m_chars.push_back(v);
                return replace();
            }
            break;
        }
        // Not a placeholder. The only '[' that can open another one is this
        // character, or the second of "[[" when this one is a third '['.
        const bool restartAtSecond = c == u'[' && m_state == State::Open2 && m_chars.size() == 2;
        const Visible second = m_chars.size() > 1 ? m_chars[1] : Visible();
        drop();
        if (restartAtSecond) {
            start(second);
            take(v, State::Open2);
        } else if (c == u'[') {
            start(v);
        }
    }

    void start(const Visible &v)
    {
        m_chars.assign(1, v);
        m_state = State::Open1;
    }
    void take(const Visible &v, State next)
    {
        m_chars.push_back(v);
        m_state = next;
    }
    void takeName(QChar c, const Visible &v)
    {
        m_name.append(c);
        take(v, State::Name);
    }
    void drop()
    {
        m_chars.clear();
        m_name.clear();
        m_variable = false;
        m_state = State::None;
    }

    // The value takes the place of the first character, and so its
    // formatting; the other characters go, the RTF between them stays so
    // that groups still pair and the formatting after the placeholder is
    // what it was.
    void replace()
    {
        std::optional<QString> value;
        if (m_variable) {
            if (m_variables)
                value = m_variables(m_name);
        } else if (m_fields) {
            value = m_fields(m_name.toUpper());
        }
        for (size_t k = 0; k < m_chars.size(); ++k) {
            const Visible &v = m_chars[k];
            QByteArray text = v.afterWord ? QByteArray(" ") : QByteArray();
            if (k == 0 && value)
                text += escapeText(*value);
            apply({ v.begin, v.end, text });
        }
        drop();
    }

    void flushHeader(qsizetype upTo)
    {
        while (m_nextHeader < m_header.size() && m_header[m_nextHeader].begin <= upTo)
            write(m_header[m_nextHeader++]);
    }
    void apply(const Edit &e)
    {
        flushHeader(e.begin);
        write(e);
    }
    void write(const Edit &e)
    {
        m_out += m_rtf.sliced(m_pos, e.begin - m_pos);
        m_out += e.text;
        m_pos = e.end;
    }

    QByteArrayView m_rtf;
    std::vector<Edit> m_header;
    size_t m_nextHeader = 0;
    const FieldSource &m_fields;
    const VariableSource &m_variables;
    QByteArray m_out;
    qsizetype m_pos = 0;

    State m_state = State::None;
    std::vector<Visible> m_chars;
    QString m_name;
    bool m_variable = false;
};

QString fileText(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QByteArray escapeText(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() + 8);
    bool unicode = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\r' || u == '\n') {
            if (u == '\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20 || u == 0x7F) {
            // Control characters print nothing.
        } else if (u < 0x80) {
            out += char(u);
        } else {
            unicode = true;
            out += "\\u" + QByteArray::number(short(u));
            const int byte = text::cp1251Byte(c);
            if (byte < 0)
                out += '?';
            else
                out += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
        }
    }
    // Each \uN is followed by one fallback character: say so, whatever the
    // surrounding text declared with \ucN.
    if (unicode)
        return "{\\uc1 " + out + '}';
    return out;
}

QByteArray mergeTemplate(QByteArrayView rtf, const FieldSource &fields,
    const VariableSource &variables, const QString &templateName)
{
    if (!rtf.startsWith(QByteArrayView("{\\rtf")))
        throw IoError(QStringLiteral("Шаблон печати \"%1\" не является файлом RTF: "
                                     "файл должен начинаться с {\\rtf.")
                          .arg(fileText(templateName)));

    // Twice over the bytes: first the header, whose edits may come after
    // placeholders in the file, then the text, merged as it is read.
    const Header header = Scanner(rtf).run(nullptr);
    Merger merger(rtf, headerEdits(header), fields, variables);
    Scanner(rtf).run(&merger);
    return merger.finish();
}

void DesktopOpener::open(const QString &filePath)
{
    const QString path = QFileInfo(filePath).absoluteFilePath();
    const QString type = QFileInfo(filePath).suffix().toUpper();
    const QString noViewer = QStringLiteral("нет программы для файлов %1 или она не запустилась")
                                 .arg(type);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // QDesktopServices hands the file to xdg-open and counts it opened
    // whatever xdg-open finds: with no viewer the clerk would see nothing.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty()) {
        // Not owned by anything that ends with a window: a viewer still open
        // when the program ends must stay open.
        auto *process = new QProcess;
        process->setProgram(xdgOpen);
        process->setArguments({ path });
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        const Failure told = failureHandler();
        QObject::connect(process, &QProcess::finished, process,
            [process, told, path, type](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status == QProcess::NormalExit && code == 0)
                    return;
                QString reason;
                if (status == QProcess::NormalExit && code == 3)
                    reason = QStringLiteral("нет программы для просмотра файлов %1").arg(type);
                else
                    reason = QStringLiteral("программа просмотра файлов %1 не смогла его открыть")
                                 .arg(type);
                if (told)
                    told(path, reason);
            });
        QObject::connect(process, &QProcess::errorOccurred, process,
            [process, told, path, noViewer](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                if (told)
                    told(path, noViewer);
            });
        process->start();
        return;
    }
#endif
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw Error(QStringLiteral("Не удалось открыть файл \"%1\": %2.")
                        .arg(fileText(filePath), noViewer));
}

void writeNewOutput(const QString &path, QByteArrayView bytes)
{
    auto writeError = [&](const QString &cause) {
        return IoError(QStringLiteral("Не удалось записать файл печати \"%1\": %2.")
                           .arg(fileText(path), cause));
    };
    const QFileInfo outInfo(path);
    if (!outInfo.absoluteDir().exists())
        throw writeError(
            QStringLiteral("папка \"%1\" не существует").arg(fileText(outInfo.absolutePath())));
    if (outInfo.isDir())
        throw writeError(QStringLiteral("это папка, а не файл"));
    // A printed order is always a new file: never written over another file
    // or through a link someone left at its name. It appears whole or not at
    // all, so a full disk never leaves half an order to be opened.
    if (outInfo.exists() || outInfo.isSymLink())
        throw writeError(QStringLiteral("файл с таким именем уже есть"));
    io::WholeFileOptions options;
    options.commit = io::WholeFileWriter::Commit::CreateNew;
    QString cause;
    if (!io::writeWholeFile(path, bytes, options, &cause))
        throw writeError(cause);
}

RtfReport::RtfReport(std::unique_ptr<Opener> opener)
    : m_opener(opener ? std::move(opener) : std::make_unique<DesktopOpener>())
{
}

RtfReport::~RtfReport() = default;

void RtfReport::setOpener(std::unique_ptr<Opener> opener)
{
    m_opener = opener ? std::move(opener) : std::make_unique<DesktopOpener>();
}

std::optional<QString> RtfReport::variable(const QString &name) const
{
    for (const QString &item : m_variables) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq >= 0 && QStringView(item).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return item.mid(eq + 1);
    }
    return std::nullopt;
}

void RtfReport::execute(const FieldSource &record) const
{
    const QFileInfo info(m_templateFile);
    auto readError = [&](const QString &cause) {
        return IoError(QStringLiteral("Не удалось прочитать шаблон печати \"%1\": %2.")
                           .arg(fileText(m_templateFile), cause));
    };
    if (!info.exists())
        throw readError(QStringLiteral("файл не существует"));
    if (info.isDir())
        throw readError(QStringLiteral("это папка, а не файл"));
    QFile in(m_templateFile);
    if (!in.open(QIODevice::ReadOnly))
        throw readError(in.errorString());
    const QByteArray rtf = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw readError(in.errorString());
    in.close();

    const QByteArray merged = mergeTemplate(
        rtf, record, [this](const QString &name) { return variable(name); }, m_templateFile);

    writeNewOutput(m_outputFile, merged);
}

void RtfReport::executeAndOpen(const FieldSource &record) const
{
    execute(record);
    m_opener->open(m_outputFile);
}

} // namespace zrn::rtf
