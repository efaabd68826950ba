#include "store/orderdesk.h"

#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "printing/print.h"
#include "settings/options.h"
#include "store/tables.h"
#include "store/vatclause.h"
#include "store/zrn_dm.h"

#include <QHash>
#include <QScopeGuard>
#include <QTime>

namespace zrn::store {

namespace {

const QString OrderMacro = QStringLiteral("Order");

} // namespace

OrderDesk::OrderDesk(TDM1 &dm, const settings::OptionsRecord &options)
    : m_dm(dm)
    , m_options(options)
{
}

void OrderDesk::changed()
{
    if (m_view)
        m_view->currentOrderChanged();
}

qint64 OrderDesk::nextRecordNumber()
{
    // The list was just read anew in n_rec order; the file also counts what
    // another copy of the program wrote since.
    dataset::ListQuery *list = m_dm.TAll;
    const qint64 last = list->currentRow() >= 0 ? list->asInteger(u"n_rec") : 0;
    return qMax(last, list->maxKeyInTable()) + 1;
}

void OrderDesk::stampTimeIn()
{
    m_dm.TAll->setValue(u"time_in", text::timeToString(QTime::currentTime()).left(6));
}

void OrderDesk::giveStartValues(qint64 number, bool withVatRate)
{
    dataset::ListQuery *list = m_dm.TAll;
    list->setValue(u"n_rec", double(number));
    stampTimeIn();
    list->setValue(u"sumd", QVariant::fromValue(text::Money()));
    list->setValue(u"och", QStringLiteral("3"));
    if (withVatRate && m_options.CBlengthNDS)
        list->setValue(u"nds", double(m_options.RxSENDS));
}

void OrderDesk::startBase()
{
    dataset::ListQuery *list = m_dm.TAll;
    if (list->rowCount() > 0)
        return;
    list->setMacro(OrderMacro, QStringLiteral("n_rec"));
    list->last();
    const auto own = ownAppends();
    list->append();
    giveStartValues(1, false);
    list->post();
    list->apply();
    changed();
}

qint64 OrderDesk::newOrder()
{
    dataset::ListQuery *list = m_dm.TAll;
    const QString sortField = list->macro(OrderMacro);
    list->setMacro(OrderMacro, QStringLiteral("n_rec"));
    list->last();
    qint64 number = 0;
    {
        // The number is read from the file and the record written under the
        // table's lock, so a second copy of the program sees this record
        // before it takes its own number.
        dbf::Table::WriteLock lock(list->table());
        number = nextRecordNumber();
        const auto own = ownAppends();
        list->append();
        giveStartValues(number, true);
        list->post();
        list->apply();
    }
    list->setMacro(OrderMacro, sortField);
    list->gotoKey(QString::number(number));
    changed();
    return number;
}

qint64 OrderDesk::copyOrder()
{
    dataset::ListQuery *list = m_dm.TAll;
    dataset::TableCursor *print = m_dm.tTmp;
    const QString sortField = list->macro(OrderMacro);
    const QString source = list->currentRow() >= 0 ? list->asText(u"n_rec") : QString();

    // The print table is closed again at the end, so that another copy of the
    // program can empty it: emptying needs the table to itself.
    print->open();
    auto closePrint = qScopeGuard([print] { print->close(); });
    // Emptied before the list is touched: a print table that is missing or
    // in use elsewhere ends the command with the list as it was, the typing
    // in the current row still unposted.
    print->emptyTable();
    print->append();
    list->gotoKey(source);
    QStringList fields;
    for (int i = 0; i < list->fieldCount(); ++i)
        fields << list->fieldName(i);
    // The copy is a new order, which no bank has debited yet.
    fields.removeAll(PaidDateField);
    // A print table of an older layout than the document table's has no
    // room for the newer fields: they go to the copy straight from the
    // document, so the copy loses nothing.
    QHash<QString, QVariant> carried;
    for (const QString &f : std::as_const(fields)) {
        if (print->fieldIndex(f) >= 0 || !list->optionalFields().contains(f))
            print->setValue(f, list->exactValue(f));
        else
            carried.insert(f, list->exactValue(f));
    }

    list->setMacro(OrderMacro, QStringLiteral("n_rec"));
    list->last();
    qint64 number = 0;
    {
        dbf::Table::WriteLock lock(list->table());
        number = nextRecordNumber();
        print->setValue(u"N_REC", double(number));
        print->post();
        const auto own = ownAppends();
        list->append();
        for (const QString &f : std::as_const(fields))
            list->setValue(f, carried.contains(f) ? carried.value(f) : print->exactValue(f));
        stampTimeIn();
        list->apply();
    }
    list->setMacro(OrderMacro, sortField);
    list->gotoKey(QString::number(number));
    return number;
}

void OrderDesk::takeAmount(const QString &typed)
{
    // Only a number reaches the field: the conversion error stops the command
    // before anything is applied.
    const text::Money amount = text::toMoney(typed);
    m_dm.TAll->edit();
    m_dm.TAll->setValue(u"sumd", QVariant::fromValue(amount));
}

void OrderDesk::save()
{
    m_dm.TAll->apply();
    // A new number saved at the end of a list sorted by number goes to its
    // place; the sort marker tells the truth either way.
    m_dm.TAll->placeRowInOrder();
    changed();
}

void OrderDesk::saveToDatabase()
{
    m_dm.TAll->apply();
    m_dm.TAll->commit();
    m_dm.TAll->placeRowInOrder();
    changed();
}

void OrderDesk::cancel()
{
    m_dm.TAll->cancel();
}

void OrderDesk::deleteCurrent()
{
    m_dm.TAll->deleteRow();
    m_dm.TAll->apply();
}

void OrderDesk::deleteRows(const QList<int> &rows)
{
    dataset::ListQuery *list = m_dm.TAll;
    const int field = list->fieldIndex(u"n_rec");
    QStringList numbers;
    for (int row : rows)
        numbers << list->text(row, field);
    for (const QString &number : std::as_const(numbers)) {
        if (list->gotoKey(number))
            list->deleteRow();
    }
    list->apply();
}

void OrderDesk::rowAppended()
{
    if (m_appending)
        return;
    dataset::ListQuery *list = m_dm.TAll;
    auto typing = qScopeGuard([list] {
        if (list->isOpen() && list->currentRow() >= 0 && !list->isEditing())
            list->edit();
    });
    // Without its number the row could never be changed or deleted in the
    // table: it is written at once, numbered under the table's lock.
    dbf::Table::WriteLock lock(list->table());
    const int key = list->fieldIndexOrThrow(u"n_rec");
    double largest = 0;
    for (int row = 0; row < list->rowCount(); ++row)
        largest = qMax(largest, list->value(row, key).toDouble());
    giveStartValues(qMax(qint64(largest), list->maxKeyInTable()) + 1, true);
    list->post();
    list->apply();
}

void OrderDesk::preparePrint(rtf::RtfReport &report)
{
    dataset::ListQuery *list = m_dm.TAll;
    dataset::TableCursor *print = m_dm.tTmp;
    // Only the current document is printed, whatever rows are marked.
    const QString source = list->currentRow() >= 0 ? list->asText(u"n_rec") : QString();
    report.clearVariables();
    if (!m_dm.TVop->isOpen())
        m_dm.TVop->open();

    print->open();
    list->gotoKey(source);
    // The amount is printed from the variables, in figures and in words.
    printing::refillPrintTable(*print, *list, { QStringLiteral("sumd") });
    // Stored before the variables are worked out, so that a document whose
    // amount cannot be written still leaves its one record behind.
    print->post();

    // An order without a kind prints with the kind's box empty.
    const QString vop = list->asText(u"vop");
    std::optional<QString> kind;
    if (!vop.trimmed().isEmpty()) {
        kind = printing::paymentKindName(*m_dm.TVop, vop);
        if (!kind && m_view)
            m_view->warn(QStringLiteral("Операция ") + vop + QStringLiteral(" не описана"));
    }
    text::Money amount;
    try {
        // An order without an amount does not print: its box names the fault.
        const std::optional<text::Money> m = list->money(list->currentRow(), list->fieldIndex(u"sumd"));
        amount = m ? *m : text::toMoney(list->asText(u"sumd"));
    } catch (const ConvertError &e) {
        throw Error(inField(QStringLiteral("Сумма"), e));
    }
    for (const QString &v : printing::documentVariables(amount, kind))
        report.addVariable(v);
}

QString OrderDesk::describeCurrent(const QString &opening, const QString &ending) const
{
    const dataset::DataSet *list = m_dm.TAll;
    auto field = [list](const char16_t *name) {
        return list->isOpen() && list->currentRow() >= 0 ? list->asText(name) : QString();
    };
    return opening + field(u"ndoc") + QStringLiteral(" Сумма: ") + field(u"sumd")
        + QStringLiteral(" Банк Плательщика: ") + field(u"bica")
        + QStringLiteral(" Счет Плательщика: ") + field(u"lsa") + ending;
}

void OrderDesk::locate(const QString &typed)
{
    dataset::ListQuery *list = m_dm.TAll;
    const QString field = list->isOpen() ? list->macro(OrderMacro) : QString();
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

std::optional<QString> OrderDesk::addVatClause(const QString &purpose, int *tooLongFor)
{
    dataset::ListQuery *list = m_dm.TAll;
    const bool has = list->isOpen() && list->currentRow() >= 0;
    const qint64 rate = has ? list->asInteger(u"nds") : 0;
    const text::Money amount = has ? list->asMoney(u"sumd") : text::Money();
    const std::optional<QString> withClause
        = purposeWithVatClause(purpose, amount, rate, m_options.Ends);
    if (!withClause)
        return withClause;
    const int width = list->fieldWidth(list->fieldIndexOrThrow(u"nazn"));
    if (withClause->size() > width) {
        // Cut to the field, the clause would lose its amount's end.
        if (tooLongFor)
            *tooLongFor = width;
        return std::nullopt;
    }
    list->edit();
    list->setValue(u"nazn", *withClause);
    list->post();
    return withClause;
}

QString OrderDesk::templatePath() const
{
    const dataset::ListQuery *list = m_dm.TAll;
    return list->isOpen() && list->currentRow() >= 0 ? list->asText(u"print_shab") : QString();
}

void OrderDesk::setTemplatePath(const QString &path)
{
    dataset::ListQuery *list = m_dm.TAll;
    if (!list->isOpen() || list->currentRow() < 0)
        return;
    list->edit();
    list->setValue(u"print_shab", path);
    list->post();
}

PackResult OrderDesk::pack()
{
    dataset::ListQuery *list = m_dm.TAll;
    const QString order = list->macro(u"order");
    qint64 current = -1;
    if (list->isOpen() && list->currentRow() >= 0 && !list->isNull(u"n_rec"))
        current = list->asInteger(u"n_rec");
    // Only what holds the document table lets go of it.
    const bool cursorWasOpen = m_dm.TAll_->isOpen();
    list->close();
    m_dm.TAll_->close();

    auto reopen = [&](qint64 number) {
        if (cursorWasOpen)
            m_dm.TAll_->open();
        list->setMacro(u"order", order);
        if (number >= 0)
            list->gotoKey(QString::number(number));
        changed();
    };
    PackResult packed;
    try {
        packed = packDocumentTable(TDM1::dbfPath(DocumentFile), current);
    } catch (const Error &) {
        // The pack's failure is the one to tell.
        try {
            reopen(current);
        } catch (const Error &) {
        }
        throw;
    }
    // The same document stays current, under its new number.
    reopen(packed.currentNumber);
    return packed;
}

} // namespace zrn::store
