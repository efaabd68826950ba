// zornik-dbf: looks into a table file for whoever supports an installation.
//   zornik-dbf info FILE   header facts and fields
//   zornik-dbf dump FILE   the records as CSV in UTF-8

#include "platform/io/console.h"
#include "platform/dbf/table.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace zrn;

namespace {

// Turns a table's header or its records into text on stdout. main checks the arguments, opens the
// table and passes it to info or dump, which write to the one stream main owns. dump cuts the
// block from readAll into records of recordLength bytes, and each field goes through cellText for
// its text, then csvCell for quoting. An Error thrown along the way ends up in main, which reports
// it on stderr and returns 1.
QString languageDriverName(quint8 id)
{
    switch (id) {
    case 0x00: return QStringLiteral("не указан");
    case 0x01: case 0x02: return QStringLiteral("DOS (437/850)");
    case 0x03: case 0x57: return QStringLiteral("Windows ANSI (1252)");
    case 0x26: case 0x65: return QStringLiteral("DOS кириллица (866)");
    case 0x64: return QStringLiteral("Восточная Европа (852)");
    case 0xC9: return QStringLiteral("Windows кириллица (1251)");
    default: return QStringLiteral("другой");
    }
}

QString csvCell(const QString &s)
{
    if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r'))
        return s;
    QString q = s;
    // Inner quotes are doubled before the outer pair is added, since the reverse order would
    // double the outer ones too: a"b becomes "a""b".
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

QString cellText(const dbf::Field &f, QByteArrayView record)
{
    // An amount by its digits: a double would print a 17-digit one as
    // 1.23456789012346e+14.
    text::Money m;
    if ((f.type == 'N' || f.type == 'F') && f.decimals <= 2 && dbf::decodeMoney(f, record, m))
        return m.toShortest();
    const QVariant v = dbf::decode(f, record);
    // Null gives an empty cell; without this check the conversions below would print 0 for a
    // number and F for a logical value.
    if (v.isNull())
        return {};
    switch (f.type) {
    case 'N':
    // Reached by numbers with more than two decimals or those decodeMoney rejects. Fifteen
    // significant digits hide binary noise, so 0.30000000000000004 prints as 0.3.
    case 'F': return QString::number(v.toDouble(), 'g', 15);
    case 'D': return v.toDate().toString(Qt::ISODate);
    case 'L': return v.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    default: return v.toString();
    }
}

void info(const dbf::Table &t, QTextStream &out)
{
    out << "Файл: " << t.path() << '\n'
        << "Версия: 0x" << QString::number(t.version(), 16).rightJustified(2, '0').toUpper() << '\n'
        << "Изменён: " << t.lastUpdate().toString(Qt::ISODate) << '\n'
        << "Записей: " << t.recordCount() << '\n'
        << "Длина заголовка: " << t.headerLength() << '\n'
        << "Длина записи: " << t.recordLength() << '\n'
        << "Драйвер языка: 0x" << QString::number(t.languageDriver(), 16).rightJustified(2, '0').toUpper()
        << ' ' << languageDriverName(t.languageDriver()) << '\n'
        << "Поля: " << t.fields().size() << '\n';
    out << "имя,тип,ширина,дробная часть\n";
    for (const dbf::Field &f : t.fields())
        out << csvCell(f.name) << ',' << f.type << ',' << f.width << ',' << f.decimals << '\n';
}

void dump(dbf::Table &t, QTextStream &out)
{
    QStringList head{QStringLiteral("_deleted")};
    for (const dbf::Field &f : t.fields())
        head << csvCell(f.name);
    out << head.join(',') << '\n';

    const QByteArray all = t.readAll();
    const int length = t.recordLength();
    // Integer division drops an incomplete tail: 250 bytes at length 100 give 2 records.
    const int count = int(all.size() / length);
    for (int i = 0; i < count; ++i) {
        // The view points into all without copying, so all must outlive the loop. Widening i first
        // keeps the offset from overflowing int in large tables.
        const QByteArrayView record(all.constData() + qsizetype(i) * length, length);
        // Deleted records are printed too, marked with * in the first column, which matches
        // _deleted in the heading.
        QStringList row{record[0] == '*' ? QStringLiteral("*") : QString()};
        for (const dbf::Field &f : t.fields())
            row << csvCell(cellText(f, record));
        out << row.join(',') << '\n';
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    useUtf8Console();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != "info" && args[1] != "dump")) {
        err << "Использование: zornik-dbf info ФАЙЛ | zornik-dbf dump ФАЙЛ" << Qt::endl;
        return 2;
    }
    try {
        dbf::Table table;
        table.open(args[2]);
        if (args[1] == "info")
            info(table, out);
        else
            dump(table, out);
    } catch (const Error &e) {
        // Pushes out the rows still buffered, so they come before the error message.
        out.flush();
        err << "zornik-dbf: " << e.text() << Qt::endl;
        return 1;
    }
    return 0;
}
