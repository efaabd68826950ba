#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace zrn::test {

// A bank-client exchange file as a reader that knows only "key=value" lines
// in windows-1251 sees it (a small parser in Debian's Python, not ours):
// {"first": the first line, "header": [[key, value] …], "sections": [[[key,
// value] …] …], "last": "КонецФайла" or null, "bare_lf": a line feed without
// its carriage return}.
QJsonObject parseInPython(const QByteArray &bytes);

// [[key, value] …] as "key=value" texts.
QStringList pairs(const QJsonArray &array);

} // namespace zrn::test
