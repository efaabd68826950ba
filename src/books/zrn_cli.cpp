/*
 * Shows one of two client tables in a shared two-page dialog and copies the client the clerk picks
 * into the matching side of the current document. The constructor builds the boxes once and binds
 * them to the base dialog's data source. showBook then points that source at the payers' or the
 * payees' table, opens it, fits the boxes and the grid to its fields and runs the dialog modally.
 * copyIntoDocument copies from the table the source holds at that time. Both read the side through
 * a reference, so the flag must outlive the dialog and stay unchanged while it is shown.
 */
#include "books/zrn_cli.h"

#include "books/bookrows.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "store/zrn_dm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QScopeGuard>
#include <QTabWidget>

namespace zrn::books {

// dm.Tpl is only the table to start with: showBook sets the right one before each showing.
TBDCli::TBDCli(store::TDM1 &dm, const bool &PayerBook, QWidget *parent)
    : BookDialog(dm.Tpl, "DScli", { "PCCliList", "TSCliList", "TSCliadd" }, parent)
    , PCCliList(pages())
    , TSCliList(listPage())
    , TSCliadd(detailPage())
    , m_dm(dm)
    , m_payerBook(PayerBook)
{
    setObjectName(QStringLiteral("BDCli"));
    setWindowTitle(QStringLiteral("Список клиентов"));

    auto *form = new QFormLayout(GroupBox1);
    auto edit = [&](const char *name, const char *field, const QString &label) {
        auto *e = new ui::DBEdit(GroupBox1);
        e->setObjectName(QString::fromLatin1(name));
        e->setDataField(QString::fromLatin1(field));
        e->setDataSource(source());
        e->setAccessibleName(label);
        form->addRow(label, e);
        return e;
    };
    auto memo = [&](const char *name, const char *field, const QString &label) {
        auto *m = new ui::DBMemo(GroupBox1);
        m->setObjectName(QString::fromLatin1(name));
        m->setDataField(QString::fromLatin1(field));
        m->setDataSource(source());
        m->setAccessibleName(label);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setFixedHeight(56);
        form->addRow(label, m);
        return m;
    };
    DBEls = edit("DBEls", "ls", QStringLiteral("Счет"));
    DBEinn = edit("DBEinn", "inn", QStringLiteral("ИНН"));
    DBEnazv = edit("DBEnazv", "nazv", QStringLiteral("Наименование"));
    DBEruk1 = edit("DBEruk1", "ruk1", QStringLiteral("Руководитель"));
    DBEbuh1 = edit("DBEbuh1", "buh1", QStringLiteral("Бухгалтер"));
    DBMadr1 = memo("DBMadr1", "adr1", QStringLiteral("Адрес"));
    DBMprim1 = memo("DBMprim1", "prim1", QStringLiteral("Примечание"));

    PCCliList->addTab(TSCliList, QStringLiteral("Список"));
    PCCliList->addTab(TSCliadd, QStringLiteral("Подробно"));
    PCCliList->setCurrentWidget(TSCliadd);
    setFixedSize(560, 460);
}

void TBDCli::showBook()
{
    setWindowTitle(m_payerBook ? QStringLiteral("Плательщик") : QStringLiteral("Получатель"));
    dataset::TableCursor *table = m_payerBook ? m_dm.Tpl : m_dm.tpol;
    source()->setDataSet(table);
    // Opened before the guard below exists, so an error thrown here leaves without closing a table
    // that did not open.
    table->open();
    // Closed whatever the result: what was neither saved nor chosen goes.
    auto closeBook = qScopeGuard([table] { table->close(); });

    // A field that an old installation keeps as a memo holds a block number
    // of another file: it is shown, never typed over.
    for (ui::DBEdit *e : { DBEls, DBEinn, DBEnazv, DBEruk1, DBEbuh1 }) {
        // A negative index means this book has no such field, and its type is not asked for.
        // Read-only is set both ways each time because the same box serves both books, and the
        // last one shown may have kept the field differently.
        const int f = e->fieldIndex();
        e->setReadOnly(f >= 0 && table->fieldType(f) == 'M');
        e->refresh();
    }
    for (ui::DBMemo *m : { DBMadr1, DBMprim1 }) {
        const int f = m->fieldIndex();
        m->setReadOnly(f >= 0 && table->fieldType(f) == 'M');
        m->refresh();
    }
    QList<ui::GridColumn> columns;
    // The columns come from the open table, since the two books need not have the same fields.
    for (int f = 0; f < table->fieldCount(); ++f)
        columns << ui::GridColumn { table->fieldName(f), QString(), -1 };
    DBGrid1->setColumns(columns);

    exec();
}

bool TBDCli::copyIntoDocument()
{
    // Each pair runs from a field of the book to a field of the document: LS goes to lsa for the
    // payer and to lsb for the payee.
    const QList<FieldPair> fields = m_payerBook
        ? QList<FieldPair> { { "LS", "lsa" }, { "NAZV", "name_ca" }, { "INN", "inna" } }
        : QList<FieldPair> { { "LS", "lsb" }, { "NAZV", "name_cb" }, { "INN", "innb" } };
    dataset::DataSet &document = *m_dm.TAll;
    const QString inn = m_payerBook ? QStringLiteral("inna") : QStringLiteral("innb");
    const QString kpp = m_payerBook ? QStringLiteral("kppa") : QStringLiteral("kppb");
    const bool hasDocument = document.isOpen() && document.currentRow() >= 0;
    // Taken before copyChoice overwrites it; afterwards there would be nothing to tell a new
    // taxpayer by.
    const QString innBefore = hasDocument ? document.asText(inn) : QString();
    if (!copyChoice(*source()->dataSet(), document, fields))
        return false;
    // A КПП belongs to its taxpayer, and the book keeps none: another
    // taxpayer's would go to the bank with the new name and ИНН.
    if (document.fieldIndex(kpp) >= 0 && document.asText(inn) != innBefore
        && !document.asText(kpp).isEmpty()) {
        // Choosing a client with another ИНН empties a filled kppa or kppb; choosing the same
        // client again keeps it.
        document.edit();
        document.setValue(kpp, QString());
        document.post();
    }
    return true;
}

} // namespace zrn::books
