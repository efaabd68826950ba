// The order import's reading of a bank-client exchange file.

#include "import/ordercommand.h"

#include "exchange/clientbank.h"
#include "import/orderbatch.h"
#include "import/paidmarks.h"
#include "platform/dataset/listquery.h"
#include "platform/error.h"
#include "platform/text/codepage.h"
#include "platform/text/formats.h"
#include "platform/text/money.h"
#include "platform/prompts.h"

#include <QFile>
#include <QScopeGuard>

#include <array>
#include <cstring>

namespace zrn::importing {

namespace {

// A text that fits its character field into the row, in code page 1251 and
// padded with blanks, as the engine writes it; straight into the row's
// bytes, for the many values of a large file. False for one that does not
// fit, which the engine then writes.
bool putText(const dbf::Field &f, QByteArray &record, QStringView value)
{
    if (f.offset < 1 || value.size() > f.width || qsizetype(f.offset) + f.width > record.size())
        return false;
    char *out = record.data() + f.offset;
    const qsizetype n = text::toCp1251(value, out);
    std::memset(out + n, ' ', size_t(f.width - n));
    return true;
}

// A date into its date field as the engine writes it (YYYYMMDD); false for
// one the engine is left to judge.
bool putDate(const dbf::Field &f, QByteArray &record, const QDate &date)
{
    return f.type == 'D' && f.width == 8 && f.offset >= 1 && qsizetype(f.offset) + 8 <= record.size()
        && dbf::putDateDigits(date, record.data() + f.offset);
}

// An amount into a numeric field of two decimals by its digits; false for
// one the engine is left to write (or to refuse: too wide for the field).
bool putMoney(const dbf::Field &f, QByteArray &record, text::Money amount)
{
    return f.offset >= 1 && qsizetype(f.offset) + f.width <= record.size()
        && putAmountDigits(f, record.data() + f.offset, amount);
}

} // namespace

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

    exchange::Read read = exchange::readExchange(bytes, [this](const QString &name) {
        const int index = m_list.fieldIndex(name);
        return index < 0 ? 0 : m_list.fieldWidth(index);
    });

    // A statement is the bank's account of what went and came: its
    // incoming payments are no orders of the clerk's to send.
    QList<int> chosen;
    for (int i = 0; i < read.orders.size(); ++i)
        chosen << i;
    if (read.statement) {
        const int outgoing = int(read.outgoing.count(true));
        const int incoming = int(read.orders.size()) - outgoing;
        QString what = QStringLiteral("Файл — выписка банка, а не поручения к отправке.\n");
        what += (read.accounts.size() == 1 ? QStringLiteral("Счёт: ") : QStringLiteral("Счета: "))
            + (read.accounts.isEmpty() ? QStringLiteral("не указан") : read.accounts.join(QStringLiteral(", ")));
        if (read.from.isValid() || read.to.isValid())
            what += QStringLiteral(", период с %1 по %2")
                        .arg(read.from.toString(QStringLiteral("dd.MM.yyyy")),
                            read.to.toString(QStringLiteral("dd.MM.yyyy")));
        what += QStringLiteral(".\nСписано со счёта (исходящие): %1, поступило на счёт (входящие): %2.\n\n")
                    .arg(outgoing)
                    .arg(incoming);
        bool debited = false;
        for (int i = 0; i < read.orders.size() && !debited; ++i)
            debited = read.outgoing.at(i) && read.debited.value(i).isValid();
        if (debited && !canMarkPaid(m_list)) {
            what += NoPaidFieldText + u'\n';
        } else if (debited) {
            const Prompts::Answer mark = m_ask
                ? m_ask->question(StatementCaption, what + PaidQuestion)
                : Prompts::Answer::Yes;
            if (mark == Prompts::Answer::Cancel) {
                m_summaryNote += u'\n' + CancelledText;
                return 0;
            }
            if (mark != Prompts::Answer::No) {
                markPaidFrom(read);
                return 0;
            }
        }
        const Prompts::Answer answer = m_ask
            ? m_ask->question(StatementCaption, what + StatementQuestion)
            : Prompts::Answer::Yes;
        if (answer == Prompts::Answer::Cancel) {
            m_summaryNote += u'\n' + CancelledText;
            return 0;
        }
        if (answer != Prompts::Answer::No) {
            chosen.clear();
            for (int i = 0; i < read.orders.size(); ++i)
                if (read.outgoing.at(i))
                    chosen << i;
            if (incoming > 0)
                m_summaryNote += u'\n' + IncomingLeftText + QString::number(incoming);
        }
    }

    progress.start();
    auto hide = qScopeGuard([&progress] { progress.finish(); });
    const int total = int(chosen.size());
    progress.setMaximum(total);

    OrderBatch batch(m_list, m_controls);
    const QString timeIn
        = text::timeToString(m_now.isValid() ? m_now : QTime::currentTime()).left(6);
    const int timeField = m_list.fieldIndexOrThrow(u"time_in");

