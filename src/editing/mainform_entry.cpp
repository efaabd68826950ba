// The entry page as the clerk types (the Enter chain, the amount box, Esc,
// the payment-type box, the VAT clause) and the document list around it: the
// title click, the sort marker, the row colours, in-place editing, the search
// box and the status bar.

#include "editing/mainform.h"

#include "editing/entrykeys.h"
#include "editing/listcolumns.h"

#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filenameedit.h"
#include "settings/options.h"
#include "store/orderdesk.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>


namespace zrn::editing {

using dataset::DataSet;

namespace {

const QString OrderMacro = QStringLiteral("Order");
const QString SearchWord = QStringLiteral("Поиск");
const QString SearchCaption = QStringLiteral("Поиск по полю: ");

} // namespace

void TMainForm::setUpEntryAndList()
{
    auto *keys = new EntryKeys(this,
        { [this] { command(&TMainForm::DBGList2KeyUp); },
            [this] { command(&TMainForm::DBGList2MouseUp); },
            [this] { command(&TMainForm::ElocateKeyDown); },
            [this] { command(&TMainForm::Elocate1Click); },
            [this] { command(&TMainForm::ELocate1Exit); } });
    static_cast<EntryPage *>(TabSheet3)->teachKeys(*keys);
    DataSet *list = m_dm.TAll;
    keys->followList(list);

    // The payment type is written as typed, letter by letter: no completion
    // from the list may put more into it than was typed.
    DBCbox->setCompleter(nullptr);
    connect(Bnds, &QPushButton::clicked, this, [this] { command(&TMainForm::BndsClick); });

    // The grids.
    // Only the entry page's grid shows its current row selected; the list
    // grid shows the current row in its priority colour like every other.
    DBGList2->setItemDelegate(new ui::CurrentRowDelegate(DBGList2));
    for (ui::DBGrid *grid : { DBGList1, DBGList2 }) {
        connect(grid, &ui::DBGrid::titleClicked, this, [this, grid](int column, const QString &f) {
            ui::guard(this, [&] { RxDBGBankTitleBtnClick(grid, column, f); });
        });
    }
    DBGList1->gridModel()->setCellParams(
        [this](const QString &field, int row, ui::GridModel::CellLook &look) {
            DBGList1GetCellParams(field, row, look.font, look.foreground);
        });
    DBGList2->gridModel()->setCellParams(
        [this](const QString &field, int row, ui::GridModel::CellLook &look) {
            DBGList2GetCellParams(field, row, look.font, look.foreground);
        });
    DBGList2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGList2->gridModel()->setEditable(false);
    keys->watchEntryGrid(DBGList2);
    // The sort marker follows the list's order, whoever re-sorted it.
    auto marker = [this] {
        for (ui::DBGrid *grid : { DBGList1, DBGList2 })
            grid->gridModel()->setSortField(m_dm.TAll->macro(OrderMacro));
    };
    connect(list, &DataSet::reset, this, marker);
    marker();
    connect(PCplList, &QTabWidget::currentChanged, this, [this](int) {
        if (PCplList->currentWidget() == TSHlist)
            command(&TMainForm::TSHlistShow);
    });

    // The search box.
    keys->watchSearchBox(Elocate1);
    connect(
        Elocate1, &QLineEdit::textChanged, this, [this] { command(&TMainForm::Elocate1Change); });

    // The status bar.
    connect(Timer1, &QTimer::timeout, this, [this] { command(&TMainForm::Timer1Timer); });
    Timer1->start();
    connect(list, &DataSet::currentRowChanged, this,
        [this] { command(&TMainForm::RecNoGetRecordNumber); });
}

// ---------------------------------------------------------------- entry page

void TMainForm::BndsClick()
{
    int width = 0;
    m_desk->addVatClause(DBEnazn1->toPlainText(), &width);
    if (width > 0)
        ui::dialogs().message(this, QStringLiteral("Предупреждение"),
            QStringLiteral("Назначение платежа с суммой НДС длиннее ") + QString::number(width)
                + QStringLiteral(" символов: сократите назначение платежа"),
            ui::Dialogs::Icon::Question);
    BSaveDb->setFocus();
}

// ---------------------------------------------------------------- the grids

void TMainForm::RxDBGBankTitleBtnClick(ui::DBGrid *grid, int column, const QString &field)
{
    dataset::ListQuery *list = m_dm.TAll;
    const QString number
        = list->isOpen() && list->currentRow() >= 0 ? list->asText(u"n_rec") : QString();
    if (!field.isEmpty()) {
        SetMacro(OrderMacro, field);
        const QList<ui::GridColumn> &columns = grid->gridModel()->columns();
        SortCaption = column >= 0 && column < columns.size() && !columns[column].title.isEmpty()
            ? columns[column].title
            : field;
        Elocate1->setText(SearchCaption + SortCaption);
    }
    list->gotoKey(number);
    if (!field.isEmpty()) {
        const QList<ui::GridColumn> &columns = DBGList2->gridModel()->columns();
        for (int i = 0; i < columns.size(); ++i) {
            if (columns[i].field.compare(field, Qt::CaseInsensitive) == 0
                && list->currentRow() >= 0)
                DBGList2->selectionModel()->setCurrentIndex(
                    DBGList2->model()->index(list->currentRow(), i), QItemSelectionModel::NoUpdate);
        }
    }
    FreshData();
}

bool TMainForm::RxDBGBankGetBtnParams(const QString &field) const
{
    return m_dm.TAll->isOpen() && !field.isEmpty()
        && field.compare(m_dm.TAll->macro(OrderMacro), Qt::CaseInsensitive) == 0;
}

void TMainForm::cellParams(
    const ui::DBGrid *grid, const QString &field, int row, QFont &font, QColor &color) const
{
    font = grid->font();
    if (field == QLatin1String("och") || field == QLatin1String("sumd"))
        font.setBold(true);
    color = rowColour(*m_dm.TAll, row, { ColorOch3, ColorOch5, ColorPaid }, color);
    // The highlighted rows take the highlight colours: the grid's delegate
    // and style draw them so, over whatever colour is given here.
}

void TMainForm::DBGList1GetCellParams(
    const QString &field, int row, QFont &font, QColor &color) const
{
    cellParams(DBGList1, field, row, font, color);
}

void TMainForm::DBGList2GetCellParams(
    const QString &field, int row, QFont &font, QColor &color) const
{
    cellParams(DBGList2, field, row, font, color);
}

void TMainForm::TSHlistShow()
{
    // The option is read only here: a change takes effect the next time the
    // list is shown.
    const bool on = m_options.CBoptTabl;
    DBGList1->gridModel()->setEditable(on);
    DBGList1->setEditTriggers(on ? QAbstractItemView::DoubleClicked
                | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                 : QAbstractItemView::NoEditTriggers);
}

void TMainForm::DBGList2KeyUp()
{
    FreshData();
}

void TMainForm::DBGList2MouseUp()
{
    FreshData();
}

// ---------------------------------------------------------------- search box

void TMainForm::BCfind()
{
    Elocate1->setVisible(true);
    Elocate1->setEnabled(true);
    const DataSet *list = m_dm.TAll;
    const QString field = list->isOpen() ? m_dm.TAll->macro(OrderMacro) : QString();
    const QString value
        = !field.isEmpty() && list->currentRow() >= 0 ? list->asText(field) : QString();
    // The search runs on the value also when the box held it already.
    const bool same = Elocate1->text() == value;
    Elocate1->setText(value);
    if (same)
        Elocate1Change();
    Elocate1->setFocus(Qt::OtherFocusReason);
}

void TMainForm::Elocate1Click()
{
    BCfind();
}

void TMainForm::Elocate1Change()
{
    const QString typed = Elocate1->text();
    if (typed.isEmpty() || typed.startsWith(SearchWord))
        return;
    m_desk->locate(typed);
}

void TMainForm::ELocate1Exit()
{
    Elocate1->setText(SearchCaption + SortCaption);
}

void TMainForm::ElocateKeyDown()
{
    // On the list page the number box is hidden: the entry page comes to
    // the front with it.
    if (PCplList->currentWidget() != TabSheet3)
        PCplList->setCurrentWidget(TabSheet3);
    DBndoc->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- status bar

void TMainForm::Timer1Timer()
{
    SBpanel[0]->setText(QStringLiteral("Time: ") + text::timeToString(QTime::currentTime()));
    SBpanel[1]->setText(QStringLiteral("Date: ") + text::dateToString(QDate::currentDate()));
}

void TMainForm::RecNoGetRecordNumber()
{
    // The label only names the record: the template box is refreshed at the
    // moments the commands choose, so a path typed or chosen into it is not
    // taken back by a move to another row.
    const DataSet *list = m_dm.TAll;
    SBpanel[2]->setText(list->isOpen() && list->currentRow() >= 0
            ? QStringLiteral("Запись № ") + list->asText(u"n_rec")
            : QStringLiteral("Запись №"));
}

} // namespace zrn::editing
