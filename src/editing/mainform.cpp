#include "editing/mainform.h"

#include "editing/bankbybic.h"
#include "editing/listcolumns.h"
#include "editing/registerdialog.h"
#include "platform/dbf/table.h"
#include "platform/ftp/ftpclient.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/datasource.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filenameedit.h"
#include "platform/ui/formstorage.h"
#include "platform/ui/framecache.h"
#include "settings/options.h"
#include "settings/zrn_about.h"
#include "settings/zrn_opt.h"
#include "store/orderdesk.h"
#include "store/zrn_dm.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSplitter>
#include <QGuiApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zrn::editing {

using dataset::DataSet;
using ui::Dialogs;

namespace {

const QString DeleteCaption = QStringLiteral("Подтвердите удаление из базы данных");

} // namespace

TMainForm::TMainForm(store::TDM1 &dm, settings::OptionsRecord &options, QWidget *parent)
    : QMainWindow(parent)
    , DataSource1(new ui::DataSource(dm.TAll, this))
    , m_dm(dm)
    , m_options(options)
    , m_desk(std::make_unique<store::OrderDesk>(dm, options))
{
    m_desk->setView(this);
    setObjectName(QStringLiteral("MainForm"));
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    setWindowTitle(ui::AppTitle);
    resize(652, 582);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    NMFTP1 = new ftpclient::Client(this);
    NMFTP1->setObjectName(QStringLiteral("NMFTP1"));
    buildToolbar();
    buildMenu();

    auto *panel = new QWidget(this);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    PCplList = new QTabWidget(panel);
    PCplList->setObjectName(QStringLiteral("PCplList"));
    layout->addWidget(PCplList);
    buildListPage();
    buildEntryPage();
    // The tab row sizes its corner by the corner's size hint, which a line
    // edit keeps at its own default whatever its fixed width; a holder whose
    // layout answers with the box's 245 pixels keeps the box whole.
    auto *corner = new QWidget(PCplList);
    auto *cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 0);
    Elocate1 = new QLineEdit(QStringLiteral("Поиск"), corner);
    cornerLayout->addWidget(Elocate1);
    Elocate1->setObjectName(QStringLiteral("Elocate1"));
    Elocate1->setAccessibleName(QStringLiteral("Поиск"));
    Elocate1->setFixedWidth(245);
    QPalette green = Elocate1->palette();
    green.setColor(QPalette::Base, QColor(192, 220, 192));
    Elocate1->setPalette(green);
    // Redrawn at every keystroke typed into it.
    Elocate1->setStyle(ui::frameCacheStyle());
    PCplList->setCornerWidget(corner, Qt::TopRightCorner);
    PCplList->setCurrentWidget(TabSheet3);
    setCentralWidget(panel);
    buildStatusBar();
    setUpGrids();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    connect(BSaveDb, &QPushButton::clicked, this, [this] { command(&TMainForm::BSaveDbClick); });
    connect(BCancel, &QPushButton::clicked, this, [this] { command(&TMainForm::BCancelClick); });
    const std::pair<QPushButton *, void (TMainForm::*)()> openers[] = {
        {SpeedButton1, &TMainForm::SpeedButton1Click}, {SpeedButton2, &TMainForm::SpeedButton2Click},
        {SpeedButton3, &TMainForm::SpeedButton3Click}, {SpeedButton4, &TMainForm::SpeedButton4Click},
        {SpeedButton6, &TMainForm::SpeedButton6Click}, {SBvop, &TMainForm::SBvopClick}};
    for (const auto &[button, handler] : openers)
        connect(button, &QPushButton::clicked, this, [this, h = handler] { command(h); });
    connect(PCplList, &QTabWidget::currentChanged, this, [this](int) {
        if (PCplList->currentWidget() == TabSheet3)
            command(&TMainForm::TabSheet3Show);
    });
    setUpTemplateBox();
    setUpEntryAndList();
    setUpBankFromBic();
    setUpTotals();
    DRegister = new TRegisterDialog(this);
    connect(dm.TAll, &DataSet::rowAppended, this,
        [this] { ui::guard(this, [this] { m_desk->rowAppended(); }); });
    setUpStateStorage();
}

TMainForm::~TMainForm()
{
    // The boxes lose the focus as they are destroyed with the window; by then
    // the window is no longer a main window, so nothing of it may react: the
    // key filter goes first and the template box is cut off.
    delete findChild<QObject *>(QStringLiteral("EntryKeys"), Qt::FindDirectChildrenOnly);
    delete findChild<QObject *>(QStringLiteral("OrderBoxExits"), Qt::FindDirectChildrenOnly);
    delete findChild<QObject *>(QStringLiteral("BicEntries"), Qt::FindDirectChildrenOnly);
    if (FETemplate)
        disconnect(FETemplate, nullptr, this, nullptr);
    // The boxes write what they hold as they lose the focus: the list's
    // changes reach a window that is going.
    disconnect(m_dm.TAll, nullptr, this, nullptr);
    if (DBGList1->selectionModel())
        disconnect(DBGList1->selectionModel(), nullptr, this, nullptr);
}

