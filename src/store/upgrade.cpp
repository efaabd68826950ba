/*
 * Brings four tables up to the layouts of tables.cpp in three passes over one list of Work. The
 * first pass finds the files and the second opens them exclusively. The third compares each table
 * with its target layout, reads the bytes of those that need a change and checks their ".bak".
 * Only then does the last loop write copies and tables, so a refusal in the earlier passes leaves
 * the folder as it was.
 */
#include "store/upgrade.h"

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "store/tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace zrn::store {

namespace {

QByteArray readWhole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(
            QStringLiteral("Не удалось прочитать таблицу %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    // readAll() reports no failure itself and returns what it got, so the error state tells a
    // broken read from a short or empty file.
    if (f.error() != QFile::NoError)
        throw DbError(
            QStringLiteral("Не удалось прочитать таблицу %1: %2").arg(path, f.errorString()));
    return bytes;
}

// The copy is whole or not there, and lands where its name says, never
// through a link planted there.
void writeBackup(const QString &path, const QString &backup, const QByteArray &bytes)
{
    QString error;
    if (!io::writeWholeFile(backup, bytes, {}, &error))
        throw DbError(QStringLiteral("Не удалось сохранить копию таблицы %1 в %2: %3")
                          .arg(path, backup, error));
    QFile::setPermissions(backup, QFileInfo(path).permissions());
}

// Takes the specs from the layout itself, so a width changed in tables.cpp is followed here. The
// result keeps the layout's order, and a name the layout lacks yields nothing.
QList<dbf::FieldSpec> widthsOf(const QList<dbf::FieldSpec> &layout, const QStringList &names)
{
    QList<dbf::FieldSpec> out;
    for (const dbf::FieldSpec &f : layout)
        if (names.contains(f.name, Qt::CaseInsensitive))
            out << f;
    return out;
}

} // namespace

QList<dbf::FieldSpec> widenedFields(const QString &tableFile)
{
    if (tableFile.compare(DocumentFile, Qt::CaseInsensitive) == 0)
        return widthsOf(documentFields(), {"NDOC", "NAME_CA", "NAME_CB"});
    if (tableFile.compare(PrintFile, Qt::CaseInsensitive) == 0)
        return widthsOf(printFields(), {"NDOC", "NAME_CA", "NAME_CB"});
    if (tableFile.compare(PayersFile, Qt::CaseInsensitive) == 0
        || tableFile.compare(PayeesFile, Qt::CaseInsensitive) == 0)
        return widthsOf(clientBookFields(), {"NAZV"});
    return {};
}

QList<UpgradedTable> upgradeTables(const QString &dbfFolder)
{
    struct Work
    {
        // Held by pointer, so the table stays at one address while its Work moves into the vector.
        std::unique_ptr<dbf::Table> table = std::make_unique<dbf::Table>();
        UpgradedTable result;
        QList<dbf::FieldSpec> missing;
        QList<dbf::FieldSpec> narrow;
        bool taxes = false;
        QByteArray bytes;
    };
    std::vector<Work> work;
    for (const QString &name : { DocumentFile, PrintFile, PayersFile, PayeesFile }) {
        Work w;
        w.taxes = name == DocumentFile || name == PrintFile;
        w.narrow = widenedFields(name);
        w.result.path = dbf::Table::findFile(dbfFolder, name);
        if (!QFileInfo::exists(w.result.path))
            throw DbError(
                QStringLiteral("Нет таблицы %1").arg(QDir::toNativeSeparators(w.result.path)));
        work.push_back(std::move(w));
    }
    // Every table is held before any is touched: while the program runs on
    // the folder the first open already fails.
    for (Work &w : work)
        w.table->open(w.result.path, dbf::Table::Mode::Exclusive);

    for (Work &w : work) {
        for (const dbf::FieldSpec &f : taxFields() + paidFields()) {
            if (w.taxes && w.table->fieldIndex(f.name) < 0)
                w.missing.append(f);
        }
        QList<dbf::FieldSpec> narrow;
        for (const dbf::FieldSpec &f : std::as_const(w.narrow)) {
            const int i = w.table->fieldIndex(f.name);
            // An absent field, one of another type or one wide enough already is left alone.
            // NAME_CA of 80 is below 160 and stays in the list; NDOC of 6 drops out.
            if (i >= 0 && w.table->field(i).type == 'C' && w.table->field(i).width < f.width)
                narrow << f;
        }
        w.narrow = narrow;
        // Such a table keeps empty bytes and an empty backup path, yet is still closed and
        // reported below.
        if (w.missing.isEmpty() && w.narrow.isEmpty())
            continue;
        w.bytes = readWhole(w.result.path);
        const QString backup = w.result.path + QStringLiteral(".bak");
        // A copy left by an interrupted run holds the same bytes; any other
        // may be the only copy of something: it is not overwritten.
        if (QFileInfo::exists(backup) && readWhole(backup) != w.bytes)
            throw DbError(QStringLiteral("Копия %1 уже есть и отличается от таблицы: перенесите её "
                                         "в другое место и повторите")
                              .arg(QDir::toNativeSeparators(backup)));
        w.result.backup = backup;
    }

    QList<UpgradedTable> out;
    for (Work &w : work) {
        // The same test as in the checking loop, so the bytes and the backup path are set whenever
        // this branch runs.
        if (!w.missing.isEmpty() || !w.narrow.isEmpty()) {
            // The copy comes first: if it fails, the exception leaves this table unchanged.
            writeBackup(w.result.path, w.result.backup, w.bytes);
            if (!w.narrow.isEmpty())
                w.result.widened = w.table->widenTextFields(w.narrow);
            if (!w.missing.isEmpty())
                w.table->addFields(w.missing);
            for (const dbf::FieldSpec &f : std::as_const(w.missing))
                w.result.added << f.name;
        }
        // Closed as soon as it is done; the tables after it stay held until their turn.
        w.table->close();
        out.append(w.result);
    }
    return out;
}

} // namespace zrn::store
