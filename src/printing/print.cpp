/*
 * Helpers for printing a payment document: they choose the template file and an unused output
 * name, and prepare the values that the template is filled with. File names are built from the
 * document number and a time stamp, then made unique against the folder's contents. Values come
 * from the amount, the book of payment kinds and a record, either read in place or copied into a
 * print table.
 */
#include "printing/print.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/listquery.h"
#include "platform/dataset/tablecursor.h"
#include "platform/rtf/standardtemplate.h"
#include "platform/text/filenames.h"
#include "platform/text/formats.h"
#include "printing/amountwords.h"

#include <QDir>
#include <QFileInfo>

namespace zrn::printing {

QString printTimeStamp(const QDateTime &at)
{
    const QDate d = at.date();
    const QTime t = at.time();
    // Accurate to the minute, as in 2024_03_05_1407, so two prints within a minute share a stamp
    // and unusedOutputPath() has to tell them apart.
    return QString::asprintf(
        "%d_%02d_%02d_%02d%02d", d.year(), d.month(), d.day(), t.hour(), t.minute());
}

QString safeFileNamePart(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // Dots are replaced too, which leaves the extension's dot as the only one in the finished
    // name: 12.5 becomes 12_5.
    for (const QChar c : text)
        out += c == QLatin1Char('.') || text::unsafeInFileName(c) ? QLatin1Char('_') : c;
    return out;
}

QString printFileName(const QString &ndoc, const QString &stamp)
{
    return QLatin1Char('0') + safeFileNamePart(ndoc) + QLatin1Char('_') + safeFileNamePart(stamp)
        + QStringLiteral(".rtf");
}

QString pdfFileName(const QString &ndoc, const QString &stamp)
{
    QString name = printFileName(ndoc, stamp);
    // Cuts the three letters and keeps the dot.
    name.chop(QStringLiteral("rtf").size());
    return name + QStringLiteral("pdf");
}

QString unusedOutputPath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = name;
    // Numbering starts at 2: if 0125.rtf exists, 0125_2.rtf is tried, then 0125_3.rtf. The file is
    // not created here, so the name is free only at the time of the check.
    for (int n = 2; QFileInfo::exists(dir.filePath(candidate)); ++n)
        candidate = base + QLatin1Char('_') + QString::number(n) + suffix;
    return dir.filePath(candidate);
}

QString templateFilePath(const QString &path, const QString &startDir)
{
    if (path.isEmpty())
        return QString();
    // Installations come from Windows, where the stored paths use "\".
    const QString given = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A relative path is taken from startDir, while an absolute one stays as given.
    return QDir::cleanPath(QDir(startDir).absoluteFilePath(given));
}

QString printTemplateFile(const QString &boxPath, const QString &startDir, QString *missing)
{
    QString path = boxPath;
    // The standard template stands in only for an empty path. A path that was given but leads to
    // no file is reported, not replaced.
    if (path.isEmpty() && QFileInfo(templateFilePath(rtf::StandardTemplatePath, startDir)).isFile())
        path = rtf::StandardTemplatePath;
    const QString file = templateFilePath(path, startDir);
    if (!file.isEmpty() && QFileInfo(file).isFile())
        return file;
    if (missing)
        *missing = QStringLiteral("Файл шаблона ") + path + QStringLiteral(" не существует");
    return QString();
}

QString newOutputPath(const QString &startDir, const QString &name)
{
    const QString home = startDir.isEmpty() ? QDir::currentPath() : startDir;
    return unusedOutputPath(QDir(home).filePath(OutputFolder), name);
}

std::optional<QString> paymentKindName(dataset::DataSet &kinds, const QString &vop)
{
    const QString code = vop.trimmed();
    // Comparing as numbers makes leading zeros irrelevant: "01" looks up 1.
    bool isNumber = false;
    const qint64 number = code.toLongLong(&isNumber);
    // A code that is no number names no kind of the book.
    if (!isNumber || !kinds.locateValue(u"VOP", double(number)))
        return std::nullopt;
    return kinds.asText(u"VOP_NAZV");
}

QStringList documentVariables(text::Money amount, const std::optional<QString> &kindName)
{
    QStringList out;
    if (kindName)
        out << QStringLiteral("Evop=") + *kindName;
    // Both from the amount as rounded to kopecks, so figures and words agree.
    const QString figures = EsumText(amount);
    const QString words = SsumText(amount);
    out << QStringLiteral("Esum=") + figures << QStringLiteral("Ssum=") + words;
    return out;
}

void refillPrintTable(
    dataset::TableCursor &print, const dataset::ListQuery &list, const QStringList &leaveEmpty)
{
    print.open();
    // Emptying before the append leaves the table with just the one record filled below.
    print.emptyTable();
    print.append();
    for (int i = 0; i < list.fieldCount(); ++i) {
        const QString f = list.fieldName(i);
        // A print table of an older layout prints the newer fields empty.
        if (print.fieldIndex(f) < 0 && list.optionalFields().contains(f))
            continue;
        if (!leaveEmpty.contains(f, Qt::CaseInsensitive))
            print.setValue(f, list.exactValue(f));
    }
}

rtf::FieldSource recordFields(const dataset::DataSet &record)
{
    // Holds a reference and reads at call time, so the record must outlive the returned source. An
    // unknown field gives no value, which differs from an empty text.
    return [&record](const QString &name) -> std::optional<QString> {
        if (record.fieldIndex(name) < 0)
            return std::nullopt;
        return record.asText(name);
    };
}

} // namespace zrn::printing
