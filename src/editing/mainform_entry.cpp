// The entry page as the clerk types (the Enter chain, the amount box, Esc,
// the payment-type box, the VAT clause) and the document list around it: the
// title click, the sort marker, the row colours, in-place editing, the search
// box and the status bar.

#include "editing/mainform.h"

#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filenameedit.h"
#include "settings/options.h"
#include "store/tables.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include <climits>
#include <cmath>

namespace zrn::editing {

using dataset::DataSet;

namespace {

const QString OrderMacro = QStringLiteral("Order");
const QString SearchWord = QStringLiteral("Поиск");
const QString SearchCaption = QStringLiteral("Поиск по полю: ");

// Key code 13 of the keyboard: both Enter keys, whatever modifier is held.
bool isEnter(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The keys of the entry page and of the search box, and the refresh after a
// key or a button is released in the entry page's grid.
class EntryKeys : public QObject
{
public:
    explicit EntryKeys(TMainForm *form)
        : QObject(form)
        , m_form(form)
    {
        setObjectName(QStringLiteral("EntryKeys"));
    }

    // Enter in `from` moves the focus to `to`.
    void chain(QWidget *from, QWidget *to)
    {
        m_next.insert(from, to);
        from->installEventFilter(this);
    }
    // Esc restores what the box stored; the amount box also filters typing.
    void restoresOnEsc(ui::DBEdit *box)
    {
        m_boxes.append(box);
        box->installEventFilter(this);
    }
    // Enter on the button presses it, as Space does.
    void pressesOnEnter(QPushButton *button)
    {
        m_buttons.append(button);
        button->installEventFilter(this);
    }
    void watchSearchBox(QLineEdit *box)
    {
        m_search = box;
        box->installEventFilter(this);
    }
    // Keys and buttons released in the entry page's grid.
    void watchEntryGrid(ui::DBGrid *grid)
    {
        m_grid = grid;
        m_gridViewport = grid->viewport();
        grid->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
    }
    // The value of the focused box as last stored in its field: typing since
    // then is what Esc throws away.
    void rememberStored()
    {
        for (ui::DBEdit *box : std::as_const(m_boxes)) {
            if (box && box->hasFocus())
                remember(box);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        TMainForm *f = m_form;
        if (!f)
            return false;
        // A box being destroyed with the window is no longer what it was
        // (the casts fail on it): losing the focus then is no exit.
        if (watched == m_search)
            return qobject_cast<QLineEdit *>(watched) && searchBox(event);
        if (watched == m_grid && event->type() == QEvent::KeyRelease)
            f->command(&TMainForm::DBGList2KeyUp);
        else if (watched == m_gridViewport && event->type() == QEvent::MouseButtonRelease)
            f->command(&TMainForm::DBGList2MouseUp);

        auto *box = qobject_cast<ui::DBEdit *>(watched);
        if (box && m_boxes.contains(box)) {
            if (event->type() == QEvent::FocusIn)
                remember(box);
            if (event->type() == QEvent::KeyPress) {
                auto *key = static_cast<QKeyEvent *>(event);
                if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                    restore(box);
                    return true;
                }
                if (box == f->DBsum && key->matches(QKeySequence::Paste)) {
                    pasteAmount(box);
                    return true;
                }
                const bool typing = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
                if (box == f->DBsum && typing && typesTheDecimalPoint(key)) {
                    // The point and the comma, the keypad's decimal key
                    // whatever the layout gives it, all stand for the
                    // locale's separator: no locale refuses either.
                    QKeyEvent separator(QEvent::KeyPress, key->key(), key->modifiers(),
                        QString(text::formats().decimalSeparator));
                    QCoreApplication::sendEvent(box, &separator);
                    return true;
                }
                if (box == f->DBsum && typing && refusedInAmount(key->text())) {
                    QApplication::beep();
                    return true;
                }
            }
        }
        if (isEnter(event)) {
            QWidget *next = m_next.value(watched);
            while (next && !(next->isEnabled() && next->isVisibleTo(next->window())))
                next = m_next.value(next);
            if (next) {
                next->setFocus(Qt::TabFocusReason);
                return true;
            }
            auto *button = qobject_cast<QPushButton *>(watched);
            if (button && m_buttons.contains(button)) {
                if (!static_cast<QKeyEvent *>(event)->isAutoRepeat() && button->isEnabled())
                    button->click();
                return true;
            }
        }
        return false;
    }

private:
    bool searchBox(QEvent *event)
    {
        TMainForm *f = m_form;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (isEnter(event)) {
                f->command(&TMainForm::ElocateKeyDown);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                f->command(&TMainForm::Elocate1Click);
            break;
        case QEvent::FocusOut: {
            // Another window taking the focus (an error box about half a
            // date) is no exit: the box keeps what the clerk is typing.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                f->command(&TMainForm::ELocate1Exit);
            break;
        }
        default:
            break;
        }
        return false;
    }

    static bool typesTheDecimalPoint(const QKeyEvent *key)
    {
        const QString typed = key->text();
        if (typed.size() != 1 || typed.at(0) == text::formats().decimalSeparator)
            return false;
        return typed.at(0) == u'.' || typed.at(0) == u',';
    }

    // A pasted amount goes in whole, its point or comma as the locale's
    // separator, or, holding anything else, not at all: dropping a blank or
    // a letter would leave another number than the one copied.
    static void pasteAmount(ui::DBEdit *box)
    {
        QString pasted = QGuiApplication::clipboard()->text().trimmed();
        const QChar separator = text::formats().decimalSeparator;
        for (QChar &c : pasted) {
            if (c == u'.' || c == u',')
                c = separator;
        }
        if (pasted.isEmpty() || refusedInAmount(pasted)) {
            QApplication::beep();
            return;
        }
        box->insert(pasted);
    }

    // An amount takes digits, signs, an exponent and the decimal separator;
    // editing keys (no printable text) pass.
    static bool refusedInAmount(const QString &typed)
    {
        const QChar separator = text::formats().decimalSeparator;
        for (const QChar c : typed) {
            if (!c.isPrint())
                continue;
            const bool allowed = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'E'
                || c == u'e' || c == separator;
            if (!allowed)
                return true;
        }
        return false;
    }

    void remember(ui::DBEdit *box)
    {
        const DataSet *ds = box->dataSet();
        m_stored.insert(box, box->hasRecord() ? ds->asText(box->dataField()) : QString());
    }

    void restore(ui::DBEdit *box)
    {
        ui::guard(m_form, [&] {
            if (box->isModifiedText()) {
                // A number or date box: the typing never reached the field.
                box->refresh();
            } else if (box->hasRecord() && m_stored.contains(box)) {
                const QString stored = m_stored.value(box);
                if (box->dataSet()->asText(box->dataField()) != stored)
                    box->dataSet()->setValue(box->dataField(), stored);
                box->refresh();
            }
            box->selectAll();
        });
    }

    QPointer<TMainForm> m_form;
    QHash<QObject *, QWidget *> m_next;
    QList<QPointer<ui::DBEdit>> m_boxes;
    QList<QPointer<QPushButton>> m_buttons;
    QPointer<QLineEdit> m_search;
    QPointer<QWidget> m_grid, m_gridViewport;
    QHash<ui::DBEdit *, QString> m_stored;
};

// A line as "Подставить" writes it: the opening text, then rubles, a comma
// and two kopeck digits.
bool isVatClause(QStringView line, const QString &opening)
{
    static const QRegularExpression amount(QStringLiteral("^-?\\d+,\\d\\d$"));
    return line.startsWith(opening) && amount.match(line.sliced(opening.size())).hasMatch();
}

// Payment priority as the row colours read it: a whole number below 65000,
// anything else counting as 0.
int priorityOf(const QString &och)
{
    bool ok = false;
    const int n = och.trimmed().toInt(&ok);
    return ok && n >= 0 && n < 65000 ? n : 0;
}

} // namespace

void TMainForm::setUpEntryAndList()
{
    auto *keys = new EntryKeys(this);

    // The two Enter chains: the top row and both sides end in the purpose
    // box, where Enter starts a new line; the further details start at the
    // payment term and end on "Сохранить".
    // Each side's КПП follows its ИНН; the tax fields and the payment code
    // follow the payee, as on the form, and are passed over while folded
    // away or disabled.
    const QList<QWidget *> first
        = { DBndoc, DBsum, DTPDate_doc, DBEbikA, DBEname_ba, DBEksA, DBElsa, DBEInna, DBEkppa,
              DBEname_ca, DBEbikb, DBEname_bb, DBEksb, DBElsb, DBEinnb, DBEkppb, DBEname_cb,
              DBEstatus, DBEkbk, DBEoktmo, DBEosn, DBEnperiod, DBEnnumdoc, DBEndatedoc, DBEuin,
              DBEnazn1 };
    const QList<QWidget *> second = { DTPdate_pl, DBEoch, DBEvop, DBCbox, DBSEnds, Bnds, BSaveDb };
    for (const QList<QWidget *> *c : { &first, &second }) {
        for (int i = 0; i + 1 < c->size(); ++i)
            keys->chain(c->at(i), c->at(i + 1));
    }
    // Tab, too, reaches each side's КПП right after its ИНН, although the
    // КПП boxes are made after the payee's side.
    QWidget::setTabOrder(DBEInna, DBEkppa);
    QWidget::setTabOrder(DBEinnb, DBEkppb);
    // An editable drop-down may hand its keys to its line edit.
    if (DBCbox->lineEdit())
        keys->chain(DBCbox->lineEdit(), DBSEnds);
    for (ui::DBEdit *box : findChildren<ui::DBEdit *>()) {
        if (TabSheet3->isAncestorOf(box))
            keys->restoresOnEsc(box);
    }
    // Enter presses the page's buttons, but on "Подставить" it only moves on,
    // so that walking the form with Enter never adds a VAT clause unasked.
    for (QPushButton *button : TabSheet3->findChildren<QPushButton *>()) {
        if (button != Bnds)
            keys->pressesOnEnter(button);
    }
    DataSet *list = m_dm.TAll;
    connect(list, &DataSet::currentRowChanged, keys, [keys] { keys->rememberStored(); });
    connect(list, &DataSet::reset, keys, [keys] { keys->rememberStored(); });
    connect(list, &DataSet::stateChanged, keys, [keys](DataSet::State s) {
        if (s == DataSet::State::Browse)
            keys->rememberStored();
    });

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
    DataSet *list = m_dm.TAll;
    const bool has = list->isOpen() && list->currentRow() >= 0;
    const qint64 rate = has ? list->asInteger(u"nds") : 0;
    const double amount = has ? list->asFloat(u"sumd") : 0.0;
    if (rate == -100)
        throw Error(QStringLiteral("Floating point division by zero"));
    // The VAT contained in an amount that includes it; the division first.
    const double vat = amount / double(rate + 100) * double(rate);
    if (vat != 0.0) {
        // A negative VAT (a negative amount or rate) is written with its sign
        // before the rubles and the kopecks as for a positive one.
        const double size = std::fabs(vat);
        const double whole = std::trunc(size);
        if (!(whole <= double(INT_MAX)))
            throw Error(QStringLiteral("Range check error"));
        qint64 rubles = qint64(whole);
        qint64 kopecks = qint64(text::roundHalfEven((size - whole) * 100.0));
        if (kopecks >= 100) {
            ++rubles;
            kopecks = 0;
        }
        if (rubles > INT_MAX)
            throw Error(QStringLiteral("Range check error"));
        const QString sum = (vat < 0 ? QStringLiteral("-") : QString()) + QString::number(rubles)
            + u',' + (kopecks < 10 ? QStringLiteral("0") : QString()) + QString::number(kopecks);
        const QString opening = m_options.Ends + u' ';
        QString purpose = DBEnazn1->toPlainText();
        // A clause that already ends the purpose (a copy whose amount changed)
        // gives way to the new one: one purpose never states two VAT amounts.
        const qsizetype lastBreak = purpose.lastIndexOf(u'\n');
        if (lastBreak >= 0 && isVatClause(QStringView(purpose).sliced(lastBreak + 1), opening))
            purpose.truncate(lastBreak);
        purpose += u'\n' + opening + sum;
        const int width = list->fieldWidth(list->fieldIndexOrThrow(u"nazn"));
        if (purpose.size() > width) {
            // Cut to the field, the clause would lose its amount's end.
            ui::dialogs().message(this, QStringLiteral("Предупреждение"),
                QStringLiteral("Назначение платежа с суммой НДС длиннее ") + QString::number(width)
                    + QStringLiteral(" символов: сократите назначение платежа"),
                ui::Dialogs::Icon::Question);
            BSaveDb->setFocus();
            return;
        }
        list->edit();
        DBEnazn1->setPlainText(purpose);
        list->setValue(u"nazn", purpose);
        list->post();
    }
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
    if (field == QLatin1String("och"))
        font.setBold(true);
    const DataSet *list = m_dm.TAll;
    const int och = list->isOpen() ? list->fieldIndex(u"och") : -1;
    if (och >= 0 && row >= 0 && row < list->rowCount()) {
        const int priority = priorityOf(list->text(row, och));
        if (priority == 3)
            color = ColorOch3;
        else if (priority == 5)
            color = ColorOch5;
        const int paid = list->fieldIndex(store::PaidDateField);
        if (paid >= 0 && !list->isNull(row, paid))
            color = ColorPaid;
    }
    if (field == QLatin1String("sumd"))
        font.setBold(true);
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
    DataSet *list = m_dm.TAll;
    const QString field = list->isOpen() ? m_dm.TAll->macro(OrderMacro) : QString();
    if (field.isEmpty())
        return;
    switch (list->fieldType(list->fieldIndexOrThrow(field))) {
    case 'N':
    case 'F':
        list->locateValue(field, text::toDouble(typed));
        break;
    case 'D':
        list->locateValue(field, text::toDate(typed));
        break;
    default:
        list->locate(field, typed);
        break;
    }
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
