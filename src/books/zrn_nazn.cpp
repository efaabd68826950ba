/*
 * Builds a list-and-detail dialog over the table of payment purposes and copies the chosen purpose
 * into the current document. addEntry keeps the number of the row it appended in m_newPurpose, and
 * closing uses that number to find the row again and delete it if nothing but the number was
 * filled in.
 */
#include "books/zrn_nazn.h"

#include "books/bookrows.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "store/zrn_dm.h"

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zrn::books {

TBDnazn::TBDnazn(store::TDM1 &dm, QWidget *parent)
    : BookDialog(dm.TNazn, "DSnazn", { "PCNaznList", "TSNaznList", "TSNaznadd" }, parent)
    , PCNaznList(pages())
    , TSNaznList(listPage())
    , TSNaznadd(detailPage())
    , m_dm(dm)
{
    setObjectName(QStringLiteral("BDnazn"));
    setWindowTitle(QStringLiteral("Список назначений платежа"));

    auto *layout = new QVBoxLayout(GroupBox1);
    auto *label = new QLabel(QStringLiteral("Назначение"), GroupBox1);
    DBRichEdit1 = new ui::DBMemo(GroupBox1);
    DBRichEdit1->setObjectName(QStringLiteral("DBRichEdit1"));
    DBRichEdit1->setDataField(QStringLiteral("NAZN"));
    DBRichEdit1->setDataSource(source());
    DBRichEdit1->setAccessibleName(label->text());
    label->setBuddy(DBRichEdit1);
    layout->addWidget(label);
    layout->addWidget(DBRichEdit1, 1);

    DBGrid1->setColumns({ { "N_REC", QString(), 60 }, { "NAZN", QString(), 420 } });
    PCNaznList->addTab(TSNaznList, QStringLiteral("Список"));
    PCNaznList->addTab(TSNaznadd, QStringLiteral("Подробно"));
    PCNaznList->setCurrentWidget(TSNaznList);
    setFixedSize(560, 400);
}

bool TBDnazn::copyIntoDocument()
{
    return copyChoice(*m_dm.TNazn, *m_dm.TAll, { { "NAZN", "nazn" } });
}

void TBDnazn::addEntry()
{
    m_newPurpose = appendNumbered(*m_dm.TNazn);
}

void TBDnazn::closing(int result)
{
    BookDialog::closing(result);
    // Taken and zeroed before the table is touched, so an error in the delete does not carry the
    // number over to the next closing. Zero means that nothing was added.
    const qint64 added = m_newPurpose;
    m_newPurpose = 0;
    dataset::TableCursor *book = m_dm.TNazn;
    // The row is looked up by number because the clerk may have moved to another one since adding
    // it.
    if (added > 0 && book->isOpen() && book->locateValue(u"N_REC", double(added))
        && isBlankButNumber(*book))
        book->deleteRow();
}

} // namespace zrn::books
