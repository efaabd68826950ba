#pragma once

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace zrn::test {

// Permissions do not bind root, and the tests often run as root. There the
// permission tests take the identity of "nobody" (real and effective ids)
// for their duration; the saved ids stay root, so they are taken back.
class AsUnprivileged
{
public:
    AsUnprivileged()
    {
#ifndef Q_OS_WIN
        if (::geteuid() != 0) {
            m_ok = true;
            return;
        }
        m_dropped = true;
        m_ok = ::setresgid(65534, 65534, 0) == 0 && ::setresuid(65534, 65534, 0) == 0;
#else
        m_ok = true;
#endif
    }
    ~AsUnprivileged()
    {
#ifndef Q_OS_WIN
        if (m_dropped) {
            [[maybe_unused]] int r = ::setresuid(0, 0, 0);
            r = ::setresgid(0, 0, 0);
        }
#endif
    }
    AsUnprivileged(const AsUnprivileged &) = delete;
    AsUnprivileged &operator=(const AsUnprivileged &) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
    bool m_dropped = false;
};

} // namespace zrn::test
