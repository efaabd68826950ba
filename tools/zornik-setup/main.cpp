// zornik-setup FOLDER: lays out a working folder for Zornik. Folders, tables
// and the template that are there already are left as they are, so running
// it over an installation in use is safe; it says what it made. What an
// interrupted run left unfinished (a table cut inside its header, a
// payment-kinds table with only its first kinds, the start of the template)
// is made again; a damaged table that may hold data is named and left.
//
// zornik-setup --upgrade FOLDER: the same, then the tax fields and the date
// debited are added to
// the document and print tables that lack them (a copy of each kept as
// "<name>.bak"), and the document's number and the payers' and payees' names
// are widened where an older layout has them narrower; refused while Zornik
// works on the folder.

#include "platform/io/console.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/io/wholefile.h"
#include "platform/rtf/standardtemplate.h"
#include "store/tables.h"
#include "store/upgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace zrn;

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

bool makeFolder(const QDir &root, const QString &name)
{
    if (QFileInfo(root.filePath(name)).isDir())
        return true;
    if (!root.mkpath(name)) {
        err << "zornik-setup: не удалось создать папку " << root.filePath(name) << Qt::endl;
        return false;
    }
    out << "Создана папка " << root.filePath(name) << Qt::endl;
    return true;
}

// What the next run finds of a table that an interrupted run was making.
enum class Found { Sound, Unfinished, Damaged };

// A file shorter than the header that this installer writes for the table,
// and the beginning of that header (the date aside), is what a run killed
// while writing it left: it holds no record. Tables are now written whole,
// but an older run may have left one. Anything else is not ours to remove.
bool unfinishedHeader(const QString &path, const QString &name, const QList<dbf::FieldSpec> &fields)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray found = file.read(1 << 16);
    QTemporaryDir scratch;
    const QString model = scratch.filePath(name);
    try {
        dbf::Table::create(model, fields);
    } catch (const Error &) {
        return false;
    }
    QFile made(model);
    if (!made.open(QIODevice::ReadOnly))
        return false;
    const QByteArray expected = made.readAll();
    const int headerLength = uchar(expected[8]) | uchar(expected[9]) << 8;
    if (found.size() >= headerLength || file.size() >= headerLength)
        return false;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if ((i < 1 || i > 3) && found[i] != expected[i])
            return false;
    }
    return true;
}

// The rows that the installer writes, as the table's own records, so that a
// table it filled is told apart from one the clerk has changed.
QList<QByteArray> standardRecords(const dbf::Table &table, const QList<QVariantList> &rows)
{
    QList<QByteArray> out;
    for (const QVariantList &row : rows) {
        QByteArray record = table.blankRecord();
        for (int i = 0; i < row.size() && i < table.fields().size(); ++i)
            dbf::encode(table.field(i), record, row.at(i));
        out.append(record);
    }
    return out;
}

// Looks at a table that is there. A table with standard rows that holds
// only the first of them (a run killed while it filled the table) is
// unfinished; one that lacks some of them otherwise is the clerk's, and
// `missing` names what it lacks.
Found inspect(const QString &path, const QString &name, const QList<dbf::FieldSpec> &fields,
    const QList<QVariantList> &rows, QString &cause, QStringList &missing)
{
    if (unfinishedHeader(path, name, fields))
        return Found::Unfinished;
    dbf::Table table;
    bool exclusive = true;
    try {
        // Exclusive when no one else has it open: that also clears what a
        // killed rewrite left beside it.
        table.open(path, dbf::Table::Mode::Exclusive);
    } catch (const Error &) {
        exclusive = false;
        try {
            table.open(path, dbf::Table::Mode::Shared);
        } catch (const Error &e) {
            cause = e.text();
            return Found::Damaged;
        }
    }
    if (rows.isEmpty())
        return Found::Sound;
    const QList<QByteArray> expected = standardRecords(table, rows);
    QList<QByteArray> present;
    for (int i = 0; i < table.recordCount(); ++i)
        present.append(table.readRecord(i));
    const bool prefix = present.size() < expected.size()
        && std::equal(present.begin(), present.end(), expected.begin());
    if (prefix && exclusive)
        return Found::Unfinished;
    for (int k = 0; k < expected.size(); ++k) {
        const bool found = std::any_of(present.begin(), present.end(), [&](const QByteArray &r) {
            return r.mid(1) == expected.at(k).mid(1) && r.at(0) != '*';
        });
        if (!found)
            missing.append(rows.at(k).value(0).toString());
    }
    return Found::Sound;
}

