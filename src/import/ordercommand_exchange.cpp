// The order import's reading of a bank-client exchange file.

#include "import/ordercommand.h"

#include "exchange/clientbank.h"
#include "import/orderbatch.h"
#include "platform/dataset/listquery.h"
#include "platform/error.h"
#include "platform/text/formats.h"

#include <QFile>
#include <QScopeGuard>

namespace zrn::importing {

bool OrderFileCommand::isExchange(QFile &file)
{
    return exchange::isExchangeFile(file.peek(exchange::FirstLine.size() + 4));
}

int OrderFileCommand::importExchange(QFile &file, OrderImportProgress &progress)
{
    if (!file.seek(0))
        throw IoError(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IoError(file.errorString());
    file.close();

    progress.start();
    auto hide = qScopeGuard([&progress] { progress.finish(); });
    const exchange::Read read = exchange::readExchange(bytes, [this](const QString &name) {
        const int index = m_list.fieldIndex(name);
        return index < 0 ? 0 : m_list.fieldWidth(index);
    });
    const int total = int(read.orders.size());
    progress.setMaximum(total);

    // Numbered and written as the lines of an order file are.
    OrderBatch batch(m_list, m_controls);
    const QString timeIn
        = text::timeToString(m_now.isValid() ? m_now : QTime::currentTime()).left(6);

    // As the lines of an order file go in: each order into the bytes of a
    // new row, the rows joining the list together, also when one fails.
    for (int i = 0; i < total; ++i) {
        const exchange::Order &order = read.orders.at(i);
        QByteArray record = batch.blank();
        QString field;
        try {
            for (auto it = order.cbegin(); it != order.cend(); ++it) {
                field = it.key().toUpper();
                m_list.setValueIn(record, m_list.fieldIndexOrThrow(it.key()), it.value());
            }
            field = QStringLiteral("TIME_IN");
            m_list.setValueIn(record, m_list.fieldIndexOrThrow(u"time_in"), timeIn);
            field = QStringLiteral("N_REC");
            m_list.setValueIn(record, m_list.fieldIndexOrThrow(u"n_rec"), batch.nextNumber());
        } catch (const DbError &e) {
            // A value the table refuses: the order goes, those before it
            // stay, and the box names its section's line.
            batch.flush();
            throw DbError(QStringLiteral("Строка %1, поле %2: %3")
                              .arg(read.lines.at(i))
                              .arg(field, e.text()));
        }
        batch.add(record);
        progress.setPosition(i + 1);
        progress.setStatus(RemainingText + QString::number(total - i - 1));
    }
    batch.flush();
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
