#pragma once

#include <QString>

namespace zrn::test {

// unrtf (Debian package unrtf), the independent RTF reader the tests read
// merged documents back with.
bool unrtfAvailable();

// The text of an RTF file as unrtf reads it: one line per paragraph, without
// unrtf's header and without the line ends after the last paragraph; every
// character as written, Cyrillic included. "unrtf failed: " and unrtf's
// message when it cannot read the file.
QString unrtfText(const QString &rtfPath);

} // namespace zrn::test
