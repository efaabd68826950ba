#pragma once

#include <QString>
#include <QStringList>

namespace zrn::test {

// The tests read what we write with tools of the build machine (python3 with
// python3-dbf, unrtf, pdfinfo …). Cross-built for Windows they run under Wine,
// which starts those Linux programs too: by their Unix path through Wine's
// drive for "/", and with Unix paths of the files they are handed.
bool underWine();

// Where the test starts the host's program: the path itself on Linux, its
// Windows name under Wine, empty on a Windows with no such thing.
QString hostProgram(const QString &unixPath);

// A path of ours as the host's programs name it ("C:/users/…" becomes the
// Unix path under Wine); unchanged elsewhere.
QString hostPath(const QString &path);

// The program and arguments to start: a host tool (a Unix path, or a bare
// name found in /usr/bin) under Wine gets its Windows name and Unix paths
// for every argument that names a file by drive letter. Anything else stays.
void mapHostCommand(QString &program, QStringList &args);

} // namespace zrn::test
