#pragma once

#include "platform/ui/uionly.h"

#include "platform/dataset/dataset.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace zrn::ui {

// The link between bound controls and a data set. It can be pointed at
// another data set (the client book shares one source between two tables);
// the controls follow it.
class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(QObject *parent = nullptr);
    explicit DataSource(dataset::DataSet *dataSet, QObject *parent = nullptr);

    dataset::DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(dataset::DataSet *dataSet);

signals:
    // The data set was replaced: everything bound must be read anew.
    void dataSetChanged();
    // The current row is another one or its values changed.
    void recordChanged();
    void stateChanged(zrn::dataset::DataSet::State state);
    void rowAppended(int row);

private:
    QPointer<dataset::DataSet> m_dataSet;
    QList<QMetaObject::Connection> m_links;
};

// What every bound control keeps: its source and the name of its field.
class FieldLink
{
public:
    DataSource *dataSource() const { return m_source; }
    const QString &dataField() const { return m_field; }
    dataset::DataSet *dataSet() const { return m_source ? m_source->dataSet() : nullptr; }
    // The field's index in the data set, -1 when it is closed or lacks it.
    int fieldIndex() const;
    bool hasRecord() const;

    QPointer<DataSource> m_source;

protected:
    // Writes what the user put into the control into the field of the current
    // row, inside the guard; the control's own refresh is held back meanwhile
    // so that it does not overwrite what is being typed.
    void writeField(QWidget *control, const QVariant &value);
    // Sets the field; a value the field refuses fails with an error that
    // names the control as the clerk knows it (its accessible name).
    void setFieldValue(QWidget *control, const QVariant &value);
    // A refresh runs inside the data set's notifications, some of them sent
    // from a destructor, so it never throws: a value it cannot show is shown
    // as no value, and its error is told to the clerk once, after the action
    // that brought it up rather than from the middle of it.
    void reportUnshown(QWidget *control, const QString &text);

    QString m_field;
    QString m_unshown;
    bool m_updating = false;
};

} // namespace zrn::ui
