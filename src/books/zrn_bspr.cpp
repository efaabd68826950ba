/*
 * Shows the list of banks as a grid and as boxes over one shared data source, lets the clerk
 * search, sort, add, edit and delete, and copies the chosen bank into the payer or payee fields of
 * the current document. Edits stay pending in the list until apply() and commit(); before sorting,
 * adding, choosing or leaving, askAboutEdits decides whether they are kept. A new bank is written
 * to the file at once with just its number, which m_newBank remembers, so that a row left blank
 * can be deleted later. Handlers run inside ui::guard, and the list's order macro decides both the
 * sorting and the field searched.
 */
#include "books/zrn_bspr.h"

#include "books/bookrows.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/datasource.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "store/zrn_dm.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zrn::books {

namespace {

const QString OrderMacro = QStringLiteral("order");
const QString DeleteCaption = QStringLiteral("Подтвердите удаление из базы данных");
const QString DeleteText
    = QStringLiteral("Хотите удалить текущую запись из базы данных? Удалить ? ");
// The five fields of a bank that the system fills; a row with none of them is blank.
const QStringList BankFields = { QStringLiteral("NAMEP"), QStringLiteral("NEWNUM"),
    QStringLiteral("KSNP"), QStringLiteral("NNP"), QStringLiteral("NAMEN") };

// Book field first, document field second, as copyChoice expects. The short name NAMEN has no
// counterpart here and is not copied.
QList<FieldPair> bankToDocument(bool payer)
{
    if (payer)
        return { { "NEWNUM", "bica" }, { "NAMEP", "name_ba" }, { "KSNP", "ksa" },
            { "NNP", "citya" } };
    return { { "NEWNUM", "bicb" }, { "NAMEP", "name_bb" }, { "KSNP", "ksb" }, { "NNP", "cityb" } };
}

// Deletes from the file the records numbered `number` whose bank fields are
// all blank; true when one was deleted.
bool deleteBlankBank(dbf::Table &table, qint64 number)
{
    // The lock covers the reading and the marking, because the record positions computed from this
    // one reading are used to set the deletion flags.
    const dbf::Table::WriteLock lock(table);
    const int key = table.fieldIndex(u"N_REC");
    if (key < 0)
        return false;
    // Fields the file does not have are left out of the blank test instead of failing it.
    QList<dbf::Field> fields;
    for (const QString &name : BankFields) {
        const int i = table.fieldIndex(name);
        if (i >= 0)
            fields << table.field(i);
    }
    const QByteArray all = table.readAll();
    const int length = table.recordLength();
    bool deleted = false;
    // The length is tested before the division, so a record length of zero ends the loop at once.
    for (int i = 0; length > 0 && i < all.size() / length; ++i) {
        const QByteArrayView record(all.constData() + qsizetype(i) * length, length);
        if (record.at(0) == '*')
            continue;
        const QVariant n = dbf::decode(table.field(key), record);
        if (n.isNull() || qint64(n.toDouble()) != number)
            continue;
        // The number alone is not enough to delete a record: one filled bank field, even just the
        // city, keeps it.
        const bool blank = std::all_of(fields.cbegin(), fields.cend(),
            [&](const dbf::Field &f) { return dbf::decodeText(f, record).trimmed().isEmpty(); });
        if (blank) {
            table.setDeleted(i, true);
            deleted = true;
        }
    }
    return deleted;
}

} // namespace

