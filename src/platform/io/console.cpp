/*
 * Prepares stdout and stderr for untranslated UTF-8 bytes on Windows; stdin keeps its mode.
 */
#include "platform/io/console.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace zrn {

// Call before the first output, since bytes already written stay as they were.
void useUtf8Console()
{
#ifdef Q_OS_WIN
    ::SetConsoleOutputCP(CP_UTF8);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
}

} // namespace zrn