void TMainForm::setUpStateStorage()
{
    m_storage = std::make_unique<ui::FormStorage>(this, QStringLiteral("main"), 123,
                                                  [this] { return StateFile; });
    ui::FormStorage &s = *m_storage;
    auto titleButtons = [](ui::DBGrid *grid) {
        return std::make_pair([grid] { return grid->horizontalHeader()->sectionsClickable(); },
                              [grid](bool on) { grid->horizontalHeader()->setSectionsClickable(on); });
    };
    const auto [list2Get, list2Set] = titleButtons(DBGList2);
    s.addFlag(QStringLiteral("DBGList2_TitleButtons"), list2Get, list2Set);
    auto *page = static_cast<EntryPage *>(TabSheet3);
    s.addTextList(
        QStringLiteral("DBCbox_Items"), [page] { return page->paymentTypes(); },
        [page](const QStringList &items) { page->setPaymentTypes(items); });
    // The entry grid's place and height below the form, set by the splitter.
    s.addInteger(
        QStringLiteral("DBGList2_Top"), [this] { return qint64(DBGList2->y()); },
        [page](qint64 top) { page->setGridTop(int(top)); });
    s.addInteger(
        QStringLiteral("DBGList2_Height"), [this] { return qint64(DBGList2->height()); },
        [page](qint64 height) { page->setGridHeight(int(height)); });
    const auto [list1Get, list1Set] = titleButtons(DBGList1);
    s.addFlag(QStringLiteral("DBGList1_TitleButtons"), list1Get, list1Set);
    for (ui::DBGrid *grid : {DBGList1, DBGList2})
        s.addGridLayout(QStringLiteral("TMainForm") + grid->objectName(), grid->objectName(),
                        grid->horizontalHeader(), [grid](int column) {
                            return grid->gridModel()->columns().value(column).field;
                        });
}

void TMainForm::setRowColours(const QColor &och3, const QColor &och5)
{
    ColorOch3 = och3;
    ColorOch5 = och5;
    DBGList1->viewport()->update();
    DBGList2->viewport()->update();
}

void TMainForm::setPaidColour(const QColor &paid)
{
    ColorPaid = paid;
    DBGList1->viewport()->update();
    DBGList2->viewport()->update();
}

void TMainForm::N11Click()
{
    if (windows.Zrn_optd)
        windows.Zrn_optd->exec();
}

void TMainForm::O1Click()
{
    settings::TAboutDlg about(settings::currentAboutFacts(), this);
    about.exec();
}

void TMainForm::command(void (TMainForm::*handler)())
{
    ui::guard(this, [&] { (this->*handler)(); });
}

void TMainForm::setUpGrids()
{
    DBGList1->setDataSource(DataSource1);
    DBGList1->setColumns(documentListColumns());
    DBGList2->setDataSource(DataSource1);
    DBGList2->setColumns(entryGridColumns());
}

// ---------------------------------------------------------------- life cycle

void TMainForm::FormCreate()
{
    DocModified = false;
    const bool opened = ui::guard(this, [this] {
        if (!m_dm.TAll->isOpen())
            m_dm.TAll->open();
        if (!m_dm.Tspr_base->isOpen())
            m_dm.Tspr_base->open();
        if (!m_dm.TVop->isOpen())
            m_dm.TVop->open();
        if (!m_dm.TNazn->isOpen())
            m_dm.TNazn->open();
    });
    if (opened)
        StartDir = QDir::currentPath();
}

void TMainForm::FormShow()
{
    FETemplate->setFileName(m_desk->templatePath());
    FreshOnRecNo = true;
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_storage->restore();
    command(&TMainForm::FormShow);
    if (PCplList->currentWidget() == TabSheet3)
        command(&TMainForm::TabSheet3Show);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Edits of an existing order are asked about too, not only a New: the
    // clerk's typing never vanishes at close without a word.
    if ((DocModified || hasUnsavedChanges()) && !askToSave()) {
        event->ignore();
        return;
    }
    // A state that cannot be written is shown; the window closes all the same.
    ui::guard(this, [this] { m_storage->save(); });
    event->accept();
}

