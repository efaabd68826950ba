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

// A text that cannot be read as a number or a date.
class ConvertError : public Error
{
public:
    using Error::Error;
};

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
