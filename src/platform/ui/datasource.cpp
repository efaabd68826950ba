/*
 * Relays a data set's signals to bound controls through a source that can be switched to another
 * set, and carries a control's value back into the current row. FieldLink looks its field up by
 * name at each use, so it follows such a switch. While a write runs, m_updating turns away a
 * nested one.
 */
#include "platform/ui/datasource.h"

#include "platform/ui/dialogs.h"

#include <QScopeGuard>
#include <QWidget>

namespace zrn::ui {

using dataset::DataSet;

DataSource::DataSource(QObject *parent)
    : QObject(parent)
{
}

DataSource::DataSource(DataSet *dataSet, QObject *parent)
    : QObject(parent)
{
    setDataSet(dataSet);
}

void DataSource::setDataSet(DataSet *dataSet)
{
    // Otherwise the former data set would go on reporting its rows through this source.
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        auto changed = [this] { emit recordChanged(); };
        m_links << connect(dataSet, &DataSet::reset, this, changed)
                << connect(dataSet, &DataSet::currentRowChanged, this, changed)
                << connect(dataSet, &DataSet::rowChanged, this,
                           [this](int row) {
                               // Bound controls show the current row alone, so changes in other
                               // rows are not passed on.
                               if (m_dataSet && row == m_dataSet->currentRow())
                                   emit recordChanged();
                           })
                << connect(dataSet, &DataSet::stateChanged, this, &DataSource::stateChanged)
                << connect(dataSet, &DataSet::rowAppended, this, &DataSource::rowAppended);
    }
    emit dataSetChanged();
    emit recordChanged();
}

int FieldLink::fieldIndex() const
{
    const DataSet *ds = dataSet();
    return ds && ds->isOpen() ? ds->fieldIndex(m_field) : -1;
}

void FieldLink::writeField(QWidget *control, const QVariant &value)
{
    DataSet *ds = dataSet();
    if (m_updating || !ds || fieldIndex() < 0)
        return;
    guard(control, [&] {
        m_updating = true;
        // Clears the flag even when setFieldValue throws; left set, it would block every later
        // write.
        auto done = qScopeGuard([this] { m_updating = false; });
        setFieldValue(control, value);
    });
}

void FieldLink::setFieldValue(QWidget *control, const QVariant &value)
{
    try {
        dataSet()->setValue(m_field, value);
    } catch (const Error &e) {
        throw Error(inField(control->accessibleName(), e));
    }
}

void FieldLink::reportUnshown(QWidget *control, const QString &text)
{
    // Refreshing the same bad value again queues no second message; a different text does.
    if (text == m_unshown)
        return;
    m_unshown = text;
    // With the control as context, the queued call is dropped if the control is destroyed first.
    QMetaObject::invokeMethod(
        control, [control, text] { dialogs().error(control, text); }, Qt::QueuedConnection);
}

bool FieldLink::hasRecord() const
{
    const DataSet *ds = dataSet();
    return ds && ds->isOpen() && ds->currentRow() >= 0 && fieldIndex() >= 0;
}

} // namespace zrn::ui
