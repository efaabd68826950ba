#pragma once

#include "import/importprogress.h"
#include "import/orderfile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zrn::dataset {
class ListQuery;
}
namespace zrn::exchange {
struct Read;
}
namespace zrn::settings {
struct OptionsRecord;
}
namespace zrn {
class Prompts;
}

namespace zrn::importing {

// The main window's "import from file": asks for a payment-order file, counts
// and converts its orders with the progress window showing, appends them to
// the document list numbered after the largest record number, writes them to
// the document table and reports how many there were.
//
// Errors propagate to the caller's guard, which shows them: a file that cannot
// be opened changes nothing; a line that does not convert leaves the orders
// before it in the list as pending changes, not written, and drops its own.
// The progress window is hidden at the end and on every failure.
class OrderFileCommand : public QObject
{
    Q_OBJECT

public:
    static inline const QString CountingText = QStringLiteral("Подсчет колличества строк: ");
    static inline const QString RemainingText = QStringLiteral("Осталось импортировать: ");
    static inline const QString SummaryCaption = QStringLiteral("Импортирование");
    static inline const QString SummaryText = QStringLiteral("Импортировано  документов : ");

    // `controls` are the window's bound controls and grids over the list, or
    // nullptr.
    OrderFileCommand(dataset::ListQuery &list, const settings::OptionsRecord &options,
        ListControls *controls = nullptr, QObject *parent = nullptr);

    // The folder and file name that the next file dialog offers instead of
    // the working folder; the FTP window sets them to the file it downloaded.
    // They hold for one run.
    void presetFile(const QString &folder, const QString &name);

    // The whole command. `workFolder` is made current again once the dialog
    // has closed (a dialog may change it); the dialog offers `offered` (a
    // file the FTP window downloaded) when it is given. Returns the number of
    // orders imported, or -1 when the dialog was cancelled.
    int run(Prompts &ask, OrderImportProgress &progress, const QString &workFolder,
        const QString &offered = QString());

    // Everything after the dialog, on the file given: the two passes and the
    // apply. Shows no summary box and leaves the progress window showing when
    // it succeeds; hides it when it fails. Its questions (repeats, a bank's
    // statement) go to `ask`; without one they take their default, Yes.
    int importFile(const QString &path, OrderImportProgress &progress, Prompts *ask = nullptr);

    // Pins the date and time of day of the conversions (tests); invalid values
    // go back to the clock.
    void setClock(const QDate &today, const QTime &now);

    // The summary's addition after an exchange file: the sections of other
    // kinds skipped, the keys the table has no field for.
    static inline const QString SkippedText = QStringLiteral("Пропущено документов других видов: ");
    static inline const QString MissingText
        = QStringLiteral("Не перенесены (в таблице нет полей): ");
    static inline const QString UnknownText = QStringLiteral("Пропущены поля: ");
    static inline const QString RefusedText = QStringLiteral("Не импортированы документы");

    // Orders of the file that the table (or the file itself, earlier) holds
    // already: the clerk skips them (Yes, the default), takes them anyway
    // (No) or imports nothing (Cancel).
    static inline const QString RepeatsText = QStringLiteral(
        "Эти документы уже есть в таблице или повторяются в файле "
        "(тот же номер, дата, сумма, счета плательщика и получателя):");
    static inline const QString RepeatsQuestion = QStringLiteral(
        "Пропустить повторы?\n«Да» — пропустить их, «Нет» — импортировать и их, "
        "«Отмена» — не импортировать ничего.");
    static inline const QString RepeatsSkippedText = QStringLiteral("Пропущено повторов: ");
    static inline const QString RepeatsTakenText = QStringLiteral("Импортированы и повторы: ");
    static inline const QString CancelledText = QStringLiteral("Импорт отменён: ничего не сохранено.");

    // A bank's statement: outgoing only (Yes, the default), all (No) or
    // none (Cancel).
    static inline const QString StatementCaption = QStringLiteral("Выписка банка");
    static inline const QString StatementQuestion = QStringLiteral(
        "Взять только исходящие документы?\n«Да» — только исходящие, «Нет» — все, "
        "«Отмена» — ни одного.");
    static inline const QString IncomingLeftText = QStringLiteral("Входящие документы выписки не взяты: ");

    // A statement that shows outgoing documents debited first offers to
    // mark the clerk's orders paid by them: marked (Yes, the default; then
    // no document of it is taken, they are the clerk's own orders), the
    // question what to take (No), or nothing (Cancel).
    static inline const QString PaidQuestion = QStringLiteral(
        "Отметить списанные по выписке поручения как оплаченные?\n«Да» — отметить (документы "
        "выписки не берутся), «Нет» — не отмечать, а выбрать, какие документы взять, "
        "«Отмена» — ничего не делать.");
    static inline const QString NoPaidFieldText = QStringLiteral(
        "Отметить поручения оплаченными нельзя: в таблице нет поля DATE_SP "
        "(обновите таблицы: zornik-setup --upgrade ПАПКА).\n");
    static inline const QString PaidMarkedText = QStringLiteral("Отмечено оплаченными: ");
    static inline const QString PaidKeptText = QStringLiteral("Уже отмечены той же датой: ");
    static inline const QString UnmatchedText
        = QStringLiteral("Исходящие документы выписки, которых нет среди поручений");
    static inline const QString NotShownText
        = QStringLiteral("Поручения периода выписки, которых в ней нет");
    static inline const QString NoPeriodText = QStringLiteral(
        "Период выписки не указан: поручения, которых в ней нет, не перечислены.");

private:
    // The bank-client exchange file ("1CClientBankExchange" on its first
    // line), which the same command reads: its payment orders join the list
    // as the lines of an order file do, numbered and written the same way.
    static bool isExchange(QFile &file);
    int importExchange(QFile &file, OrderImportProgress &progress);
    // Numbers the converted rows (`lines`: where each came from) and lets
    // them join the list, asking first about those that repeat orders there
    // or in the file. Returns the number joined.
    int store(class OrderBatch &batch, QList<QByteArray> &rows, const QList<int> &lines);
    // The same for `count` rows laid one after another in `block`, each as
    // long as a blank row; the rows kept close up and join the list as one
    // block.
    int store(class OrderBatch &batch, QByteArray &block, int count, const QList<int> &lines);
    // Which of `count` rows join the list: those that repeat orders of the
    // list or of the file are asked about. Nothing when the clerk cancels.
    std::optional<QList<bool>> keptRows(
        int count, const std::function<QByteArrayView(int)> &rowAt, const QList<int> &lines);
    // Marks the orders the statement shows debited, applies and notes what
    // it did in the summary.
    void markPaidFrom(const struct exchange::Read &read);

    dataset::ListQuery &m_list;
    const settings::OptionsRecord &m_options;
    ListControls *m_controls;
    QDate m_today;
    QTime m_now;
    QString m_presetFolder;
    QString m_presetName;
    QString m_summaryNote; // what the last file adds to the summary
    Prompts *m_ask = nullptr; // whom the questions of an import go to
};

} // namespace zrn::importing
