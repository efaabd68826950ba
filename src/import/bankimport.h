#pragma once

#include <QObject>
#include <QString>

namespace zrn {
class Prompts;
}
namespace zrn::settings {
struct OptionsRecord;
}
namespace zrn::store {
class TDM1;
}

namespace zrn::importing {

// What the bank directory import shows while it works: in the options dialog
// the group box GBImport with the gauge GbankImport and the label LindImport.
// The command calls it at most every progressInterval() milliseconds (and
// always for the first and the last bank), so an implementation may repaint
// on every call.
class BankImportProgress
{
public:
    virtual ~BankImportProgress() = default;
    // Shows the progress with the gauge's maximum and the gauge at 0.
    virtual void start(int maximum) = 0;
    // The gauge at `done` and the label's text (RemainingText and the count).
    virtual void step(int done, const QString &status) = 0;
    // Hides it again; called after the summary box and on every failure.
    virtual void finish() = 0;
};

// The bank directory import ("Начать импорт" on the options dialog's tab
// "Импорт справочников"): asks for the central bank's directory file, offers
// to empty the directory first (option CBsprOldDel), copies the banks into
// "bank.dbf" and reports how many.
//
// The source is recognised by its content: a dBASE table in the BNKSEEK
// layout (NEWNUM, NAMEP, NAMEN, NNP, KSNP, names converted from code page 866
// while CBSprConvert is on, read for every bank), or the central bank's ED807
// XML directory, plain or inside a zip archive (no conversion).
//
// The source streams in one pass into a new directory file, which is renamed
// over the old one only once the whole source has been read and checked, so
// a source that cannot be read leaves the old directory whole. A refresh
// without emptying replaces the directory's entry of every BIC it brings
// (under that entry's N_REC) and adds the new ones numbered after the
// largest N_REC: no BIC is held twice. Deleted source records are not
// imported.
//
// Errors propagate to the caller's guard, which shows them; their text names
// the file, and the record where there is one.
class BankImportCommand : public QObject
{
    Q_OBJECT

public:
    static inline const QString EmptyCaption
        = QStringLiteral("Подтвердите удаление из базы данных");
    static inline const QString EmptyQuestion
        = QStringLiteral("Хотите удалить ВСЕ записи из базы данных? Удалить ? ");
    static inline const QString RemainingText = QStringLiteral("Осталось импортировать: ");
    // While an ED807 document is read, whose banks are known only at its
    // end: the gauge shows the share of the document read, out of
    // GaugeSteps, the label the banks read so far; the last step says
    // RemainingText and 0.
    static inline const QString ReadText = QStringLiteral("Прочитано банков: ");
    static constexpr int GaugeSteps = 1000;
    static inline const QString SummaryCaption = QStringLiteral("Импортирование");
    static inline const QString SummaryText = QStringLiteral("Импортировано  документов : ");
    // Asked before the import when the bank dialog's list holds edits that
    // were not written to the directory.
    static inline const QString PendingCaption = QStringLiteral("Справочник банков");
    static inline const QString PendingQuestion = QStringLiteral(
        "В справочнике банков есть несохранённые изменения. Сохранить их перед импортом ? ");

    // `dm` holds the bank directory Tspr_base and the bank dialog's list
    // RxQListbank (reopened after a run so that the dialog shows the new
    // banks); the options are read at the moment of use.
    BankImportCommand(
        store::TDM1 &dm, const settings::OptionsRecord &options, QObject *parent = nullptr);

    // The whole command (BstartImportClick): the file dialog (no filter, title
    // or preset folder), `workFolder` made current again once it has closed,
    // the question about the bank list's pending edits, the emptying question
    // when CBsprOldDel is on, the import and the summary box. Returns the
    // number of banks imported, or -1 when the file dialog or a question was
    // cancelled (nothing changed then).
    int run(Prompts &ask, BankImportProgress &progress, const QString &workFolder);

    // Everything after the dialogs, on the file given: reads it, writes the
    // directory (emptied first when `emptyFirst`), reopens the bank list.
    // Shows no box, and leaves the progress showing when it succeeds (run()
    // hides it after the summary); hides it when it fails. Returns the number
    // of banks written.
    int importFile(const QString &path, bool emptyFirst, BankImportProgress &progress);

    // The least time between two progress steps; 50 ms unless a test sets it
    // (0: every bank).
    int progressInterval() const { return m_interval; }
    void setProgressInterval(int milliseconds) { m_interval = milliseconds; }

private:
    store::TDM1 &m_dm;
    const settings::OptionsRecord &m_options;
    int m_interval = 50;
};

} // namespace zrn::importing
