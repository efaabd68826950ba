/*
 * Shows the payment kinds in a grid and writes the chosen one into the current document. OK and a
 * double click both lead to chooseAndClose, which runs OKBtnClick under the guard and accepts the
 * dialog only when the guard returns true. m_chosen records whether a kind was really copied.
 */
#include "books/zrn_vop.h"

#include "books/bookrows.h"
#include "platform/ui/datasource.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "store/zrn_dm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zrn::books {

TBDialogVop::TBDialogVop(store::TDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("BDialogVop"));
    setWindowTitle(QStringLiteral("Вид оплаты"));

    GroupBox1 = new QGroupBox(QStringLiteral("Вид оплаты"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *inner = new QVBoxLayout(GroupBox1);
    DBGrid1 = new ui::DBGrid(GroupBox1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    auto *source = new ui::DataSource(dm.TVop, this);
    source->setObjectName(QStringLiteral("DSvop"));
    DBGrid1->setDataSource(source);
    DBGrid1->setColumns({ { "VOP", QString(), 50 }, { "VOP_NAZV", QString(), 300 } });
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->gridModel()->setEditable(true);
    // Editing starts from the keyboard only, because a double click chooses the row.
    DBGrid1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    DBGrid1->setItemDelegate(new ui::CurrentRowDelegate(DBGrid1));
    DBGrid1->setMinimumSize(380, 220);
    inner->addWidget(DBGrid1);

    auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and the focused one
        // would then take Enter from OK.
        b->setAutoDefault(false);
        return b;
    };
    OKBtn = button(QStringLiteral("OK"), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = button(QStringLiteral("Cancel"), "CancelBtn");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto *root = new QVBoxLayout(this);
    root->addWidget(GroupBox1);
    root->addLayout(buttons);
    // A fixed frame sized to what it holds.
    root->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKBtn, &QPushButton::clicked, this, &TBDialogVop::chooseAndClose);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TBDialogVop::chooseAndClose);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TBDialogVop::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Cleared on showing and not on closing, so that the caller can still read chosen() after the
    // dialog has gone.
    m_chosen = false;
}

void TBDialogVop::chooseAndClose()
{
    if (ui::guard(this, [this] { OKBtnClick(); }))
        accept();
}

void TBDialogVop::OKBtnClick()
{
    // A false result does not stop the closing: the dialog is still accepted, and m_chosen stays
    // as it was.
    if (copyKind(*m_dm.TVop, *m_dm.TAll))
        m_chosen = true;
}

} // namespace zrn::books
