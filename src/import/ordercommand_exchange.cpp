// The order import's reading of a bank-client exchange file.

#include "import/ordercommand.h"

#include "exchange/clientbank.h"
#include "import/zrn_indi.h"
#include "platform/dataset/listquery.h"
#include "platform/dbf/table.h"
#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/datasource.h"

#include <QFile>
#include <QScopeGuard>

namespace zrn::importing {

bool OrderFileCommand::isExchange(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
        && exchange::isExchangeFile(file.read(exchange::FirstLine.size() + 4));
}

int OrderFileCommand::importExchange(const QString &path, TFimport &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IoError(file.errorString());
    file.close();

    progress.start();
    auto hide = qScopeGuard([&progress] { progress.hide(); });
    const exchange::Read read = exchange::readExchange(bytes, [this](const QString &name) {
        const int index = m_list.fieldIndex(name);
        return index < 0 ? 0 : m_list.fieldWidth(index);
    });
    const int total = int(read.orders.size());
    progress.setMaximum(total);

    if (m_controls)
        m_controls->setDataSet(nullptr);
    auto follow = qScopeGuard([this] {
        if (m_controls)
            m_controls->setDataSet(&m_list);
    });
    // Numbered as the lines of an order file are: after the largest n_rec,
    // under the table's lock until they are written.
    m_list.setMacro(u"order", QStringLiteral("n_rec"));
    m_list.last();
    dbf::Table::WriteLock lock(m_list.table());
    const qint64 last = m_list.currentRow() >= 0 ? m_list.asInteger(u"n_rec") : 0;
    qint64 number = qMax(last, m_list.maxKeyInTable());
    const QString timeIn
        = text::timeToString(m_now.isValid() ? m_now : QTime::currentTime()).left(6);

    // As the lines of an order file go in: each order into the bytes of a
    // new row, the rows joining the list together, also when one fails.
    const QByteArray blank = m_list.blankRow();
    QList<QByteArray> rows;
    auto addRows = [&] {
        m_list.appendPostedRows(rows);
        rows.clear();
    };
    for (int i = 0; i < total; ++i) {
        const exchange::Order &order = read.orders.at(i);
        QByteArray record = blank;
        QString field;
        try {
            for (auto it = order.cbegin(); it != order.cend(); ++it) {
                field = it.key().toUpper();
                m_list.setValueIn(record, m_list.fieldIndexOrThrow(it.key()), it.value());
            }
            field = QStringLiteral("TIME_IN");
            m_list.setValueIn(record, m_list.fieldIndexOrThrow(u"time_in"), timeIn);
            field = QStringLiteral("N_REC");
            m_list.setValueIn(record, m_list.fieldIndexOrThrow(u"n_rec"), double(number + 1));
        } catch (const DbError &e) {
            // A value the table refuses: the order goes, those before it
            // stay, and the box names its section's line.
            addRows();
            throw DbError(QStringLiteral("Строка %1, поле %2: %3")
                              .arg(read.lines.at(i))
                              .arg(field, e.text()));
        }
        rows.append(record);
        ++number;
        progress.setPosition(i + 1);
        progress.setStatus(RemainingText + QString::number(total - i - 1));
    }
    addRows();
    // The orders before a broken section stay pending, unsaved, as those
    // before a bad line of an order file do.
    if (!read.error.isEmpty())
        throw ConvertError(read.error);
    m_list.apply();
    hide.dismiss();

    if (read.skipped > 0)
        m_summaryNote += u'\n' + SkippedText + QString::number(read.skipped);
    if (!read.missing.isEmpty())
        m_summaryNote += u'\n' + MissingText + read.missing.join(QStringLiteral(", "));
    return total;
}

} // namespace zrn::importing
