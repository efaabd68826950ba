#include "platform/rtf/standardtemplate.h"

#include <QFile>

// The resource sits in a static library: nothing would pull its object file in
// unless something names its initializer.
static void initTemplates()
{
    Q_INIT_RESOURCE(templates);
}

namespace zrn::rtf {

QByteArray standardTemplate()
{
    initTemplates();
    QFile file(QStringLiteral(":/templates/zrn_zr1.rtf"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace zrn::rtf
