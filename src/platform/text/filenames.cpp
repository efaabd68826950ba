/*
 * Tests one UTF-16 unit against a fixed list of refused characters, then against its Unicode
 * category, so either half of a surrogate pair is refused too.
 */
#include "platform/text/filenames.h"

#include <QString>

namespace zrn::text {

bool unsafeInFileName(QChar c)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    if (refused.contains(c))
        return true;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace zrn::text
