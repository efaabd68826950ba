#include "store/zrn_dm.h"

#include "platform/error.h"
#include "store/tables.h"

#include <QDir>
#include <QFileInfo>

namespace zrn::store {

namespace {

void connectFolder(const QString &alias, const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        throw DbError(QStringLiteral("База данных \"%1\": не найдена папка %2")
                          .arg(alias, QDir::toNativeSeparators(QDir::current().absoluteFilePath(folder))));
}

} // namespace

TDM1::TDM1(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("DM1"));
    auto cursor = [this](const char *name, const QString &path) {
        auto *c = new dataset::TableCursor(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setPath(path);
        return c;
    };
    TAll = new dataset::ListQuery(this);
    TAll->setObjectName(QStringLiteral("TAll"));
    TAll->setTable(dbfPath(DocumentFile));
    TAll->setFields(documentListFields());
    TAll->setOptionalFields(documentTaxFields() + QStringList{PaidDateField});
    TAll->setKeyField(QStringLiteral("n_rec"));
    TAll->setSummedField(QStringLiteral("sumd"));
    TAll->setMacroValue(u"order", QStringLiteral("ndoc"));
    // New, Copy, a title click and the import re-sort the list: none of them
    // may drop what the clerk typed and has not saved.
    TAll->setKeepsPendingOnReSort(true);

    TAll_ = cursor("TAll_", dbfPath(DocumentFile));
    tTmp = cursor("tTmp", dbfPath(PrintFile));
    TPrint = cursor("TPrint", dbfPath(PrintFile));
    Tspr_base = cursor("Tspr_base", bankPath(BankFile));
    TVop = cursor("TVop", dbfPath(PaymentKindsFile));
    Tpl = cursor("Tpl", dbfPath(PayersFile));
    tpol = cursor("tpol", dbfPath(PayeesFile));
    TNazn = cursor("TNazn", dbfPath(PurposesFile));
    // Its file is the one the user picks for the bank directory import.
    Tbnkseek = cursor("Tbnkseek", QString());

    RxQListbank = new dataset::ListQuery(this);
    RxQListbank->setObjectName(QStringLiteral("RxQListbank"));
    RxQListbank->setTable(bankPath(BankFile));
    RxQListbank->setFields({QStringLiteral("NAMEP"), QStringLiteral("NEWNUM"),
                            QStringLiteral("KSNP"), QStringLiteral("NNP"),
                            QStringLiteral("N_REC"), QStringLiteral("NAMEN")});
    RxQListbank->setKeyField(QStringLiteral("N_REC"));
    // Old directories may hold one number twice: a change meant for one bank
    // must not reach another.
    RxQListbank->setRefuseSharedKeys(true);
    RxQListbank->setMacroValue(u"order", QStringLiteral("newnum"));

    RTFzr1 = std::make_unique<rtf::RtfReport>();
    RTFzr1->setTemplateFile(QStringLiteral("template\\zrn_zr1.rtf"));
}

TDM1::~TDM1() = default;

QString TDM1::dbfPath(const QString &file)
{
    return DbfFolder + '/' + file;
}

QString TDM1::bankPath(const QString &file)
{
    return BankFolder + '/' + file;
}

void TDM1::load()
{
    connectFolder(QStringLiteral("dbf"), DbfFolder);
    connectFolder(QStringLiteral("bnkseek"), BankFolder);
    TNazn->open();
}

} // namespace zrn::store
