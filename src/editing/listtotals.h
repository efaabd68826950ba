#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace zrn::dataset {
class DataSet;
}

namespace zrn::editing {

// Each row's amount of the document list in kopecks, kept beside the list
// and following its changes one row at a time, so typing into an order
// never sums the whole list. Tells `changed` whenever a sum may differ.
class ListTotals : public QObject
{
public:
    ListTotals(dataset::DataSet *list, std::function<void()> changed, QObject *parent);

    int count() const { return int(m_amounts.size()); }
    qint64 total() const { return m_total; }
    // The sum of the given rows; `counted` gets how many of them are rows.
    qint64 sumOf(const QList<int> &rows, int *counted) const;
    // The status bar's words: the count and the sum of the marked rows, or
    // of every row when fewer than two are marked.
    QString text(const QList<int> &marked) const;
    // Every row counted again.
    void countAll();

private:
    dataset::DataSet *m_list;
    std::function<void()> m_changed;
    QList<qint64> m_amounts;
    qint64 m_total = 0;
};

} // namespace zrn::editing
