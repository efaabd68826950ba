#include "platform/rtf/rtfengine.h"

#include "platform/error.h"
#include "platform/text/codepage.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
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

constexpr QChar kBreak = u'\n';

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

// The template read as a word processor reads it, keeping only what the merge
// needs: the printed text with the bytes behind every character, and where the
// header names its character set.
struct Scan
{
    QString text; // one QChar per entry of chars; kBreak between runs
    std::vector<Visible> chars;
    qsizetype rtfWordEnd = -1; // end of \rtfN
    Range charset; // \ansi, \mac, \pc or \pca
    QByteArray charsetWord;
    Range codePage; // \ansicpgN
};

struct GroupState
{
    bool hidden = false;
    int unicodeSkip = 1; // \ucN: fallback characters after each \uN
};

Scan scan(QByteArrayView rtf)
{
    Scan result;
    const qsizetype n = rtf.size();
    std::vector<GroupState> groups;
    bool groupStart = false;
    qsizetype lastWordEnd = -1;

    auto hidden = [&] { return groups.empty() || groups.back().hidden; };
    auto addChar = [&](QChar c, qsizetype begin, qsizetype end) {
        if (hidden())
            return;
        result.text.append(c);
        result.chars.push_back({ begin, end, begin == lastWordEnd });
    };
    auto addBreak = [&] {
        if (hidden())
            return;
        result.text.append(kBreak);
        result.chars.push_back({ -1, -1, false });
    };

    qsizetype i = 0;
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            groups.push_back(groups.empty() ? GroupState() : groups.back());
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
                    groups.back().hidden = true;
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
        const QByteArray word = rtf.sliced(i + 1, j - i - 1).toByteArray();
        const qsizetype numberBegin = j;
        if (j < n && rtf[j] == '-' && j + 1 < n && isDigit(rtf[j + 1]))
            ++j;
        while (j < n && isDigit(rtf[j]))
            ++j;
        const bool hasNumber = j > numberBegin;
        const int number
            = hasNumber ? rtf.sliced(numberBegin, j - numberBegin).toByteArray().toInt() : 0;
        const qsizetype wordEnd = j;
        qsizetype next = j;
        if (next < n && rtf[next] == ' ')
            ++next;
        else
            lastWordEnd = wordEnd;

        if (groupStart && hiddenDestinations().contains(word) && !groups.empty())
            groups.back().hidden = true;
        groupStart = false;

        if (groups.size() == 1) {
            if (word == "rtf" && result.rtfWordEnd < 0) {
                result.rtfWordEnd = wordEnd;
            } else if ((word == "ansi" || word == "mac" || word == "pc" || word == "pca")
                && !result.charset.found()) {
                result.charset = { i, wordEnd };
                result.charsetWord = word;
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
                groups.back().unicodeSkip = std::max(number, 0);
            i = next;
            continue;
        }
        if (word == "u") {
            // The character, then its fallback for older readers, which
            // belongs to it.
            qsizetype k = next;
            int skip = groups.empty() ? 1 : groups.back().unicodeSkip;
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
        if (breakWords().contains(word))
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

// \ansi\ansicpg1251 in the header, so that \'xx is read as Windows Cyrillic.
void declareCodePage(const Scan &s, std::vector<Edit> &edits)
{
    static const QByteArray codePage = "\\ansicpg1251";
    if (s.charset.found() && s.charsetWord != "ansi")
        edits.push_back({ s.charset.begin, s.charset.end,
            s.codePage.found() ? QByteArray("\\ansi") : "\\ansi" + codePage });
    else if (!s.charset.found())
        edits.push_back({ s.rtfWordEnd, s.rtfWordEnd,
            s.codePage.found() ? QByteArray("\\ansi") : "\\ansi" + codePage });
    else if (!s.codePage.found())
        edits.push_back({ s.charset.end, s.charset.end, codePage });

    if (s.codePage.found())
        edits.push_back({ s.codePage.begin, s.codePage.end, codePage });
}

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

    const Scan s = scan(rtf);
    std::vector<Edit> edits;
    declareCodePage(s, edits);

    static const QRegularExpression placeholder(
        QStringLiteral("\\[\\[ *(=?) *([A-Za-z_][A-Za-z0-9_]*) *\\]\\]"));
    auto it = placeholder.globalMatch(s.text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(2);
        std::optional<QString> value;
        if (m.capturedLength(1) > 0) {
            if (variables)
                value = variables(name);
        } else if (fields) {
            value = fields(name.toUpper());
        }

        // The value takes the place of the first character, and so its
        // formatting; the other characters go, the RTF between them stays so
        // that groups still pair and the formatting after the placeholder is
        // what it was.
        const qsizetype first = m.capturedStart();
        for (qsizetype k = first; k < m.capturedEnd(); ++k) {
            const Visible &v = s.chars[size_t(k)];
            QByteArray text = v.afterWord ? QByteArray(" ") : QByteArray();
            if (k == first && value)
                text += escapeText(*value);
            edits.push_back({ v.begin, v.end, text });
        }
    }

    std::stable_sort(
        edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    QByteArray out;
    out.reserve(rtf.size() + 1024);
    qsizetype pos = 0;
    for (const Edit &e : edits) {
        out += rtf.sliced(pos, e.begin - pos);
        out += e.text;
        pos = e.end;
    }
    out += rtf.sliced(pos);
    return out;
}

void DesktopOpener::open(const QString &filePath)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath())))
        throw Error(QStringLiteral("Не удалось открыть файл \"%1\": нет программы для файлов RTF "
                                   "или она не запустилась.")
                        .arg(fileText(filePath)));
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

    auto writeError = [&](const QString &cause) {
        return IoError(QStringLiteral("Не удалось записать файл печати \"%1\": %2.")
                           .arg(fileText(m_outputFile), cause));
    };
    const QFileInfo outInfo(m_outputFile);
    if (!outInfo.absoluteDir().exists())
        throw writeError(
            QStringLiteral("папка \"%1\" не существует").arg(fileText(outInfo.absolutePath())));
    if (outInfo.isDir())
        throw writeError(QStringLiteral("это папка, а не файл"));
    // A new file renamed over the old one: a print of the same document in the
    // same minute replaces the earlier file, never leaves half of it.
    QSaveFile out(m_outputFile);
    if (!out.open(QIODevice::WriteOnly))
        throw writeError(out.errorString());
    if (out.write(merged) != merged.size() || !out.commit())
        throw writeError(out.errorString());
}

void RtfReport::executeAndOpen(const FieldSource &record) const
{
    execute(record);
    m_opener->open(m_outputFile);
}

} // namespace zrn::rtf
