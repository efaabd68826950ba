// The newer fields of a payment order on the entry page (each side's КПП,
// the tax fields 101 and 104–109, the payment code) and the checks of the
// current order, which colour a box that fails, name the problem in the
// status bar and ask at Save, never refusing.

#include "editing/mainform.h"

#include "editing/entrykeys.h"
#include "editing/ordercheck.h"
#include "editing/problempanel.h"
#include "editing/taxgroup.h"
#include "platform/dataset/listquery.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dialogs.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QTimer>

namespace zrn::editing {

using dataset::DataSet;

namespace {

const QString CheckCaption = QStringLiteral("Проверка платёжного поручения");

} // namespace

void TMainForm::SBtaxClick()
{
    static_cast<TaxGroup *>(GroupTax)->toggleFolding();
}

void TMainForm::TaxBoxesFollowTable()
{
    static_cast<EntryPage *>(TabSheet3)->followTable(*m_dm.TAll);
}

void TMainForm::setUpOrderChecks()
{
    auto *exits = new BoxExits(this, [this](QWidget *box) { OrderBoxExit(box); });
    for (ui::DBEdit *box :
        { DBEbikA, DBEksA, DBElsa, DBEInna, DBEkppa, DBEbikb, DBEksb, DBElsb, DBEinnb, DBEkppb,
            DBEstatus, DBEkbk, DBEoktmo, DBEosn, DBEnperiod, DBEnnumdoc, DBEndatedoc, DBEuin })
        exits->watch(box);

    DataSet *list = m_dm.TAll;
    // Another order: its colours, and no word of the order left before it.
    // The current row moves many times in one command (an import moves it a
    // line at a time), so the colours follow a moment later, once.
    auto *recolour = new QTimer(this);
    recolour->setObjectName(QStringLiteral("OrderRecolour"));
    recolour->setSingleShot(true);
    recolour->setInterval(50);
    connect(recolour, &QTimer::timeout, this,
        [this] { ui::guard(this, [this] { colourOrderProblems(); }); });
    auto another = [this, recolour] {
        m_problems->show({});
        if (!recolour->isActive())
            recolour->start();
    };
    // The list read anew may be of another table.
    connect(list, &DataSet::reset, this, [this, another] {
        TaxBoxesFollowTable();
        another();
    });
    connect(list, &DataSet::currentRowChanged, this, another);
    TaxBoxesFollowTable();
}

QList<OrderProblem> TMainForm::colourOrderProblems()
{
    const QList<OrderProblem> problems = checkCurrentOrder(*m_dm.TAll);
    static_cast<EntryPage *>(TabSheet3)->colourProblems(problems);
    return problems;
}

void TMainForm::OrderBoxExit(QWidget *box)
{
    const auto *edit = qobject_cast<ui::DBEdit *>(box);
    if (!edit)
        return;
    const BankByBic::Fill bank = BankFromTypedBic(box);
    m_problems->show(
        problemsOnLeaving(colourOrderProblems(), edit->dataField(), bank.checked) + bank.notes);
}

bool TMainForm::OrderChecksAllowSave()
{
    const QStringList texts = problemTexts(colourOrderProblems());
    m_problems->show(texts);
    if (texts.isEmpty())
        return true;
    const QString question = texts.join(u'\n') + QStringLiteral("\n\nСохранить всё равно?");
    return ui::dialogs().question(this, CheckCaption, question) == ui::Dialogs::Answer::Yes;
}

} // namespace zrn::editing
