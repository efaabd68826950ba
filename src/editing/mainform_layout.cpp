// The main window's controls: toolbar, menu, the two pages and the status bar.

#include "editing/mainform.h"

#include "editing/entrypage.h"
#include "editing/problempanel.h"

#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/filenameedit.h"
#include "platform/ui/standardicons.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zrn::editing {

namespace {

// Sets the object name and hands the same pointer back in its own type, so a control can be
// created, named and stored in one expression. The name is read as Latin-1, so keep it to plain
// identifiers.
template<class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// One table describes the buttons and one loop makes them in table order, so moving a row moves
// its button. The template box is also made here, which means setUpTemplateBox can only run
// afterwards: it uses FETemplate without testing it.
void TMainForm::buildToolbar()
{
    auto *bar = addToolBar(QStringLiteral("Документы"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Ten buttons and the template box share the window's 652 pixels.
    bar->setIconSize(QSize(16, 16));
    // The scaling starts from the bar's own font, so it follows the desktop's setting: 10 points
    // become 8.5.
    QFont small = bar->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    bar->setFont(small);

    struct Button
    {
        // The table is filled before any button exists, so a row holds the address of the window's
        // member and the loop stores the new button through it. The same address later tells which
        // row is being handled.
        QToolButton **slot;
        const char *name;
        QString caption;
        QString hint;
        QStyle::StandardPixmap icon;
        // A plain member function without arguments, the form in which command receives it; a
        // handler that needs an argument does not fit a row.
        void (TMainForm::*handler)();
    };
    const Button buttons[] = {
        {&RxSpeedButton1, "RxSpeedButton1", QStringLiteral("Ввод "), QStringLiteral("Ввод новой"),
         QStyle::SP_FileIcon, &TMainForm::BCnew},
        {&RxSpeedButton2, "RxSpeedButton2", QStringLiteral("Копирование"),
         QStringLiteral("Копирование текущей"), QStyle::SP_FileDialogNewFolder, &TMainForm::BCcopy},
        {&RxSpeedButton8, "RxSpeedButton8", QString(), QStringLiteral("Сохранить в Базу Данных"),
         QStyle::SP_DialogSaveButton, &TMainForm::RxSBsaveToDB},
        {&RxSpeedButton9, "RxSpeedButton9", QStringLiteral("Отменить"),
         QStringLiteral("Отменить изменения"), QStyle::SP_DialogCancelButton,
         &TMainForm::BCancelClick},
        {&RxSpeedButton5, "RxSpeedButton5", QStringLiteral("Удалить"),
         QStringLiteral("Удалить текущее платёжное поручение?"), QStyle::SP_TrashIcon,
         &TMainForm::BCdel},
        {&RxSpeedButton7, "RxSpeedButton7", QStringLiteral("Поиск"), QStringLiteral("Поиск по полю"),
         QStyle::SP_FileDialogContentsView, &TMainForm::BCfind},
        {&RxSpeedButton3, "RxSpeedButton3", QStringLiteral("Печать"), QStringLiteral("Печать"),
         QStyle::SP_FileDialogDetailedView, &TMainForm::BCprint},
        {&RxSpeedButton10, "RxSpeedButton10", QStringLiteral("FTP"), QStringLiteral("Импорт по FTP"),
         QStyle::SP_DriveNetIcon, &TMainForm::RxSpeedButton10Click},
        {&RxSpeedButton4, "RxSpeedButton4", QStringLiteral("Файл"),
         QStringLiteral("Импорт из файла "), QStyle::SP_DirOpenIcon, &TMainForm::BimportClick},
        {&RxSpeedButton11, "RxSpeedButton11", QStringLiteral("Упаковка БД"),
         QStringLiteral("Упаковка данных в базе"), QStyle::SP_DriveHDIcon,
         &TMainForm::RxSpeedButton11Click},
    };
    for (const Button &b : buttons) {
        auto *button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(b.caption);
        button->setIcon(ui::standardIcon(this, b.icon));
        button->setAutoRaise(true);
        // A row with an empty caption, here RxSpeedButton8, shows its icon alone. It then takes
        // its accessible name from the hint, so it is never nameless to a screen reader.
        button->setToolButtonStyle(b.caption.isEmpty() ? Qt::ToolButtonIconOnly
                                                       : Qt::ToolButtonTextUnderIcon);
        // Hints are off for the toolbar: the texts are kept for assistive
        // technology, not shown as tool tips.
        button->setAccessibleName(b.caption.isEmpty() ? b.hint : b.caption.trimmed());
        button->setAccessibleDescription(b.hint);
        button->setWhatsThis(b.hint);
        // The handler is copied into the closure because b refers to an array local to this
        // function, which is gone by the time a click arrives.
        connect(button, &QToolButton::clicked, this, [this, h = b.handler] { command(h); });
        *b.slot = button;
        bar->addWidget(button);
        // The row is recognised by its member's address, not by its caption. The template box is
        // added during this pass, so it lands straight after the print button and before the FTP
        // one.
        if (b.slot == &RxSpeedButton3) {
            // A click prints through the template as ever; the arrow beside
            // it offers the PDF drawn by the program itself.
            PrintMenu = named(new QMenu(button), "PrintMenu");
            QAction *rtf = named(PrintMenu->addAction(QStringLiteral("Печать в RTF")), "PrintRtf1");
            QAction *pdf = named(PrintMenu->addAction(QStringLiteral("Печать в PDF")), "PrintPdf1");
            connect(rtf, &QAction::triggered, this, [this] { command(&TMainForm::BCprint); });
            connect(pdf, &QAction::triggered, this, [this] { command(&TMainForm::BCprintPdf); });
            QAction *list = named(PrintMenu->addAction(QStringLiteral("Реестр…")), "PrintRegister1");
            connect(list, &QAction::triggered, this, [this] { command(&TMainForm::BCregister); });
            button->setMenu(PrintMenu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
            FETemplate = named(new ui::FileNameEdit(bar), "FETemplate");
            FETemplate->setAccessibleName(QStringLiteral("Шаблон печати"));
            FETemplate->setMinimumWidth(80);
            FETemplate->setMaximumWidth(110);
            bar->addWidget(FETemplate);
        }
    }
}

// The local helper names each entry and sends it through command, as the toolbar does. An entry
// that shares its handler with a button, such as BCnew or BCcopy, therefore runs the same code by
// the same route, and a change to that handler affects both.
void TMainForm::buildMenu()
{
    QMenuBar *bar = menuBar();
    auto item = [this](QMenu *menu, const QString &text, const char *name, void (TMainForm::*h)()) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        // Both captures are by value: h is a parameter of the helper and ends with the call, while
        // the connection lasts as long as the entry.
        connect(a, &QAction::triggered, this, [this, h] { command(h); });
        return a;
    };

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addSeparator();
    item(file, QStringLiteral("P&rint Setup..."), "PrintSetup1", &TMainForm::FilePrintSetup);
    file->addSeparator();
    item(file, QStringLiteral("E&xit"), "Exit1", &TMainForm::FileExit);

    QMenu *books = bar->addMenu(QStringLiteral("Справочники"));
    item(books, QStringLiteral("Банки"), "N12", &TMainForm::N12Click);
    item(books, QStringLiteral("Плательщики"), "N13", &TMainForm::N13Click);
    item(books, QStringLiteral("Получатели"), "N14", &TMainForm::N14Click);
    item(books, QStringLiteral("Вид оплаты"), "N16", &TMainForm::N16Click);
    item(books, QStringLiteral("Назначения"), "N15", &TMainForm::N15Click);

    QMenu *docs = bar->addMenu(QStringLiteral("&Зорник"));
    item(docs, QStringLiteral("список"), "N5", &TMainForm::N5Click);
    item(docs, QStringLiteral("ввод новой"), "N7", &TMainForm::BCnew);
    item(docs, QStringLiteral("Копирование текущей"), "N17", &TMainForm::BCcopy);
    item(docs, QStringLiteral("Сохранение"), "N8", &TMainForm::RxSBsaveToDB);
    item(docs, QStringLiteral("Отменить изменения"), "N20", &TMainForm::BCancelClick);
    item(docs, QStringLiteral("Поиск"), "N6", &TMainForm::BCfind);
    item(docs, QStringLiteral("Печать"), "N18", &TMainForm::BCprint);
    item(docs, QStringLiteral("Печать в PDF"), "N18pdf", &TMainForm::BCprintPdf);
    item(docs, QStringLiteral("Реестр…"), "N18reg", &TMainForm::BCregister);
    item(docs, QStringLiteral("Удалить"), "N19", &TMainForm::BCdel);

    QMenu *import = bar->addMenu(QStringLiteral("Импорт"));
    // The menu item runs the import like the toolbar's "Файл".
    item(import, QStringLiteral("Из файла"), "File1", &TMainForm::BimportClick);
    item(import, QStringLiteral("Из файла по FTP"), "FTP1", &TMainForm::FTP1Click);
    import->addSeparator();
    item(import, QStringLiteral("Экспорт"), "Export1", &TMainForm::ExportClick);

    QMenu *settings = bar->addMenu(QStringLiteral("Настройки"));
    item(settings, QStringLiteral("FTP"), "FTP2", &TMainForm::FTP2Click);
    item(settings, QStringLiteral("База Данных"), "N11", &TMainForm::N11Click);

    QMenu *help = bar->addMenu(QStringLiteral("Помощь"));
    item(help, QStringLiteral("O программе"), "O1", &TMainForm::O1Click);

    // An action placed on the bar itself, with no menu below it, fires at the first click. It
    // leads to the same FileExit as the entry under "&File".
    QAction *exit = bar->addAction(QStringLiteral("выход"));
    exit->setObjectName(QStringLiteral("NExit"));
    connect(exit, &QAction::triggered, this, [this] { command(&TMainForm::FileExit); });
}

// Needs PCplList to exist already. The grid made here is the one whose marked rows ExportClick and
// BCregister read.
void TMainForm::buildListPage()
{
    // Created without a parent: the page gets its owner when addTab puts it into the tab widget,
    // so the two steps belong together.
    TSHlist = named(new QWidget, "TSHlist");
    auto *layout = new QVBoxLayout(TSHlist);
    layout->setContentsMargins(0, 0, 0, 0);
    DBGList1 = named(new ui::DBGrid(TSHlist), "DBGList1");
    DBGList1->setPalette(EntryPage::paleYellow(DBGList1->palette()));
    DBGList1->setAccessibleName(QStringLiteral("Список"));
    layout->addWidget(DBGList1);
    PCplList->addTab(TSHlist, QStringLiteral("Список"));

    PopupMenu1 = named(new QMenu(DBGList1), "PopupMenu1");
    QAction *exportItem = named(PopupMenu1->addAction(QStringLiteral("Экспорт")), "PMexport");
    connect(exportItem, &QAction::triggered, this, [this] { command(&TMainForm::ExportClick); });
    // Under this policy the grid emits customContextMenuRequested instead of handling the event
    // itself; with the default policy the connection below would never be called.
    DBGList1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scrolling view reports the point in its viewport's coordinates, so it is mapped through
    // the viewport. Mapping it through the grid would shift the menu by the size of the headers
    // and the frame.
    connect(DBGList1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { PopupMenu1->popup(DBGList1->viewport()->mapToGlobal(at)); });
}

void TMainForm::buildEntryPage()
{
    auto *page = new EntryPage(DataSource1);
    // Set before setUpOrderChecks is called, since that calls TaxBoxesFollowTable at once, which
    // casts TabSheet3 back to EntryPage. Only an EntryPage may be stored here for that cast to
    // hold.
    TabSheet3 = page;
    // Assigns the page's set of control pointers to the EntryControls part of the window, so that
    // the window's methods can name the boxes directly. It must come before setUpOrderChecks,
    // which watches those boxes for being left.
    static_cast<EntryControls &>(*this) = page->controls();
    connect(SBtax, &QToolButton::clicked, this, [this] { command(&TMainForm::SBtaxClick); });
    setUpOrderChecks();
    PCplList->addTab(TabSheet3, QStringLiteral("Ввод\\редактирование"));
}

// Makes the four panels, the problem display over the last of them and the place for the print
// file's path.
void TMainForm::buildStatusBar()
{
    SB1List = named(new QStatusBar(this), "SB1List");
    const int widths[4] = {80, 100, 120, 50};
    const QString texts[4] = {QStringLiteral("Time:"), QStringLiteral("Date:"),
                              QStringLiteral("Запись №"), QString()};
    for (int i = 0; i < 4; ++i) {
        SBpanel[i] = new QLabel(texts[i], SB1List);
        // Object names count from 1 while the array counts from 0: SBpanel[0] is SB1ListPanel1 and
        // SBpanel[3] is SB1ListPanel4.
        SBpanel[i]->setObjectName(QStringLiteral("SB1ListPanel%1").arg(i + 1));
        SBpanel[i]->setMinimumWidth(widths[i]);
        // Only the fourth panel has a stretch factor, so it takes the spare width for the check's
        // message while the other three stay narrow.
        SB1List->addWidget(SBpanel[i], i == 3 ? 1 : 0);
    }
    // The check's message wraps rather than being cut off.
    SBpanel[3]->setWordWrap(true);
    // The order checks call m_problems without testing it, also when the list is reset or its
    // current row changes, so it has to exist before the list first sends such a signal after
    // setUpOrderChecks.
    m_problems = new ProblemPanel(SBpanel[3], this);
    SBprint = new QLabel(SB1List);
    SBprint->setObjectName(QStringLiteral("SB1ListPrint"));
    SBprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A permanent widget sits at the right end and is not hidden by temporary status messages, so
    // the path that openPrint puts here stays readable. The mouse selection set above lets the
    // clerk copy it.
    SB1List->addPermanentWidget(SBprint);
    setStatusBar(SB1List);
}

} // namespace zrn::editing
