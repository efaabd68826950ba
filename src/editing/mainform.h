#pragma once

#include <QColor>
#include <QHash>
#include <QStringList>
#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QFont;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace zrn::ui {
class FormStorage;
class DataSource;
class DBEdit;
class DBMemo;
class DBDateEdit;
class DBSpinEdit;
class DBComboBox;
class DBGrid;
class FileNameEdit;
} // namespace zrn::ui

#include "editing/bankbybic.h"
#include "editing/entrypage.h"
#include "import/importprogress.h"
#include "store/orderdesk.h"

namespace zrn::store {
class TDM1;
}
namespace zrn::settings {
struct OptionsRecord;
}

namespace zrn::importing {
class OrderFileCommand;
class TFimport;
}
namespace zrn::exchange {
class ExportCommand;
}
namespace zrn::books {
class BankDirectory;
class TBDFindBnkseek;
class TBDialogVop;
class TBDCli;
class TBDnazn;
} // namespace zrn::books
namespace zrn::ftp {
class TFCFIndicate;
class TFFtpOption;
class TFFtpWindow;
} // namespace zrn::ftp
namespace zrn::settings {
class TZrn_optd;
}
namespace zrn::ftpclient {
class Client;
}

namespace zrn::editing {

struct OrderProblem;
class TRegisterDialog;
class ListTotals;
class ProblemPanel;

// The main window: the toolbar, the menu, the document list and the entry
// page, and the commands that create, copy, save, cancel and delete payment
// orders. The commands ask the clerk what they must and leave the orders'
// rules to the order desk (store::OrderDesk), then refresh their boxes.
class TMainForm : public QMainWindow,
                  private store::OrderDeskView,
                  private importing::ListControls,
                  private EntryControls
{
    Q_OBJECT

public:
    TMainForm(store::TDM1 &dm, settings::OptionsRecord &options, QWidget *parent = nullptr);
    ~TMainForm() override;
    // Opens the tables, each only if the one before it opened; a failure is
    // shown and the start goes on with what is open. The start calls it once
    // the other windows are built: the list is read and sorted meanwhile.
    void FormCreate();

    // The dialogs that the start sequence makes after this window, each made
    // once, owned by this window and put here as it is made (null before).
    struct Windows
    {
        settings::TZrn_optd *Zrn_optd = nullptr;
        ftp::TFCFIndicate *FCFIndicate = nullptr;
        ftp::TFFtpOption *FFtpOption = nullptr;
        ftp::TFFtpWindow *FFtpWindow = nullptr;
        books::TBDFindBnkseek *BDFindBnkseek = nullptr;
        books::TBDialogVop *BDialogVop = nullptr;
        books::TBDCli *BDCli = nullptr;
        importing::TFimport *Fimport = nullptr;
        books::TBDnazn *BDnazn = nullptr;
    };
    Windows windows;

    // State of the window besides its controls.
    bool DocModified = false;
    bool FreshOnRecNo = false;
    bool PayerBank = false;
    bool PayerBook = false;
    QString SortCaption;
    QColor ColorOch3 = Qt::black;
    QColor ColorOch5 = Qt::black;
    // Orders the bank's statement shows debited; over the priority colours.
    QColor ColorPaid = Qt::darkGreen;
    QString StartDir;

    // The commands and handlers that the start sequence, the other windows,
    // tests and benchmarks call; the rest are the window's own.
    void BCnew();
    void BSaveDbClick();
    void SetMacro(const QString &name, const QString &value);
    void N5Click();

    // The list's row colours for priorities 3 and 5; the list is repainted.
    void setRowColours(const QColor &och3, const QColor &och5);
    void setPaidColour(const QColor &paid);

    // The window's state between runs (the section "main" of the window-state
    // file): placement, the grids' title buttons and column layouts, the
    // payment types, the entry grid's place. Restored when the window is
    // first shown, saved when it closes.
    ui::FormStorage &FSMain1() { return *m_storage; }
    QString StateFile = QStringLiteral("zrn_main.ini");

    // Asked before a pack while changes are not saved (mainform_pack.cpp).
    static inline const QString PackQuestion = QStringLiteral(
        "Изменения документов не сохранены в базе данных. Сохранить их и упаковать базу ? ");

    // Printing (mainform_print.cpp): the current document through its RTF
    // template.
    void BCprint();
    QString PrintTimeStamp() const;

    // The FTP client the FTP windows drive; one session for the whole run.
    ftpclient::Client *NMFTP1;

    // Payment-order import from a file (toolbar "Файл", menu "Импорт" -> "Из
    // файла").
    void BimportClick();
    // The same import of a file the FTP window downloaded, which its file
    // dialog offers; a failure is shown.
    void ImportDownloaded(const QString &file);
    importing::OrderFileCommand &importCommand();
    // Export to the bank's client program (mainform_export.cpp).
    exchange::ExportCommand &exportCommand();

    // A title click on one of the grids: the list re-sorted by its field.
    void RxDBGBankTitleBtnClick(ui::DBGrid *grid, int column, const QString &field);
    // The status bar's clock.
    void Timer1Timer();

    // Runs a command inside the one guard of the window: a failure is shown
    // in the standard error box and ends the command.
    void command(void (TMainForm::*handler)());

private:
    // Commands.
    void BCcopy();
    void RxSBsaveToDB();
    // What a save came to. An action that saves first goes on only after
    // Saved: a save the clerk declined at the order check's question wrote
    // nothing, and the typing stays on the page.
    enum class SaveOutcome { Saved, Declined };
    // Save (BSaveDbClick) telling its outcome.
    SaveOutcome saveOrder();
    void CopyDataFormToBase();
    void BCancelClick();
    void BCdel();
    void DelSelRow();
    void FreshData();
    void TabSheet3Show();
    void TabSheet3Exit();
    void StartBase();
    void FilePrintSetup();
    void FileExit();

    // The books (mainform_books.cpp): the openers of the bank search, the
    // payer and payee book, the purposes and the payment kinds, and the
    // saving of a saved document's values into the books.
    void SpeedButton1Click();
    void SpeedButton2Click();
    void N12Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void N13Click();
    void N14Click();
    void SpeedButton6Click();
    void N15Click();
    void SBvopClick();
    void N16Click();
    void saveCli();
    void savePol();
    void saveNazn();
    // "Настройки" -> "База Данных": the options dialog.
    void N11Click();
    // "Помощь" -> "O программе": the about box, made for the one showing.
    void O1Click();

    // Packing the document table (mainform_pack.cpp, toolbar "Упаковка БД").
    void RxSpeedButton11Click();
    static inline const QString PackCaption = QStringLiteral("Упаковка БД");
    // Said when the pack is done.
    static inline const QString PackDoneText
        = QStringLiteral("Удалено документов: %1, осталось: %2");

    // The template box that holds the document's template path.
    void FETemplateBeforeDialog();
    void FETemplateAfterDialog();
    void FETemplateExit();
    // The same order as one page of the standard form in PDF, drawn by the
    // program: the print button's menu "Печать в PDF" and the menu item.
    void BCprintPdf();
    // The marked orders of the list, or those of a period of document dates,
    // as one PDF register (mainform_register.cpp): the print button's menu
    // "Реестр…" and the menu item, after the dialog that chooses them.
    void BCregister();
    TRegisterDialog *DRegister = nullptr;

    // The FTP window (mainform_ftp.cpp): the toolbar's "FTP" refuses while no
    // user is set up; the menu's "Из файла по FTP" opens the window, which
    // then says what to set.
    void RxSpeedButton10Click();
    void FTP1Click();
    // "Настройки" -> "FTP": the FTP settings window, modal
    // (mainform_ftpoption.cpp).
    void FTP2Click();

    // Export to the bank's client program: the marked orders of the list
    // page, or the current one, into an exchange file (menu "Импорт" ->
    // "Экспорт" and the list's context menu).
    void ExportClick();

    // ---- Entry page typing, document list sorting and search, status bar
    // (handlers in mainform_entry.cpp).
    void BndsClick();
    bool RxDBGBankGetBtnParams(const QString &field) const;
    void DBGList1GetCellParams(const QString &field, int row, QFont &font, QColor &color) const;
    void DBGList2GetCellParams(const QString &field, int row, QFont &font, QColor &color) const;
    void BCfind();
    void Elocate1Click();
    void Elocate1Change();
    void ELocate1Exit();
    void ElocateKeyDown();
    void TSHlistShow();
    void DBGList2KeyUp();
    void DBGList2MouseUp();
    // The entry page's record-number label, bound to the document list: asked
    // whenever the current document changes.
    void RecNoGetRecordNumber();

    // The checks of the current order (mainform_tax.cpp), which warn and
    // never refuse. Leaving a checked box colours every box that fails and
    // names the problems of the box left in the fourth status panel.
    void OrderBoxExit(QWidget *box);
    // At Save: true when the order passes, or when the clerk answers Yes to
    // "Сохранить всё равно?" after its problems.
    bool OrderChecksAllowSave();
    // Leaving a side's BIC box with a new nine-digit BIC fills that side's
    // bank name, correspondent account and town from the directory, as a
    // choice in the bank search does (mainform_bic.cpp). Gives the fields
    // whose checks the clerk is to hear of now and the notes for the status
    // bar (a BIC not in the directory, a directory long not refreshed).
    BankByBic::Fill BankFromTypedBic(QWidget *box);
    // Unfolds or folds the tax group.
    void SBtaxClick();
    // The tax boxes enabled for a table that has their fields, disabled with
    // the reason for one that has not.
    void TaxBoxesFollowTable();

    // Life cycle.
    void FormShow();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The controls, named as their object names; tests reach them by those.
    // The toolbar's buttons, left to right.
    QToolButton *RxSpeedButton1, *RxSpeedButton2, *RxSpeedButton8, *RxSpeedButton9,
        *RxSpeedButton5, *RxSpeedButton7, *RxSpeedButton3, *RxSpeedButton10, *RxSpeedButton4,
        *RxSpeedButton11;
    ui::FileNameEdit *FETemplate;

    QTabWidget *PCplList;
    QWidget *TSHlist;   // "Список"
    QWidget *TabSheet3; // "Ввод\редактирование"
    QLineEdit *Elocate1;
    QStatusBar *SB1List;
    QLabel *SBpanel[4];
    // The file of the last print, named whether or not a viewer showed it.
    QLabel *SBprint = nullptr;
    // The count and the sum of the marked orders, or of all shown.
    QLabel *SBtotals = nullptr;
    QTimer *Timer1;

    // The entry page's controls are the members of EntryControls.
    ui::DBGrid *DBGList1;
    // The list page grid's context menu and the print button's menu.
    QMenu *PopupMenu1, *PrintMenu;

    ui::DataSource *DataSource1;

private:
    void buildToolbar();
    void buildMenu();
    void buildListPage();
    void buildEntryPage();
    void buildStatusBar();
    void setUpGrids();
    // Entry page typing, document list sorting and search, status bar.
    void setUpEntryAndList();
    void cellParams(const ui::DBGrid *grid, const QString &field, int row, QFont &font,
                    QColor &color) const;
    // Typing or changes that no save has written yet.
    bool hasUnsavedChanges() const;
    // The save question at close; false when the window must stay open
    // (Cancel, or a save that failed or was declined).
    bool askToSave();
    // What the order desk tells the window.
    void currentOrderChanged() override;
    void warn(const QString &text) override;
    // The import lets the controls go of the list and has them read it again.
    void release() override;
    void rebind() override;
    void openAtStart();
    // Printing: the template box's dialog, hint, colour and events.
    void setUpTemplateBox();
    // The print table refilled from the current order and the report
    // variables set, as both prints need them.
    void preparePrint();
    // Names the print's file in the status bar and opens it; when no viewer
    // shows it the clerk is told where the file is.
    void openPrint(const QString &file);
    void setUpOrderChecks();
    // Colours the boxes by the current order's problems and returns them.
    QList<OrderProblem> colourOrderProblems();
    // The fourth status panel, which names the problems.
    ProblemPanel *m_problems = nullptr;
    bool m_savingAtClose = false;
    // The import, its file dialog offering `offered` when it is not empty.
    void runImport(const QString &offered);
    void setUpBankFromBic();
    // The status bar's totals (mainform_totals.cpp) of the amounts that
    // m_totals keeps beside the list.
    void setUpTotals();
    void showTotals();
    ListTotals *m_totals = nullptr;
    std::unique_ptr<BankByBic> m_banks;
    void setUpStateStorage();
    // The book openers' common part: the client book on the side PayerBook names.
    void showClients();

    store::TDM1 &m_dm;
    settings::OptionsRecord &m_options;
    bool m_shownOnce = false;
    // The order rules the commands call.
    std::unique_ptr<store::OrderDesk> m_desk;
    // Payment-order import from a file; made on first use, owned as a child.
    importing::OrderFileCommand *m_importCommand = nullptr;
    exchange::ExportCommand *m_exportCommand = nullptr;
    std::unique_ptr<ui::FormStorage> m_storage;
};

} // namespace zrn::editing