bool TMainForm::hasUnsavedChanges() const
{
    const dataset::ListQuery *list = m_dm.TAll;
    if (!list->isOpen())
        return false;
    if (list->isModified() || list->unappliedChanges() > 0)
        return true;
    // An amount typed but not yet written to its field.
    for (const ui::DBEdit *box : findChildren<ui::DBEdit *>()) {
        if (box->isModifiedText())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- helpers

void TMainForm::SetMacro(const QString &name, const QString &value)
{
    m_dm.TAll->setMacro(name, value);
}

// ---------------------------------------------------------------- commands

void TMainForm::FreshData()
{
    FETemplate->setFileName(m_desk->templatePath());
}

void TMainForm::TabSheet3Show()
{
    FreshOnRecNo = true;
    FreshData();
    DBndoc->setFocus();
}

void TMainForm::N5Click()
{
    PCplList->setCurrentWidget(TSHlist);
}

void TMainForm::BCnew()
{
    m_desk->newOrder();
    DocModified = true;
    // The clerk types the new order's number next, wherever the focus was
    // ("Сохранить" after the last order); the page in front stays.
    if (PCplList->currentWidget() == TabSheet3)
        DBndoc->setFocus(Qt::OtherFocusReason);
}

void TMainForm::BCcopy()
{
    m_desk->copyOrder();
    DocModified = false;
}

void TMainForm::BSaveDbClick()
{
    saveOrder();
}

TMainForm::SaveOutcome TMainForm::saveOrder()
{
    // The clerk who answered the closing question has chosen already; a
    // further question there would only ask again.
    if (!m_savingAtClose && !OrderChecksAllowSave())
        return SaveOutcome::Declined;
    FreshOnRecNo = false;
    m_desk->save();
    FreshOnRecNo = true;
    DocModified = false;
    // The options are read now: a change in the options dialog counts at once.
    if (m_options.CBplat)
        saveCli();
    if (m_options.CBpol)
        savePol();
    if (m_options.CBnazn)
        saveNazn();
    return SaveOutcome::Saved;
}

void TMainForm::CopyDataFormToBase()
{
    // The conversion error names the box.
    try {
        m_desk->takeAmount(DBsum->text());
    } catch (const ConvertError &e) {
        throw Error(inField(DBsum->accessibleName(), e));
    }
}

void TMainForm::RxSBsaveToDB()
{
    if (!OrderChecksAllowSave())
        return;
    CopyDataFormToBase();
    m_desk->saveToDatabase();
    DocModified = false;
}

void TMainForm::BCancelClick()
{
    m_desk->cancel();
    DocModified = false;
}

void TMainForm::BCdel()
{
    if (!DBGList1->markedRows().isEmpty()) {
        DelSelRow();
    } else {
        const QString text = m_desk->describeCurrent(
            QStringLiteral("Хотите удалить текущую запись из базы данных?Номер документа: "),
            QStringLiteral(" Удалить ? "));
        if (ui::dialogs().question(this, DeleteCaption, text) == Dialogs::Answer::Yes)
            m_desk->deleteCurrent();
    }
    if (m_dm.TAll->isOpen() && m_dm.TAll->rowCount() == 0)
        StartBase();
}

void TMainForm::DelSelRow()
{
    const QString text = QStringLiteral("Хотите удалить ГРУППУ записей из базы данных? Удалить ? ");
    if (ui::dialogs().question(this, DeleteCaption, text) != Dialogs::Answer::Yes)
        return;
    const QList<int> rows = DBGList1->markedRows();
    DBGList1->clearMarks();
    m_desk->deleteRows(rows);
}

void TMainForm::StartBase()
{
    m_desk->startBase();
}

void TMainForm::currentOrderChanged()
{
    FreshData();
}

void TMainForm::warn(const QString &text)
{
    ui::dialogs().message(this, QStringLiteral("Предупреждение"), text, ui::Dialogs::Icon::Question);
}

void TMainForm::TabSheet3Exit()
{
    askToSave();
}

bool TMainForm::askToSave()
{
    // An amount still in its box is part of what the question names.
    if (m_dm.TAll->isOpen() && !ui::guard(this, [this] { m_dm.TAll->updateRecord(); }))
        return false;
    const QString text = m_desk->describeCurrent(
        QStringLiteral("Документ не сохранен в базы данных?Номер документа: "),
        QStringLiteral(" Сохранить ? "));
    switch (ui::dialogs().question(this, QStringLiteral("Сохранение документов в базу данных"), text)) {
    case Dialogs::Answer::Yes: {
        // A save that fails keeps the window, with its error shown; so would
        // one declined, with the typing.
        const QScopedValueRollback atClose(m_savingAtClose, true);
        SaveOutcome outcome = SaveOutcome::Declined;
        return ui::guard(this, [&] { outcome = saveOrder(); })
            && outcome == SaveOutcome::Saved;
    }
    case Dialogs::Answer::No:
        return true;
    default:
        return false;
    }
}

void TMainForm::FilePrintSetup()
{
    ui::dialogs().printSetup(this);
}

void TMainForm::FileExit()
{
    close();
}

} // namespace zrn::editing
