#include "editing/mainform.h"

#include "platform/dbf/table.h"
#include "platform/ftp/ftpclient.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filenameedit.h"
#include "platform/ui/formstorage.h"
#include "settings/options.h"
#include "settings/zrn_about.h"
#include "settings/zrn_opt.h"
#include "store/zrn_dm.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSplitter>
#include <QGuiApplication>
#include <QHash>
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

const QString OrderMacro = QStringLiteral("Order");
const QString DeleteCaption = QStringLiteral("Подтвердите удаление из базы данных");

} // namespace

TMainForm::TMainForm(store::TDM1 &dm, settings::OptionsRecord &options, QWidget *parent)
    : QMainWindow(parent)
    , DataSource1(dm.DataSource1)
    , m_dm(dm)
    , m_options(options)
{
    setObjectName(QStringLiteral("MainForm"));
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
    connect(dm.TAll, &DataSet::rowAppended, this, [this] {
        if (!m_commandAppends)
            ui::guard(this, [this] { numberAppendedRow(); });
    });
    setUpStateStorage();

    FormCreate();
}

TMainForm::~TMainForm()
{
    // The boxes lose the focus as they are destroyed with the window; by then
    // the window is no longer a main window, so nothing of it may react: the
    // key filter goes first and the template box is cut off.
    delete findChild<QObject *>(QStringLiteral("EntryKeys"), Qt::FindDirectChildrenOnly);
    delete findChild<QObject *>(QStringLiteral("OrderBoxExits"), Qt::FindDirectChildrenOnly);
    if (FETemplate)
        disconnect(FETemplate, nullptr, this, nullptr);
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
    s.addTextList(
        QStringLiteral("DBCbox_Items"),
        [this] {
            QStringList items;
            for (int i = 0; i < DBCbox->count(); ++i)
                items << DBCbox->itemText(i);
            return items;
        },
        [this](const QStringList &items) {
            // The box writes its text into the document: the items change
            // without it.
            const QSignalBlocker quiet(DBCbox);
            const QString text = DBCbox->currentText();
            DBCbox->clear();
            DBCbox->addItems(items);
            DBCbox->setCurrentText(text);
        });
    // The entry grid's place and height below the form, set by the splitter.
    s.addInteger(
        QStringLiteral("DBGList2_Top"), [this] { return qint64(DBGList2->y()); },
        [this](qint64 top) {
            QList<int> sizes = Splitter1->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            const int form = int(top) - Splitter1->handleWidth();
            if (sizes.size() == 2 && form > 0 && form < total)
                Splitter1->setSizes({form, total - form});
        });
    s.addInteger(
        QStringLiteral("DBGList2_Height"), [this] { return qint64(DBGList2->height()); },
        [this](qint64 height) {
            QList<int> sizes = Splitter1->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            if (sizes.size() == 2 && height > 0 && height < total)
                Splitter1->setSizes({total - int(height), int(height)});
        });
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
    QList<ui::GridColumn> list;
    for (const char *f : {"n_rec", "ndoc", "sumd", "bica", "ksa", "lsa", "bicb", "ksb", "lsb",
                          "date_pl", "och", "date_inp", "vop", "vplat", "vobr", "date_doc",
                          "date_clien", "inna", "innb", "time_in", "time_obr", "nazn", "name_ba",
                          "name_bb", "name_ca", "name_cb", "citya", "cityb"}) {
        const QString field = QString::fromLatin1(f);
        int width = 64;
        if (field == "n_rec")
            width = 46;
        // date_clien is text (8 characters), shown as the other texts are.
        else if (field == "sumd" || field == "ksa"
            || (field.startsWith("date_") && field != "date_clien"))
            width = -1;
        list << ui::GridColumn{field, QString(), width};
    }
    DBGList1->setColumns(list);

    DBGList2->setDataSource(DataSource1);
    DBGList2->setColumns({
        {"n_rec", QStringLiteral("№ записи"), 58},
        {"ndoc", QStringLiteral("№"), 44},
        {"date_doc", QStringLiteral("дата док."), -1},
        {"sumd", QStringLiteral("Сумма"), -1},
        {"bica", QStringLiteral("БИК Банка Пл."), 63},
        {"bicb", QStringLiteral("БИК Банка Пол"), -1},
        {"lsb", QStringLiteral("Лицевой счет пол."), 109},
        {"date_pl", QStringLiteral("дата платежа"), -1},
        {"och", QStringLiteral("очередность"), -1},
        {"date_inp", QStringLiteral("дата ввода"), -1},
        {"vop", QStringLiteral("Вид оп."), -1},
        {"vplat", QStringLiteral("Вид плат."), -1},
        {"vobr", QStringLiteral("вид обр."), -1},
        {"date_clien", QString(), -1},
        {"ksa", QStringLiteral("к\\с банка плат."), -1},
        {"lsa", QStringLiteral("Лицевой счет пл."), -1},
        {"ksb", QStringLiteral("к\\с банка пол."), -1},
        {"inna", QStringLiteral("ИНН плат"), -1},
        {"innb", QStringLiteral("ИНН пол."), -1},
        {"time_in", QStringLiteral("время"), -1},
        {"time_obr", QStringLiteral("время"), -1},
        {"name_ba", QStringLiteral("название банка плат"), -1},
        {"name_bb", QStringLiteral("название банка пол."), -1},
        {"name_ca", QStringLiteral("название плат."), -1},
        {"name_cb", QStringLiteral("название пол."), -1},
        {"citya", QStringLiteral("город плательшика"), -1},
        {"cityb", QStringLiteral("город получателя"), 118},
    });
}