// Makes a table that is missing, with its standard rows; finishes one that
// an interrupted run left unfinished; leaves every other one as it is.
// False when a table is damaged and may hold the clerk's data.
bool makeTable(const QString &folder, const QString &name, const QList<dbf::FieldSpec> &fields,
    const QList<QVariantList> &rows = {})
{
    const QString existing = dbf::Table::findFile(folder, name);
    if (QFileInfo::exists(existing) || QFileInfo(existing).isSymLink()) {
        QString cause;
        QStringList missing;
        switch (inspect(existing, name, fields, rows, cause, missing)) {
        case Found::Sound:
            out << "Таблица " << existing << " уже есть, оставлена как была" << Qt::endl;
            if (!missing.isEmpty())
                out << "  в ней нет стандартных строк " << missing.join(QStringLiteral(", "))
                    << ": добавьте их сами, если они нужны" << Qt::endl;
            return true;
        case Found::Damaged:
            err << "zornik-setup: " << cause << Qt::endl
                << "  В таблице " << existing
                << " могут быть данные, поэтому она оставлена как была:"
                << " восстановите её из копии или уберите, и установка сделает её заново."
                << Qt::endl;
            return false;
        case Found::Unfinished:
            // Nothing of the clerk's is in it: made again from the start.
            if (!QFile::remove(existing))
                throw Error(
                    QStringLiteral("Не удалось убрать недописанную таблицу %1").arg(existing));
            dbf::Table::create(existing, fields, rows);
            out << "Таблица " << existing
                << " осталась недописанной от прерванной установки: создана заново" << Qt::endl;
            return true;
        }
    }
    const QString path = QDir(folder).filePath(name);
    // Written whole, rows and all: an interrupted run leaves no half table.
    dbf::Table::create(path, fields, rows);
    out << "Создана таблица " << path << Qt::endl;
    return true;
}

QList<QVariantList> paymentKindRows()
{
    QList<QVariantList> rows;
    for (const store::PaymentKind &kind : store::standardPaymentKinds())
        rows.append({ double(kind.code), kind.name });
    return rows;
}

// The standard payment-order template, where the print looks for it. A
// template that is there is the user's, perhaps edited: it is never replaced,
// unless it is the beginning of the standard one that an interrupted run
// left (an empty file included).
bool makeTemplate(const QDir &root)
{
    const QString path = root.filePath(rtf::StandardTemplatePath);
    const QByteArray bytes = rtf::standardTemplate();
    if (bytes.isEmpty()) {
        err << "zornik-setup: не удалось записать шаблон " << path << ": в программе нет шаблона"
            << Qt::endl;
        return false;
    }
    // What a killed run of this installer left beside it.
    for (const QString &leftover : io::WholeFileWriter::leftovers(path))
        QFile::remove(leftover);
    const QFileInfo info(path);
    bool unfinished = false;
    if (info.exists() || info.isSymLink()) {
        QFile file(path);
        unfinished = !info.isSymLink() && info.isFile() && info.size() < bytes.size()
            && file.open(QIODevice::ReadOnly) && bytes.startsWith(file.readAll());
        if (!unfinished) {
            out << "Шаблон " << path << " уже есть, оставлен как был" << Qt::endl;
            return true;
        }
    }
    io::WholeFileOptions options;
    options.commit = unfinished ? io::WholeFileWriter::Commit::Replace
                                : io::WholeFileWriter::Commit::CreateNew;
    QString cause;
    if (!io::writeWholeFile(path, bytes, options, &cause)) {
        err << "zornik-setup: не удалось записать шаблон " << path << ": " << cause << Qt::endl;
        return false;
    }
    if (unfinished)
        out << "Шаблон " << path << " остался недописанным от прерванной установки: записан заново"
            << Qt::endl;
    else
        out << "Создан шаблон " << path << Qt::endl;
    return true;
}

