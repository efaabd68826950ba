/*
 * Sets the Windows console's output code page, ignoring failure; input keeps its own.
 */
#include "platform/console.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zrn {

void useUtf8Console()
{
#ifdef Q_OS_WIN
    ::SetConsoleOutputCP(CP_UTF8);
#endif
}

} // namespace zrn
