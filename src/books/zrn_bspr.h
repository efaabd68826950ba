#pragma once

#include "platform/ui/dialogs.h"

#include <QDialog>

class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace zrn::store {
class TDM1;
}
namespace zrn::ui {
class DBEdit;
class DBGrid;
} // namespace zrn::ui

namespace zrn::books {

// The bank directory as a sortable list: find a bank as you type, add,
// change and delete banks, and copy the chosen bank into the payer's or the
// payee's side of the current document (the main window's PayerBank says
// which). Made once; keeps its page, sort and search text between openings.
class TBDFindBnkseek : public QDialog
{
    Q_OBJECT

public:
    TBDFindBnkseek(store::TDM1 &dm, const bool &PayerBank, QWidget *parent = nullptr);

    // Whether a choice during the last showing copied a bank into the document.
    bool chosen() const { return m_chosen; }

    // Reads the bank list anew from bank.dbf (after the directory was
    // replaced), keeping its sort; unapplied changes are asked about first.
    // Does nothing while the list has not been opened yet: it is read when
    // the dialog is next shown.
    void reopenBanks();

    // Handlers.
    void FormActivate();
    void EFindBnkseekChange();
    void RxDBGBankTitleBtnClick(int column, const QString &field);
    // Choose the current bank; false when the clerk, asked about unsaved
    // edits of the list, chose to stay in the dialog.
    bool OKBtnClick();
    void Button1Click(); // "Добавить"
    void Button2Click(); // "Удалить"
    void Button3Click(); // "Сохранить"
    void Button4Click(); // "Отменить"

    QTabWidget *PCBankList;
    QWidget *TabSheet1; // "Банк"
    QWidget *TSBankDetal; // "Подробно"
    ui::DBGrid *RxDBGBank;
    QGroupBox *GroupBox1;
    ui::DBEdit *DBEnewnum, *DBEksnp, *DBEnamep, *DBEnamen, *DBEnnp;
    QPushButton *Button3, *Button4;
    QLineEdit *EFindBnkseek;
    QPushButton *Button1, *Button2, *OKBtn, *CancelBtn;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void command(void (TBDFindBnkseek::*handler)());
    void choose();
    void setSort(const QString &field);
    // Unapplied changes before a re-sort or a re-read: applied on Yes,
    // dropped on No; false on Cancel (nothing is to happen).
    bool settlePending();
    // The question about edits of the list not yet in bank.dbf: No without a
    // question when there are none.
    ui::Dialogs::Answer askAboutEdits();
    // Whether a key typed on the grid belongs to the search box.
    bool typesIntoSearch(const QKeyEvent &key) const;
    // Reads the list anew in its sort, dropping what was not applied.
    void reread();
    // A bank added in this dialog and still blank in the file goes from it
    // again; true when it went (the list still shows it).
    bool dropBlankNewBank();

    store::TDM1 &m_dm;
    const bool &m_payerBank;
    bool m_chosen = false;
    QString m_newBank; // N_REC of the bank "Добавить" wrote, until it is filled
};

} // namespace zrn::books
