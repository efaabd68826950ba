#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the FTP windows work out without a window: the paths of a transfer,
// the local name a remote one may become, and how a byte count shows on a bar.
namespace zrn::ftp {

// The remote path of a file: the folder, "/" and the name; the name alone
// when there is no folder.
QString remotePath(const QString &folder, const QString &name);

// The bare file name that a name taken from a server's listing may have in
// the local folder: only what follows the last "\" or "/", without a drive
// prefix, control characters and the characters Windows refuses made "_",
// trailing dots and blanks dropped, a device name (CON, NUL, COM1 …) given a
// leading "_". Empty when nothing usable is left ("", ".", "..").
QString bareLocalName(const QString &name);

// The local path: the folder ("\" and "/" alike) and a bare name.
QString localPath(const QString &folder, const QString &bareName);

// "R bytes out of T received".
QString progressText(qint64 received, qint64 total);

// A bar's range and position for R bytes out of T: the counts are scaled down
// together until they fit the bar's int range; a total of 0 (a size the
// client does not know) gives an empty bar, never the busy indicator; a count
// beyond the total shows a full bar.
struct BarState
{
    int maximum = 1;
    int value = 0;
};
BarState barState(qint64 received, qint64 total);

// The folder downloads go to. On a system without drive letters a folder
// that names a drive ("c:\\temp", the default profile's), or none, is the
// working folder's own "download" folder; a relative folder is taken from
// the working folder.
QString downloadFolder(const QString &stored, const QString &workFolder);
// Whether the folder is the working folder's own download folder, which the
// window makes when it is missing.
bool isOwnDownloadFolder(const QString &folder, const QString &workFolder);

// Removes from the folder the temporary files ("NAME.xxxx.tmp") that a
// download killed before its end left there, those last written before
// `before` (the start of the running program, whose own downloads are
// newer). Returns the names removed.
QStringList removeLeftoverDownloads(const QString &folder, const QDateTime &before);

} // namespace zrn::ftp
