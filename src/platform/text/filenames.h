#pragma once

#include <QChar>

namespace zrn::text {

// A character that cannot stand in a bare file name on every file system the
// program meets: the path separators, the characters Windows refuses
// (: * ? " < > |), control and format characters, line and paragraph
// separators, surrogates, private-use and unassigned code points.
bool unsafeInFileName(QChar c);

} // namespace zrn::text
