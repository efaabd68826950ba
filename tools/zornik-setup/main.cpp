// zornik-setup FOLDER: lays out a working folder for Zornik. Folders, tables
// and the template that are there already are left as they are, so running
// it over an installation in use is safe; it says what it made.

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/rtf/standardtemplate.h"
#include "store/tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <functional>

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

using Fill = std::function<void(dbf::Table &)>;

void makeTable(const QString &folder, const QString &name, const QList<dbf::FieldSpec> &fields,
               const Fill &fill = {})
{
    const QString existing = dbf::Table::findFile(folder, name);
    if (QFileInfo::exists(existing)) {
        out << "Таблица " << existing << " уже есть, оставлена как была" << Qt::endl;
        return;
    }
    const QString path = QDir(folder).filePath(name);
    dbf::Table::create(path, fields);
    if (fill) {
        // A table left half filled would be taken for a finished one next time.
        try {
            dbf::Table table;
            table.open(path, dbf::Table::Mode::Exclusive);
            fill(table);
        } catch (...) {
            QFile::remove(path);
            throw;
        }
    }
    out << "Создана таблица " << path << Qt::endl;
}

void fillPaymentKinds(dbf::Table &table)
{
    const dbf::Field &code = table.field(table.fieldIndex(u"VOP"));
    const dbf::Field &name = table.field(table.fieldIndex(u"VOP_NAZV"));
    for (const store::PaymentKind &kind : store::standardPaymentKinds()) {
        QByteArray record = table.blankRecord();
        dbf::encode(code, record, double(kind.code));
        dbf::encode(name, record, kind.name);
        table.append(record);
    }
}

// The standard payment-order template, where the print looks for it. A
// template that is there is the user's, perhaps edited: it is never replaced.
bool makeTemplate(const QDir &root)
{
    const QString path = root.filePath(rtf::StandardTemplatePath);
    if (QFileInfo::exists(path)) {
        out << "Шаблон " << path << " уже есть, оставлен как был" << Qt::endl;
        return true;
    }
    const QByteArray bytes = rtf::standardTemplate();
    QSaveFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        err << "zornik-setup: не удалось записать шаблон " << path << ": "
            << (bytes.isEmpty() ? QStringLiteral("в программе нет шаблона") : file.errorString())
            << Qt::endl;
        return false;
    }
    out << "Создан шаблон " << path << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 || args[1].startsWith('-')) {
        err << "Использование: zornik-setup ПАПКА" << Qt::endl
            << "Создаёт рабочую папку Зорника: dbf/, bank/, import/, template/, rtf/ пустые таблицы и стандартный шаблон печати."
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

    try {
        const QString dbfDir = root.filePath(store::DbfFolder);
        makeTable(dbfDir, store::DocumentFile, store::documentFields());
        makeTable(dbfDir, store::PrintFile, store::printFields());
        makeTable(dbfDir, store::PayersFile, store::clientBookFields());
        makeTable(dbfDir, store::PayeesFile, store::clientBookFields());
        makeTable(dbfDir, store::PurposesFile, store::purposeFields());
        makeTable(dbfDir, store::PaymentKindsFile, store::paymentKindFields(), fillPaymentKinds);
        makeTable(root.filePath(store::BankFolder), store::BankFile, store::bankFields());
    } catch (const Error &e) {
        err << "zornik-setup: " << e.text() << Qt::endl;
        return 1;
    }
    return 0;
}