// ---------------------------------------------------------------- life cycle

void TMainForm::FormCreate()
{
    DocModified = false;
    // Each table is opened only if the one before it opened; a failure is
    // shown and the start goes on with what is open.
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
    FETemplate->setFileName(m_dm.TAll->isOpen() && m_dm.TAll->currentRow() >= 0
                                ? m_dm.TAll->asText(u"print_shab")
                                : QString());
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

qint64 TMainForm::nextRecordNumber()
{
    // The list was just read anew in n_rec order; the file also counts what
    // another copy of the program wrote since.
    DataSet *list = m_dm.TAll;
    const qint64 last = list->currentRow() >= 0 ? list->asInteger(u"n_rec") : 0;
    return qMax(last, m_dm.TAll->maxKeyInTable()) + 1;
}

void TMainForm::stampTimeIn()
{
    m_dm.TAll->setValue(u"time_in", text::timeToString(QTime::currentTime()).left(6));
}

void TMainForm::giveStartValues(qint64 number, bool withVatRate)
{
    dataset::ListQuery *list = m_dm.TAll;
    list->setValue(u"n_rec", double(number));
    stampTimeIn();
    list->setValue(u"sumd", 0.0);
    list->setValue(u"och", QStringLiteral("3"));
    if (withVatRate && m_options.CBlengthNDS)
        list->setValue(u"nds", double(m_options.RxSENDS));
}

void TMainForm::numberAppendedRow()
{
    dataset::ListQuery *list = m_dm.TAll;
    // Whoever appended goes on typing into the row.
    auto typing = qScopeGuard([list] {
        if (list->isOpen() && list->currentRow() >= 0 && !list->isEditing())
            list->edit();
    });
    // Without its number the row could never be changed or deleted in the
    // table: it is written at once, numbered under the table's lock, as New
    // writes its row.
    dbf::Table::WriteLock lock(list->table());
    const int key = list->fieldIndexOrThrow(u"n_rec");
    double largest = 0;
    for (int row = 0; row < list->rowCount(); ++row)
        largest = qMax(largest, list->value(row, key).toDouble());
    giveStartValues(qMax(qint64(largest), list->maxKeyInTable()) + 1, true);
    list->post();
    list->apply();
}

QString TMainForm::documentQuestion(const QString &opening, const QString &ending) const
{
    const DataSet *list = m_dm.TAll;
    auto field = [list](const char16_t *name) {
        return list->isOpen() && list->currentRow() >= 0 ? list->asText(name) : QString();
    };
    return opening + field(u"ndoc") + QStringLiteral(" Сумма: ") + field(u"sumd")
           + QStringLiteral(" Банк Плательщика: ") + field(u"bica")
           + QStringLiteral(" Счет Плательщика: ") + field(u"lsa") + ending;
}

// ---------------------------------------------------------------- commands

void TMainForm::FreshData()
{
    const DataSet *list = m_dm.TAll;
    FETemplate->setFileName(list->isOpen() && list->currentRow() >= 0
                                ? list->asText(u"print_shab")
                                : QString());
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
    dataset::ListQuery *list = m_dm.TAll;
    const QString sortField = list->macro(OrderMacro);
    SetMacro(OrderMacro, QStringLiteral("n_rec"));
    list->last();
    qint64 number = 0;
    {
        // The number is read from the file and the record written under the
        // table's lock, so a second copy of the program sees this record
        // before it takes its own number.
        dbf::Table::WriteLock lock(list->table());
        number = nextRecordNumber();
        const QScopedValueRollback<bool> own(m_commandAppends, true);
        list->append();
        giveStartValues(number, true);
        list->post();
        list->apply();
    }
    SetMacro(OrderMacro, sortField);
    list->gotoKey(QString::number(number));
    FreshData();
    DocModified = true;
}

void TMainForm::BCcopy()
{
    dataset::ListQuery *list = m_dm.TAll;
    dataset::TableCursor *print = m_dm.tTmp;
    const QString sortField = list->macro(OrderMacro);
    const QString source = list->currentRow() >= 0 ? list->asText(u"n_rec") : QString();

    // The print table is closed again at the end, so that another copy of the
    // program can empty it: emptying needs the table to itself.
    print->open();
    auto closePrint = qScopeGuard([print] { print->close(); });
    // Emptied before the list is touched: a print table that is missing or
    // in use elsewhere ends the command with the list as it was, the typing
    // in the current row still unposted.
    print->emptyTable();
    print->append();
    list->gotoKey(source);
    QStringList fields;
    for (int i = 0; i < list->fieldCount(); ++i)
        fields << list->fieldName(i);
    // A print table of an older layout than the document table's has no
    // room for the newer fields: they go to the copy straight from the
    // document, so the copy loses nothing.
    QHash<QString, QVariant> carried;
    for (const QString &f : std::as_const(fields)) {
        if (print->fieldIndex(f) >= 0 || !list->optionalFields().contains(f))
            print->setValue(f, list->value(f));
        else
            carried.insert(f, list->value(f));
    }

    SetMacro(OrderMacro, QStringLiteral("n_rec"));
    list->last();
    qint64 number = 0;
    {
        dbf::Table::WriteLock lock(list->table());
        number = nextRecordNumber();
        print->setValue(u"N_REC", double(number));
        print->post();
        const QScopedValueRollback<bool> own(m_commandAppends, true);
        list->append();
        for (const QString &f : std::as_const(fields))
            list->setValue(f, carried.contains(f) ? carried.value(f) : print->value(f));
        stampTimeIn();
        list->apply();
    }
    DocModified = false;
    SetMacro(OrderMacro, sortField);
    list->gotoKey(QString::number(number));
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
    m_dm.TAll->apply();
    FreshOnRecNo = true;
    FreshData();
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
    // Only a number reaches the field: the conversion error stops the command
    // before anything is applied.
    const double amount = text::toDouble(DBsum->text());
    m_dm.TAll->edit();
    m_dm.TAll->setValue(u"sumd", amount);
}

void TMainForm::RxSBsaveToDB()
{
    if (!OrderChecksAllowSave())
        return;
    CopyDataFormToBase();
    m_dm.TAll->apply();
    m_dm.TAll->commit();
    FreshData();
    DocModified = false;
}

void TMainForm::BCancelClick()
{
    m_dm.TAll->cancel();
    DocModified = false;
}

void TMainForm::BCdel()
{
    if (!DBGList1->markedRows().isEmpty()) {
        DelSelRow();
    } else {
        const QString text = documentQuestion(
            QStringLiteral("Хотите удалить текущую запись из базы данных?Номер документа: "),
            QStringLiteral(" Удалить ? "));
        if (ui::dialogs().question(this, DeleteCaption, text) == Dialogs::Answer::Yes) {
            m_dm.TAll->deleteRow();
            m_dm.TAll->apply();
        }
    }
    if (m_dm.TAll->isOpen() && m_dm.TAll->rowCount() == 0)
        StartBase();
}

void TMainForm::DelSelRow()
{
    const QString text = QStringLiteral("Хотите удалить ГРУППУ записей из базы данных? Удалить ? ");
    if (ui::dialogs().question(this, DeleteCaption, text) != Dialogs::Answer::Yes)
        return;
    // Rows are found again by their record numbers: each deletion moves the
    // rows after it.
    dataset::ListQuery *list = m_dm.TAll;
    const int field = list->fieldIndex(u"n_rec");
    QStringList marked;
    for (int row : DBGList1->markedRows())
        marked << list->text(row, field);
    DBGList1->clearMarks();
    for (const QString &number : std::as_const(marked)) {
        if (list->gotoKey(number))
            list->deleteRow();
    }
    list->apply();
}

void TMainForm::StartBase()
{
    dataset::ListQuery *list = m_dm.TAll;
    if (list->rowCount() > 0)
        return;
    SetMacro(OrderMacro, QStringLiteral("n_rec"));
    list->last();
    const QScopedValueRollback<bool> own(m_commandAppends, true);
    list->append();
    giveStartValues(1, false);
    list->post();
    list->apply();
    FreshData();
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
    const QString text = documentQuestion(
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
