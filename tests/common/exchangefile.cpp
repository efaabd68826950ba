/*
 * Has a Python script parse the bytes of an exchange file and hands its findings back as JSON;
 * pairs() then flattens one list of that result into texts that are easy to compare.
 */
#include "exchangefile.h"

#include "processes.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace zrn::test {

QJsonObject parseInPython(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("to_bank.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    // With newline='' Python leaves line ends alone, so a lone line feed survives the split and
    // sets bare_lf. Only the first "=" splits: "a=b=c" gives "a" and "b=c".
    const Run r = python(QStringLiteral(R"(
import sys, json
lines = open(sys.argv[1], encoding='cp1251', newline='').read().split('\r\n')
out = {'first': lines[0], 'header': [], 'sections': [], 'last': None, 'bare_lf': '\n' in ''.join(lines)}
current = None
for line in lines[1:]:
    if line == '':
        continue
    if line == 'КонецДокумента':
        out['sections'].append(current); current = None
    elif line == 'КонецФайла':
        out['last'] = line
    else:
        k, v = line.split('=', 1)
        if k == 'СекцияДокумент':
            current = [[k, v]]
        elif current is not None:
            current.append([k, v])
        else:
            out['header'].append([k, v])
print(json.dumps(out, ensure_ascii=False))
)"),
        { path });
    // If the script fails, as on a line without "=", nothing is printed and the object is empty.
    return QJsonDocument::fromJson(r.out).object();
}

QStringList pairs(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &p : array)
        out << p.toArray()[0].toString() + u'=' + p.toArray()[1].toString();
    return out;
}

} // namespace zrn::test
