#include "unrtf.h"

#include "processes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace zrn::test {

namespace {

const QString UnrtfProgram = QStringLiteral("/usr/bin/unrtf");

// unrtf's plain text writes a character beyond Latin-1 as its low byte; with
// this tag file, its own plain-text tags and one line more, it writes &#N;
// instead, which unrtfText decodes. Made once for the test's run.
QString tagFolder()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        QFile tags(QStringLiteral("/usr/share/unrtf/text.conf"));
        if (!dir.isValid() || !tags.open(QIODevice::ReadOnly))
            return false;
        QFile out(dir.filePath(QStringLiteral("utf8text.conf")));
        return out.open(QIODevice::WriteOnly)
            && out.write(tags.readAll() + "\nunisymbol_print\n\t&#%;\n") > 0;
    }();
    return written ? dir.path() : QString();
}

} // namespace

bool unrtfAvailable()
{
    return QFile::exists(UnrtfProgram) && !tagFolder().isEmpty();
}

QString unrtfText(const QString &rtfPath)
{
    const QString tags = tagFolder();
    if (tags.isEmpty())
        return QStringLiteral("unrtf failed: no tag file (is the unrtf package installed?)");
    const Run r = run(UnrtfProgram, { "-P", tags, "-t", "utf8text", rtfPath });
    if (r.exitCode != 0)
        return QStringLiteral("unrtf failed: ") + QString::fromLocal8Bit(r.err);
    QString out = QString::fromLatin1(r.out);
    static const QString headerEnd = QStringLiteral("-----------------\n");
    const qsizetype body = out.indexOf(headerEnd);
    if (body >= 0)
        out = out.mid(body + headerEnd.size());
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    QString decoded;
    qsizetype pos = 0;
    auto it = entity.globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        decoded += out.mid(pos, m.capturedStart() - pos);
        const char32_t code = m.captured(1).toUInt();
        decoded += QString::fromUcs4(&code, 1);
        pos = m.capturedEnd();
    }
    decoded += out.mid(pos);
    while (decoded.endsWith(u'\n'))
        decoded.chop(1);
    return decoded;
}

} // namespace zrn::test