    // Each order into the bytes of a new row; a value the table refuses
    // (an amount too large for its field) refuses that order alone.
    QStringList refused = read.refused;
    // Each field's column looked up once, not once an order.
    std::array<int, exchange::Order::Places> columns;
    columns.fill(-1);
    auto column = [&](int place) {
        int &c = columns[size_t(place)];
        if (c < 0)
            c = m_list.fieldIndexOrThrow(exchange::Order::fieldAt(place));
        return c;
    };
    QList<QByteArray> rows;
    QList<int> lines;
    rows.reserve(total);
    lines.reserve(total);
    // Every row takes the same time: it is written into the blank row once,
    // unless the table refuses it, when each order is refused for it.
    const QString timeName = QStringLiteral("time_in");
    QByteArray blank = batch.blank();
    bool stamped = false;
    try {
        m_list.setValueIn(blank, timeField, timeIn);
        stamped = true;
    } catch (const DbError &) {
        blank = batch.blank();
    }
    for (int n = 0; n < total; ++n) {
        const int i = chosen.at(n);
        // Done with once its row is made: the memory of its texts serves
        // the rows that follow, not fresh pages.
        const exchange::Order order = std::move(read.orders[i]);
        QByteArray record = blank;
        int place = -1; // the one being written; -1 for the time
        try {
            for (int p = 0; p < exchange::Order::Places; ++p) {
                if (!order.has(p))
                    continue;
                place = p;
                const int at = column(p);
                const dbf::Field &f = m_list.field(at);
                bool put = false;
                switch (exchange::Order::kindAt(p)) {
                case exchange::Order::Kind::Text:
                    put = f.type == 'C' && putText(f, record, order.textAt(p));
                    break;
                case exchange::Order::Kind::Date:
                    put = putDate(f, record, order.valueAt(p).toDate());
                    break;
                case exchange::Order::Kind::Money:
                    put = putMoney(f, record, order.valueAt(p).value<text::Money>());
                    break;
                }
                if (!put)
                    m_list.setValueIn(record, at, order.valueAt(p));
            }
            if (!stamped) {
                place = -1;
                m_list.setValueIn(record, timeField, timeIn);
            }
            rows.append(std::move(record));
            lines.append(read.lines.at(i));
        } catch (const DbError &e) {
            refused << exchange::orderTitle(order)
                    + QStringLiteral(", строка %1: поле %2: %3")
                          .arg(read.lines.at(i))
                          .arg((place < 0 ? timeName : exchange::Order::fieldAt(place)).toUpper(),
                              exchange::shortHead(e.text()));
        }
        progress.setPosition(n + 1);
        // The status bar redraws its text on every message; a count that
        // changes a thousand times faster than the eye reads is shown less often.
        if ((n + 1) % 256 == 0 || n + 1 == total)
            progress.setStatus(RemainingText + QString::number(total - n - 1));
    }
    const int stored = store(batch, rows, lines);
    m_list.apply();
    hide.dismiss();

    if (read.skipped > 0)
        m_summaryNote += u'\n' + SkippedText + QString::number(read.skipped);
    if (!refused.isEmpty()) {
        constexpr int Shown = 100;
        QStringList named = refused.mid(0, Shown);
        if (refused.size() > Shown)
            named << QStringLiteral("… и ещё %1").arg(refused.size() - Shown);
        m_summaryNote += u'\n' + RefusedText + QStringLiteral(" (%1):\n").arg(refused.size())
            + named.join(u'\n');
    }
    if (!read.unknown.isEmpty())
        m_summaryNote += u'\n' + UnknownText + read.unknown.join(QStringLiteral(", "));
    if (!read.missing.isEmpty())
        m_summaryNote += u'\n' + MissingText + read.missing.join(QStringLiteral(", "));
    return stored;
}

void OrderFileCommand::markPaidFrom(const exchange::Read &read)
{
    const PaidMarks marks = markPaid(m_list, read);
    m_list.apply();
    m_summaryNote += u'\n' + PaidMarkedText + QString::number(marks.marked);
    if (marks.kept > 0)
        m_summaryNote += u'\n' + PaidKeptText + QString::number(marks.kept);
    // Named one a line, a hundred at most: a year's statement would fill
    // the screen.
    auto named = [this](const QString &what, const QStringList &items) {
        if (items.isEmpty())
            return;
        constexpr int Shown = 100;
        QStringList lines = items.mid(0, Shown);
        if (items.size() > Shown)
            lines << QStringLiteral("… и ещё %1").arg(items.size() - Shown);
        m_summaryNote += u'\n' + what + QStringLiteral(" (%1):\n").arg(items.size())
            + lines.join(u'\n');
    };
    named(UnmatchedText, marks.unmatched);
    // A document that did not convert was matched against nothing.
    named(RefusedText, read.refused);
    if (marks.periodKnown)
        named(NotShownText, marks.notShown);
    else
        m_summaryNote += u'\n' + NoPeriodText;
}

} // namespace zrn::importing
