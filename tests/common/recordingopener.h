#pragma once

#include "platform/rtf/rtfengine.h"

#include <QStringList>

namespace zrn::test {

// The print hands its output to the desktop; in a test it is only noted.
class RecordingOpener : public rtf::Opener
{
public:
    explicit RecordingOpener(QStringList *opened)
        : m_opened(opened)
    {
    }
    void open(const QString &filePath) override { m_opened->append(filePath); }

private:
    QStringList *m_opened;
};

} // namespace zrn::test
