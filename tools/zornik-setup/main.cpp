// zornik-setup FOLDER: lays out a working folder for Zornik. Folders, tables
// and the template that are there already are left as they are, so running
// it over an installation in use is safe; it says what it made.
//
// zornik-setup --upgrade FOLDER: the same, then the tax fields are added to
// the document and print tables that lack them (a copy of each kept as
// "<name>.bak"); refused while Zornik works on the folder.

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/rtf/standardtemplate.h"
#include "store/tables.h"
#include "store/upgrade.h"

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

int upgradeTables(const QDir &root)
{
    try {
        for (const store::UpgradedTable &t : store::addTaxFields(root.filePath(store::DbfFolder))) {
            if (t.added.isEmpty()) {
                out << "Таблица " << t.path << " уже с новыми полями, оставлена как была" << Qt::endl;
            } else {
                out << "В таблицу " << t.path << " добавлены поля " << t.added.join(QStringLiteral(", "))
                    << "; прежняя таблица сохранена как " << t.backup << Qt::endl;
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
    QStringList args = app.arguments();
    const bool upgrade = args.size() == 3 && args[1] == QLatin1String("--upgrade");
    if (upgrade)
        args.removeAt(1);
    if (args.size() != 2 || args[1].startsWith('-')) {
        err << "Использование: zornik-setup ПАПКА" << Qt::endl
            << "Создаёт рабочую папку Зорника: dbf/, bank/, import/, template/, rtf/ пустые таблицы и стандартный шаблон печати."
            << Qt::endl
            << "       zornik-setup --upgrade ПАПКА" << Qt::endl
            << "Добавляет в таблицы документов (ZRN.DBF, zrn_tmp.DBF) поля КПП, налоговые поля 101–109 и код УИН; прежние таблицы остаются рядом с расширением .bak. Зорник при этом должен быть закрыт."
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
    if (upgrade)
        return upgradeTables(root);
    return 0;
}
