#pragma once

#include <QString>

#include <cerrno>
#include <cstring>

namespace zrn::test {

// The system's own reason for an errno, as the program quotes it: in the
// language of the locale the test runs under ("Файл существует" under ru_RU).
inline QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace zrn::test
