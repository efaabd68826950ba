// The newer fields of a payment order on the entry page (each side's КПП,
// the tax fields 101 and 104–109, the payment code) and the checks of the
// current order, which colour a box that fails, name the problem in the
// status bar and ask at Save, never refusing.

#include "editing/mainform.h"

#include "editing/entrykeys.h"
#include "editing/ordercheck.h"
#include "editing/taxgroup.h"
#include "platform/dataset/listquery.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dialogs.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zrn::editing {

using dataset::DataSet;

namespace {

const QString CheckCaption = QStringLiteral("Проверка платёжного поручения");
// The tax fields whose filling asks for a status.
const QStringList StatusNeededBy = { "kbk", "oktmo", "osn", "nperiod", "nnumdoc", "ndatedoc" };

} // namespace

// A click on the check's panel shows its whole message in a box; the panel
// keeps the height its wrapped lines need at whatever width it is given.
class ProblemPanelClicks : public QObject
{
public:
    explicit ProblemPanelClicks(QLabel *panel, TMainForm *form)
        : QObject(panel)
        , m_form(form)
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *panel = qobject_cast<QLabel *>(watched);
        if (panel && event->type() == QEvent::Resize)
            fitHeight(panel);
        if (panel && m_form && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
            && !panel->toolTip().isEmpty())
            ui::dialogs().message(m_form, QStringLiteral("Проверка документа"), panel->toolTip(),
                ui::Dialogs::Icon::Information);
        return false;
    }

public:
    static void fitHeight(QLabel *panel)
    {
        const int needed = panel->text().isEmpty() ? 0 : panel->heightForWidth(panel->width());
        if (panel->minimumHeight() != needed)
            panel->setMinimumHeight(needed);
    }

private:
    QPointer<TMainForm> m_form;
};

void TMainForm::showProblems(const QStringList &texts)
{
    // The panel wraps the message over as many lines as it needs; the tip
    // and a click on the panel give it whole as well.
    const QString all = texts.join(QStringLiteral("; "));
    QLabel *panel = SBpanel[3];
    if (!panel->findChild<ProblemPanelClicks *>())
        new ProblemPanelClicks(panel, this);
    panel->setText(all);
    panel->setToolTip(texts.join(u'\n'));
    panel->setCursor(all.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    ProblemPanelClicks::fitHeight(panel);
}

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
        showProblems({});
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
    const DataSet *list = m_dm.TAll;
    const bool has = list->isOpen() && list->currentRow() >= 0;
    const QList<OrderProblem> problems = checkOrder([list, has](const QString &field) {
        if (!has || list->fieldIndex(field) < 0)
            return std::optional<QString>();
        return std::optional<QString>(list->asText(field));
    });
    static_cast<EntryPage *>(TabSheet3)->colourProblems(problems);
    return problems;
}

void TMainForm::OrderBoxExit(QWidget *box)
{
    const auto *edit = qobject_cast<ui::DBEdit *>(box);
    if (!edit)
        return;
    const QString field = edit->dataField();
    const BicFill bank = BankFromTypedBic(box);
    QStringList said;
    for (const OrderProblem &p : colourOrderProblems()) {
        // A filled tax field is what makes a missing status a problem.
        if (p.field == field || bank.checked.contains(p.field)
            || (p.field == u"status" && StatusNeededBy.contains(field)))
            said << p.text;
    }
    showProblems(said + bank.notes);
}

bool TMainForm::OrderChecksAllowSave()
{
    const QList<OrderProblem> problems = colourOrderProblems();
    if (problems.isEmpty()) {
        showProblems({});
        return true;
    }
    QStringList texts;
    for (const OrderProblem &p : problems)
        texts << p.text;
    showProblems(texts);
    const QString question = texts.join(u'\n') + QStringLiteral("\n\nСохранить всё равно?");
    return ui::dialogs().question(this, CheckCaption, question) == ui::Dialogs::Answer::Yes;
}

} // namespace zrn::editing