int upgradeTables(const QDir &root)
{
    try {
        for (const store::UpgradedTable &t : store::upgradeTables(root.filePath(store::DbfFolder))) {
            if (t.added.isEmpty() && t.widened.isEmpty())
                out << "Таблица " << t.path << " уже с новыми полями, оставлена как была" << Qt::endl;
            if (!t.added.isEmpty())
                out << "В таблицу " << t.path << " добавлены поля " << t.added.join(QStringLiteral(", "))
                    << "; прежняя таблица сохранена как " << t.backup << Qt::endl;
            if (!t.widened.isEmpty()) {
                out << "В таблице " << t.path << " расширены поля " << t.widened.join(QStringLiteral(", "));
                if (t.added.isEmpty())
                    out << "; прежняя таблица сохранена как " << t.backup;
                out << Qt::endl;
            }
        }
    } catch (const Error &e) {
        err << "zornik-setup: " << e.text() << Qt::endl
            << "zornik-setup: если Зорник работает с этой папкой, закройте его и повторите"
            << Qt::endl;
        return 1;
    }
    // A template that is there was kept: it may be an older one.
    QFile current(root.filePath(rtf::StandardTemplatePath));
    if (current.open(QIODevice::ReadOnly) && !current.readAll().contains("[[KPPA]]"))
        out << "Шаблон " << current.fileName()
            << " не печатает новые поля; чтобы взять стандартный, переименуйте его и запустите zornik-setup "
            << root.path() << " ещё раз" << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    useUtf8Console();
    QStringList args = app.arguments();
    const bool upgrade = args.size() == 3 && args[1] == QLatin1String("--upgrade");
    if (upgrade)
        args.removeAt(1);
    if (args.size() != 2 || args[1].startsWith('-')) {
        err << "Использование: zornik-setup ПАПКА" << Qt::endl
            << "Создаёт рабочую папку Зорника: dbf/, bank/, import/, template/, rtf/ пустые таблицы и стандартный шаблон печати."
            << Qt::endl
            << "       zornik-setup --upgrade ПАПКА" << Qt::endl
            << "Добавляет в таблицы документов (ZRN.DBF, zrn_tmp.DBF) поля КПП, налоговые поля 101–109 и код УИН, расширяет номер документа до 6 знаков и наименования плательщика и получателя (также в zr_pl.DBF, zr_pol.DBF) до 160; прежние таблицы остаются рядом с расширением .bak. Зорник при этом должен быть закрыт."
            << Qt::endl;
        return 2;
    }

    const QDir root(QDir::cleanPath(QDir::current().absoluteFilePath(args[1])));
    if (!QFileInfo(root.path()).isDir()) {
        if (!QDir().mkpath(root.path())) {
            err << "zornik-setup: не удалось создать папку " << root.path() << Qt::endl;
            return 1;
        }
        out << "Создана папка " << root.path() << Qt::endl;
    }

    for (const QString &folder : {store::DbfFolder, store::BankFolder, store::ImportFolder,
                                  store::TemplateFolder, store::RtfFolder}) {
        if (!makeFolder(root, folder))
            return 1;
    }

    if (!makeTemplate(root))
        return 1;

    bool sound = true;
    try {
        const QString dbfDir = root.filePath(store::DbfFolder);
        sound &= makeTable(dbfDir, store::DocumentFile, store::documentFields());
        sound &= makeTable(dbfDir, store::PrintFile, store::printFields());
        sound &= makeTable(dbfDir, store::PayersFile, store::clientBookFields());
        sound &= makeTable(dbfDir, store::PayeesFile, store::clientBookFields());
        sound &= makeTable(dbfDir, store::PurposesFile, store::purposeFields());
        sound &= makeTable(
            dbfDir, store::PaymentKindsFile, store::paymentKindFields(), paymentKindRows());
        sound &= makeTable(root.filePath(store::BankFolder), store::BankFile, store::bankFields());
    } catch (const Error &e) {
        err << "zornik-setup: " << e.text() << Qt::endl;
        return 1;
    }
    if (!sound)
        return 1;
    if (upgrade)
        return upgradeTables(root);
    return 0;
}
