#pragma once

#include <QString>

#include <exception>

namespace zrn {

// Every platform layer reports a failure by throwing an Error that carries the
// very text the user is shown; the window's one guard puts it in the standard
// error box. Subclasses only tell the kinds apart for callers that care.
class Error : public std::exception
{
public:
    explicit Error(QString text);

    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A text that cannot be read as a number or a date. The conversions also
// keep what they were asked to read and as what, so that a window can tell
// the clerk in Russian which of its boxes holds it.
class ConvertError : public Error
{
public:
    enum class Kind { Other, Integer, Float, Date };
    using Error::Error;
    ConvertError(QString text, Kind kind, QString value);

    Kind kind() const noexcept { return m_kind; }
    const QString &value() const noexcept { return m_value; }

private:
    Kind m_kind = Kind::Other;
    QString m_value;
};

// The error as the clerk is told it about a box or a field: its Russian name
// first, then what is wrong, in Russian for a value that is no number or
// date ("Сумма: «12,3,4» не является числом").
QString inField(const QString &fieldName, const Error &error);

// The table engine: a missing, damaged, locked or read-only table, a value
// that does not fit its field.
class DbError : public Error
{
public:
    using Error::Error;
};

// File input and output outside the table engine (import files, INI files).
class IoError : public Error
{
public:
    using Error::Error;
};

} // namespace zrn
