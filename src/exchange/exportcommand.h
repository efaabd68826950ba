#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "exchange/clientbank.h"

namespace zrn {
class Prompts;
}
namespace zrn::dataset {
class DataSet;
}

namespace zrn::exchange {

// The list page's "Экспорт": the chosen payment orders written into an
// exchange file for the bank's client program. Orders a bank would reject
// are named first, and the clerk exports the rest or nothing; the file is
// written whole; a summary says how many went and what the format made the
// export change.
//
// Errors propagate to the caller's guard, which shows them; a file that
// cannot be written is left as it was.
class ExportCommand : public QObject
{
    Q_OBJECT

public:
    explicit ExportCommand(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    static inline const QString Caption = QStringLiteral("Экспорт в банк");
    static inline const QString WarningCaption = QStringLiteral("Предупреждение");
    static inline const QString NothingText = QStringLiteral("Нет документов для экспорта");
    static inline const QString ProblemsText = QStringLiteral("Банк не примет эти документы:");
    static inline const QString RestQuestion = QStringLiteral("Выгрузить остальные документы (");
    static inline const QString NoneLeftText = QStringLiteral("Выгружать нечего.");
    static inline const QString SummaryText = QStringLiteral("Выгружено документов: ");
    static inline const QString ChangesText = QStringLiteral("При выгрузке изменено:");
    static inline const QString Filter
        = QStringLiteral("Файлы обмена с банком (*.txt);;Все файлы (*)");

    // The name the file dialog proposes: "to_bank_<yyyyMMdd>.txt".
    static QString proposedName(const QDate &day);

    // The orders of `rows` that a bank would take, in their order, and one
    // line for each of the others naming it and what the bank would reject.
    struct Checked
    {
        QList<Order> orders;
        QStringList rejected;
    };
    static Checked checkedOrders(const dataset::DataSet &list, const QList<int> &rows);

    // The whole command over `rows` of `list` (the marked rows in the list's
    // order; none means the current row). The dialog starts in the working
    // folder's "import"; `workFolder` is made current again once it has
    // closed. Returns the number of orders written, or -1 when nothing was.
    int run(
        Prompts &ask, dataset::DataSet &list, const QList<int> &rows, const QString &workFolder);

    // Pins the moment the file is made (tests); an invalid one goes back to
    // the clock.
    void setClock(const QDateTime &now) { m_now = now; }

private:
    QDateTime m_now;
};

} // namespace zrn::exchange
