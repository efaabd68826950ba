/*
 * Builds the platform errors and words them for a named field, replacing a conversion error's own
 * text with a Russian phrase chosen by its kind.
 */
#include "platform/error.h"

namespace zrn {

// m_text must stay declared before m_utf8, which is encoded from it once text has been moved away.
Error::Error(QString text)
    : m_text(std::move(text))
    , m_utf8(m_text.toUtf8())
{
}

ConvertError::ConvertError(QString text, Kind kind, QString value)
    : Error(std::move(text))
    , m_kind(kind)
    , m_value(std::move(value))
{
}

QString inField(const QString &fieldName, const Error &error)
{
    QString what = error.text();
    if (const auto *c = dynamic_cast<const ConvertError *>(&error)) {
        const QString quoted = QStringLiteral("«") + c->value() + QStringLiteral("» ");
        switch (c->kind()) {
        case ConvertError::Kind::Integer:
            what = quoted + QStringLiteral("не является целым числом");
            break;
        case ConvertError::Kind::Float:
            what = quoted + QStringLiteral("не является числом");
            break;
        case ConvertError::Kind::Date:
            what = quoted + QStringLiteral("не является датой");
            break;
        // A ConvertError built from text alone has this kind and no value, so its own text stays.
        case ConvertError::Kind::Other:
            break;
        }
    }
    return fieldName.isEmpty() ? what : fieldName + QStringLiteral(": ") + what;
}

} // namespace zrn