TBDFindBnkseek::TBDFindBnkseek(store::TDM1 &dm, const bool &PayerBank, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_payerBank(PayerBank)
{
    setObjectName(QStringLiteral("BDFindBnkseek"));
    setWindowTitle(QStringLiteral("Поиск в списке банков"));

    auto named = [](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    // Qt makes buttons in a dialog auto-default, so a focused one would take Enter. Switching that
    // off leaves Enter to "Выбор", which is set as the default below.
    auto button = [&](const QString &text, const char *name) {
        auto *b = named(new QPushButton(text, this), name);
        b->setAutoDefault(false);
        return b;
    };

    PCBankList = named(new QTabWidget(this), "PCBankList");
    TabSheet1 = named(new QWidget, "TabSheet1");
    auto *listLayout = new QVBoxLayout(TabSheet1);
    listLayout->setContentsMargins(2, 2, 2, 2);
    RxDBGBank = named(new ui::DBGrid(TabSheet1), "RxDBGBank");
    // The grid and the boxes on the second page share this source, so both follow the same current
    // row and its edits.
    auto *source = new ui::DataSource(dm.RxQListbank, this);
    source->setObjectName(QStringLiteral("DSrxQ1"));
    RxDBGBank->setDataSource(source);
    RxDBGBank->setColumns(
        { { "NAMEP", QString(), 200 }, { "NEWNUM", QString(), 80 }, { "KSNP", QString(), 150 },
            { "nnp", QString(), 120 }, { "namen", QString(), 120 }, { "n_rec", QString(), 60 } });
    RxDBGBank->setSelectionMode(QAbstractItemView::SingleSelection);
    RxDBGBank->gridModel()->setEditable(true);
    // A cell is edited on purpose (F2); other keys typed on the grid search
    // (see eventFilter), except on the row "Добавить" made.
    RxDBGBank->setEditTriggers(
        QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    RxDBGBank->setItemDelegate(new ui::CurrentRowDelegate(RxDBGBank));
    RxDBGBank->installEventFilter(this);
    listLayout->addWidget(RxDBGBank);
    PCBankList->addTab(TabSheet1, QStringLiteral("Банк"));

    TSBankDetal = named(new QWidget, "TSBankDetal");
    auto *detail = new QVBoxLayout(TSBankDetal);
    GroupBox1
        = named(new QGroupBox(QStringLiteral("Информация о банках"), TSBankDetal), "GroupBox1");
    auto *form = new QFormLayout(GroupBox1);
    auto edit = [&](const char *name, const char *field, const QString &label) {
        auto *e = named(new ui::DBEdit(GroupBox1), name);
        e->setDataField(QString::fromLatin1(field));
        e->setDataSource(source);
        e->setAccessibleName(label);
        form->addRow(label, e);
        return e;
    };
    DBEnewnum = edit("DBEnewnum", "NEWNUM", QStringLiteral("БИК"));
    DBEksnp = edit("DBEksnp", "KSNP", QStringLiteral("К\\С"));
    DBEnamep = edit("DBEnamep", "NAMEP", QStringLiteral("Название полное"));
    DBEnamen = edit("DBEnamen", "NAMEN", QStringLiteral("Название сокращенное"));
    DBEnnp = edit("DBEnnp", "NNP", QStringLiteral("Город"));
    auto *saveRow = new QHBoxLayout;
    Button3 = button(QStringLiteral("Сохранить"), "Button3");
    Button4 = button(QStringLiteral("Отменить"), "Button4");
    saveRow->addStretch();
    saveRow->addWidget(Button3);
    saveRow->addWidget(Button4);
    form->addRow(saveRow);
    detail->addWidget(GroupBox1);
    detail->addStretch();
    PCBankList->addTab(TSBankDetal, QStringLiteral("Подробно"));

    EFindBnkseek = named(new QLineEdit(this), "EFindBnkseek");
    EFindBnkseek->setAccessibleName(QStringLiteral("Поиск"));

    Button1 = button(QStringLiteral("Добавить"), "Button1");
    Button2 = button(QStringLiteral("Удалить"), "Button2");
    OKBtn = button(QStringLiteral("Выбор"), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = button(QStringLiteral("Выход"), "CancelBtn");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto *root = new QVBoxLayout(this);
    root->addWidget(PCBankList, 1);
    root->addWidget(EFindBnkseek);
    root->addLayout(buttons);
    setFixedSize(640, 440);

    connect(EFindBnkseek, &QLineEdit::textChanged, this,
        [this] { command(&TBDFindBnkseek::EFindBnkseekChange); });
    connect(RxDBGBank, &ui::DBGrid::titleClicked, this, [this](int column, const QString &field) {
        ui::guard(this, [&] { RxDBGBankTitleBtnClick(column, field); });
    });
    // The dialog closes only if OKBtnClick returned true. When it throws, `leave` keeps its false,
    // and when the clerk cancels the question it is set to false, so in both cases the dialog
    // stays open.
    auto choose = [this] {
        bool leave = false;
        if (ui::guard(this, [&] { leave = OKBtnClick(); }) && leave)
            accept();
    };
    connect(RxDBGBank, &QAbstractItemView::doubleClicked, this, choose);
    connect(OKBtn, &QPushButton::clicked, this, choose);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(
        Button1, &QPushButton::clicked, this, [this] { command(&TBDFindBnkseek::Button1Click); });
    connect(
        Button2, &QPushButton::clicked, this, [this] { command(&TBDFindBnkseek::Button2Click); });
    connect(
        Button3, &QPushButton::clicked, this, [this] { command(&TBDFindBnkseek::Button3Click); });
    connect(
        Button4, &QPushButton::clicked, this, [this] { command(&TBDFindBnkseek::Button4Click); });

    // The sort marker follows the list's order.
    dataset::ListQuery *list = dm.RxQListbank;
    // The marker is read from the macro rather than from the title click, because "Добавить"
    // changes the order as well. It is also set once by hand, since the list may have been loaded
    // before this dialog connected to it.
    auto marker = [this, list] { RxDBGBank->gridModel()->setSortField(list->macro(OrderMacro)); };
    connect(list, &dataset::DataSet::reset, this, marker);
    marker();
}

void TBDFindBnkseek::command(void (TBDFindBnkseek::*handler)())
{
    ui::guard(this, [&] { (this->*handler)(); });
}

void TBDFindBnkseek::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog can be shown repeatedly, so the answer of the previous showing is cleared before
    // anything else happens.
    m_chosen = false;
    command(&TBDFindBnkseek::FormActivate);
}

void TBDFindBnkseek::FormActivate()
{
    // A list that is already open is not read again here; it keeps its order and its current row.
    if (!m_dm.RxQListbank->isOpen())
        m_dm.RxQListbank->open();
}

bool TBDFindBnkseek::eventFilter(QObject *watched, QEvent *event)
{
    // The grid asks before it deletes a row from the keyboard.
    if (watched == RxDBGBank && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The modifiers are compared for equality, so Delete alone or with a further modifier is
        // not caught here. Returning true keeps the grid from handling the same key as well.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            command(&TBDFindBnkseek::Button2Click);
            return true;
        }
        if (typesIntoSearch(*key)) {
            // A clerk who clicks a bank and types is looking for one: the
            // keys search, and no bank is overwritten by a search.
            if (focusWidget() != EFindBnkseek) {
                // Selecting the old text makes the first key replace it, so typing on the grid
                // starts a new search. Later keys go straight to the search line, which now has
                // the focus.
                EFindBnkseek->setFocus(Qt::OtherFocusReason);
                EFindBnkseek->selectAll();
            }
            // The key that moved the focus was addressed to the grid, so a copy is delivered to
            // the search line, or the first character would be lost. sendEvent returns after
            // delivery, so a local object is enough.
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(),
                key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(EFindBnkseek, &copy);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TBDFindBnkseek::typesIntoSearch(const QKeyEvent &key) const
{
    // A cell being edited takes its own keys.
    const QWidget *focus = focusWidget();
    // An open cell editor is a child of the grid, which is how it is told from the grid itself
    // having the focus.
    if (focus && focus != RxDBGBank && RxDBGBank->isAncestorOf(focus))
        return false;
    // Shift is left out of this list, so capital letters search too.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = key.text();
    // Arrow keys carry no text, and Enter, Tab and Escape carry control characters, so these stay
    // with the grid for moving and closing.
    if (typed.isEmpty() || !std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isPrint(); }))
        return false;
    // The row "Добавить" made is filled in on purpose, in its cells too.
    const dataset::ListQuery *list = m_dm.RxQListbank;
    // The order of the tests matters: the row's number is read only when the list is open and has
    // a current row. False comes back for the new bank's own row, and the key then edits the cell.
    return m_newBank.isEmpty() || !list->isOpen() || list->currentRow() < 0
        || list->asText(u"n_rec") != m_newBank;
}

void TBDFindBnkseek::done(int result)
{
    // Edits neither saved nor chosen are asked about: kept in bank.dbf, or
    // gone with the dialog, so that the list shows bank.dbf as it is when the
    // dialog is next shown; Cancel keeps the dialog open.
    bool stays = false;
    ui::guard(this, [&] {
        dataset::ListQuery *list = m_dm.RxQListbank;
        if (!list->isOpen())
            return;
        // On acceptance the question is skipped, because OKBtnClick has already settled the edits
        // and must not be followed by a second question.
        if (result != Accepted) {
            switch (askAboutEdits()) {
            case ui::Dialogs::Answer::Yes:
                list->apply();
                list->commit();
                break;
            case ui::Dialogs::Answer::No:
                list->cancel();
                break;
            default:
                stays = true;
                return;
            }
        }
        // The blank row is deleted in the file, not in the list, so a deletion calls for reading
        // the list again, as do changes still not applied.
        const bool dropped = dropBlankNewBank();
        if (dropped || list->unappliedChanges() > 0)
            reread();
    });
    if (!stays)
        QDialog::done(result);
}

ui::Dialogs::Answer TBDFindBnkseek::askAboutEdits()
{
    dataset::ListQuery *list = m_dm.RxQListbank;
    if (!list->isOpen())
        return ui::Dialogs::Answer::No;
    // Text still in a box or cell is handed to the row first; otherwise the test below would miss
    // it and the edit would be lost unasked.
    list->updateRecord();
    // With nothing pending the answer is No without a question, so callers cannot tell this from a
    // clerk's refusal and check the list themselves where it matters.
    if (!list->isModified() && list->unappliedChanges() == 0)
        return ui::Dialogs::Answer::No;
    const ui::Dialogs::Answer answer = ui::dialogs().question(this,
        QStringLiteral("Список банков"),
        QStringLiteral("Изменения в списке банков не сохранены. Сохранить их в справочнике?"));
    // Whatever is neither Yes nor No counts as Cancel, so the callers can treat their default
    // branch as "change nothing".
    return answer == ui::Dialogs::Answer::Yes || answer == ui::Dialogs::Answer::No
        ? answer
        : ui::Dialogs::Answer::Cancel;
}

void TBDFindBnkseek::reread()
{
    dataset::ListQuery *list = m_dm.RxQListbank;
    // Setting the macro to the value it already has makes the list load again from the file in the
    // same order.
    list->setMacro(OrderMacro, list->macro(OrderMacro));
}

// True means that the caller may go on and reload the list; false means the clerk cancelled and
// the list must be left alone. An error while writing propagates, so the caller does not reach its
// reload with unsaved edits.
bool TBDFindBnkseek::settlePending()
{
    dataset::ListQuery *list = m_dm.RxQListbank;
    switch (askAboutEdits()) {
    case ui::Dialogs::Answer::Yes:
        list->apply();
        list->commit();
        return true;
    case ui::Dialogs::Answer::No:
        if (list->isOpen())
            list->cancel();
        return true;
    default:
        return false;
    }
}

bool TBDFindBnkseek::dropBlankNewBank()
{
    if (m_newBank.isEmpty() || !m_dm.RxQListbank->isOpen())
        return false;
    const qint64 number = m_newBank.toLongLong();
    // The number is forgotten before the deletion, so each new row is checked once. A row filled
    // in meanwhile survives, because deleteBlankBank looks at its fields.
    m_newBank.clear();
    return deleteBlankBank(m_dm.RxQListbank->table(), number);
}

void TBDFindBnkseek::setSort(const QString &field)
{
    if (!settlePending())
        return;
    // The blank row goes before the macro is set, so that the list loaded in the new order no
    // longer contains it.
    dropBlankNewBank();
    m_dm.RxQListbank->setMacro(OrderMacro, field);
}

void TBDFindBnkseek::reopenBanks()
{
    if (!m_dm.RxQListbank->isOpen())
        return;
    // If the clerk cancels the question, the list stays as it is, with its edits still pending.
    if (!settlePending())
        return;
    dropBlankNewBank();
    reread();
}

void TBDFindBnkseek::EFindBnkseekChange()
{
    dataset::ListQuery *list = m_dm.RxQListbank;
    if (!list->isOpen())
        return;
    const QString field = list->macro(OrderMacro);
    // The search runs in the field the list is sorted by, so clicking a column title also changes
    // what the search line looks for. Without an order there is no search.
    if (!field.trimmed().isEmpty())
        list->locate(field.trimmed(), EFindBnkseek->text());
}

void TBDFindBnkseek::RxDBGBankTitleBtnClick(int column, const QString &field)
{
    if (field.isEmpty())
        return;
    setSort(field);
    dataset::ListQuery *list = m_dm.RxQListbank;
    // Sorting may change the current row, so the position is read afterwards; the cursor then
    // lands in the clicked column of that row.
    if (list->currentRow() >= 0)
        RxDBGBank->setCurrentIndex(RxDBGBank->model()->index(list->currentRow(), column));
}

// The result says whether the dialog may close, not whether a bank was copied; the latter is kept
// in m_chosen.
bool TBDFindBnkseek::OKBtnClick()
{
    dataset::ListQuery *list = m_dm.RxQListbank;
    if (!list->isOpen())
        return true;
    // Nothing typed into the list reaches bank.dbf, nor the order, unasked.
    switch (askAboutEdits()) {
    case ui::Dialogs::Answer::Yes:
        list->apply();
        list->commit();
        break;
    case ui::Dialogs::Answer::No:
        // No also comes back when there was nothing to ask about. This test spares that common
        // case a reload and keeps the current row where it is.
        if (list->isModified() || list->unappliedChanges() > 0) {
            // The bank is chosen as bank.dbf holds it.
            const QString bank = list->currentRow() >= 0 ? list->asText(u"n_rec") : QString();
            // The bank's number was taken beforehand, because cancelling and reloading can move
            // the current row. If no row with that number is found afterwards, the dialog closes
            // without copying, rather than copying another bank.
            list->cancel();
            reread();
            if (bank.isEmpty() || !list->gotoKey(bank))
                return true;
        }
        break;
    default:
        return false;
    }
    if (copyChoice(*list, *m_dm.TAll, bankToDocument(m_payerBank)))
        m_chosen = true;
    return true;
}

void TBDFindBnkseek::Button1Click()
{
    if (!settlePending())
        return;
    // A previous new row that was left blank is removed first, so pressing "Добавить" repeatedly
    // does not pile up empty banks.
    dropBlankNewBank();
    dataset::ListQuery *list = m_dm.RxQListbank;
    // With the list sorted by number, the new bank, having the largest one, belongs at the end,
    // where last() has already moved.
    list->setMacro(OrderMacro, QStringLiteral("n_rec"));
    list->last();
    qint64 number = 0;
    {
        // The number is read from the file and the row written under the
        // table's lock: another copy of the program cannot take it meanwhile.
        const dbf::Table::WriteLock lock(list->table());
        // The largest key in the file decides: if that is 41, the new bank gets 42, even if the
        // list in memory has not seen 41 yet.
        number = list->maxKeyInTable() + 1;
        list->append();
        list->setValue(u"n_rec", double(number));
        list->post();
        // apply() has to run inside the block: once the lock is released, another copy reading the
        // file must already find this number there.
        list->apply();
    }
    list->commit();
    // The number is remembered after the row has been written, so a failed addition leaves nothing
    // for dropBlankNewBank to look for.
    m_newBank = QString::number(number);
    PCBankList->setCurrentWidget(TSBankDetal);
}

void TBDFindBnkseek::Button2Click()
{
    dataset::ListQuery *list = m_dm.RxQListbank;
    if (!list->isOpen() || list->currentRow() < 0)
        return;
    if (ui::dialogs().question(this, DeleteCaption, DeleteText) != ui::Dialogs::Answer::Yes)
        return;
    // Up to here only the list has changed; the file is changed by apply(), which is why its
    // failure is handled separately.
    list->deleteRow();
    try {
        list->apply();
    } catch (const Error &) {
        // The list shows the file again: nothing it could not write stays
        // in it as if it were written.
        reread();
        throw;
    }
    list->commit();
}

void TBDFindBnkseek::Button3Click()
{
    dataset::ListQuery *list = m_dm.RxQListbank;
    // Pressing "Сохранить" is itself the answer, so the edits are written without the question
    // that the other ways out ask.
    list->apply();
    list->commit();
}

void TBDFindBnkseek::Button4Click()
{
    dataset::ListQuery *list = m_dm.RxQListbank;
    if (!list->isOpen())
        return;
    list->cancel();
    // The boxes are refreshed one by one after the cancel, so that typed text which had not yet
    // reached the row gives way to the row's own values.
    for (ui::DBEdit *e : { DBEnewnum, DBEksnp, DBEnamep, DBEnamen, DBEnnp })
        e->refresh();
}

} // namespace zrn::books
