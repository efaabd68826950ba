#include "ftp/transfer.h"

#include "platform/text/filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace zrn::ftp {

namespace {

bool isWindowsDeviceName(const QString &name)
{
    // Windows opens the device for these names whatever extension follows.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices
        = { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
              QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
    if (devices.contains(stem))
        return true;
    return stem.size() == 4
        && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

} // namespace

QString remotePath(const QString &folder, const QString &name)
{
    // No folder is the folder the server logged in to, not its root.
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString bareLocalName(const QString &name)
{
    const qsizetype cut
        = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    QString bare = name.mid(cut + 1);
    // "c:x" names a file in the current folder of drive C.
    if (bare.size() >= 2 && bare.at(1) == QLatin1Char(':') && bare.at(0).isLetter())
        bare.remove(0, 2);
    for (QChar &c : bare) {
        if (text::unsafeInFileName(c))
            c = QLatin1Char('_');
    }
    // Windows drops trailing dots and blanks, so "x." would be "x" there.
    while (!bare.isEmpty() && (bare.endsWith(QLatin1Char('.')) || bare.endsWith(QLatin1Char(' '))))
        bare.chop(1);
    if (bare.isEmpty())
        return QString();
    if (isWindowsDeviceName(bare))
        bare.prepend(QLatin1Char('_'));
    return bare;
}

QString localPath(const QString &folder, const QString &bareName)
{
    QString dir = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (dir.isEmpty())
        dir = QStringLiteral(".");
    return QDir(dir).filePath(bareName);
}

QString progressText(qint64 received, qint64 total)
{
    return QString::number(received) + QStringLiteral(" bytes out of ") + QString::number(total)
        + QStringLiteral(" received");
}

QString downloadFolder(const QString &stored, const QString &workFolder)
{
    const QString own = QDir(workFolder).filePath(QStringLiteral("download"));
    const QString folder = QString(stored).trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.isEmpty())
        return QDir::cleanPath(own);
#ifndef Q_OS_WIN
    // "c:/temp" would be a folder "c:" inside the current one.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(folder).hasMatch())
        return QDir::cleanPath(own);
#endif
    return QDir::cleanPath(QDir(workFolder).absoluteFilePath(folder));
}

bool isOwnDownloadFolder(const QString &folder, const QString &workFolder)
{
    return QDir::cleanPath(folder)
        == QDir::cleanPath(QDir(workFolder).filePath(QStringLiteral("download")));
}

QStringList removeLeftoverDownloads(const QString &folder, const QDateTime &before)
{
    // The name a download writes into before it is whole: the target's name,
    // a dot, up to 13 letters and digits, ".tmp".
    static const QRegularExpression pattern(QStringLiteral("^.+\\.[0-9a-z]{1,13}\\.tmp$"));
    QStringList removed;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return removed;
    const QFileInfoList files
        = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &f : files) {
        if (!pattern.match(f.fileName()).hasMatch() || f.lastModified() >= before)
            continue;
        if (QFile::remove(f.absoluteFilePath()))
            removed << f.fileName();
    }
    return removed;
}

BarState barState(qint64 received, qint64 total)
{
    if (total <= 0)
        return { 1, 0 };
    received = qBound<qint64>(0, received, total);
    while (total > std::numeric_limits<int>::max()) {
        total >>= 1;
        received >>= 1;
    }
    return { int(total), int(received) };
}

} // namespace zrn::ftp
