// The main window's controls: toolbar, menu, the two pages and the status bar.

#include "editing/mainform.h"

#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/filenameedit.h"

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

// The pale yellow of tool tips, behind every box and grid of the window.
QPalette paleYellow(QPalette p)
{
    const QColor info = p.color(QPalette::ToolTipBase);
    p.setColor(QPalette::Base, info.isValid() ? info : QColor(255, 255, 225));
    return p;
}

// The entry form shares the page with a grid of 144 pixels: its boxes stand
// close together.
void compact(QLayout *layout)
{
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(2);
}

template<class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

void TMainForm::buildToolbar()
{
    auto *bar = addToolBar(QStringLiteral("Документы"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Ten buttons and the template box share the window's 652 pixels.
    bar->setIconSize(QSize(16, 16));
    QFont small = bar->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    bar->setFont(small);

    struct Button
    {
        QToolButton **slot;
        const char *name;
        QString caption;
        QString hint;
        QStyle::StandardPixmap icon;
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
        button->setIcon(style()->standardIcon(b.icon));
        button->setAutoRaise(true);
        button->setToolButtonStyle(b.caption.isEmpty() ? Qt::ToolButtonIconOnly
                                                       : Qt::ToolButtonTextUnderIcon);
        // Hints are off for the toolbar: the texts are kept for assistive
        // technology, not shown as tool tips.
        button->setAccessibleName(b.caption.isEmpty() ? b.hint : b.caption.trimmed());
        button->setAccessibleDescription(b.hint);
        button->setWhatsThis(b.hint);
        connect(button, &QToolButton::clicked, this, [this, h = b.handler] { command(h); });
        *b.slot = button;
        bar->addWidget(button);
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

void TMainForm::buildMenu()
{
    QMenuBar *bar = menuBar();
    auto item = [this](QMenu *menu, const QString &text, const char *name, void (TMainForm::*h)()) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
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

    QAction *exit = bar->addAction(QStringLiteral("выход"));
    exit->setObjectName(QStringLiteral("NExit"));
    connect(exit, &QAction::triggered, this, [this] { command(&TMainForm::FileExit); });
}

void TMainForm::buildListPage()
{
    TSHlist = named(new QWidget, "TSHlist");
    auto *layout = new QVBoxLayout(TSHlist);
    layout->setContentsMargins(0, 0, 0, 0);
    DBGList1 = named(new ui::DBGrid(TSHlist), "DBGList1");
    DBGList1->setPalette(paleYellow(DBGList1->palette()));
    DBGList1->setAccessibleName(QStringLiteral("Список"));
    layout->addWidget(DBGList1);
    PCplList->addTab(TSHlist, QStringLiteral("Список"));

    PopupMenu1 = named(new QMenu(DBGList1), "PopupMenu1");
    QAction *exportItem = named(PopupMenu1->addAction(QStringLiteral("Экспорт")), "PMexport");
    connect(exportItem, &QAction::triggered, this, [this] { command(&TMainForm::ExportClick); });
    DBGList1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGList1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { PopupMenu1->popup(DBGList1->viewport()->mapToGlobal(at)); });
}

void TMainForm::buildEntryPage()
{
    TabSheet3 = named(new QWidget, "TabSheet3");
    auto *outer = new QVBoxLayout(TabSheet3);
    outer->setContentsMargins(4, 4, 4, 4);
    Splitter1 = named(new QSplitter(Qt::Vertical, TabSheet3), "Splitter1");
    outer->addWidget(Splitter1);

    auto *form = new QWidget(Splitter1);
    auto *grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);

    auto edit = [&](const char *name, const char *field, QWidget *parent) {
        auto *e = named(new ui::DBEdit(parent), name);
        e->setDataField(QString::fromLatin1(field));
        e->setDataSource(DataSource1);
        return e;
    };
    // A label that names its box for assistive technology too.
    auto label = [](const QString &text, QWidget *buddy, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setBuddy(buddy);
        buddy->setAccessibleName(text);
        return l;
    };
    auto button = [](const QString &text, const char *name, QWidget *parent) {
        auto *b = named(new QPushButton(text, parent), name);
        b->setAccessibleName(text);
        b->setAutoDefault(false);
        return b;
    };

    // Top row.
    DBndoc = edit("DBndoc", "ndoc", form);
    DBsum = edit("DBsum", "sumd", form);
    DTPDate_doc = named(new ui::DBDateEdit(form), "DTPDate_doc");
    DTPDate_doc->setDataField(QStringLiteral("date_doc"));
    DTPDate_doc->setTodayWhenEmpty(true);
    DTPDate_doc->setDataSource(DataSource1);
    auto *top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("№ документа"), DBndoc, form));
    top->addWidget(DBndoc);
    top->addWidget(label(QStringLiteral("Сумма"), DBsum, form));
    top->addWidget(DBsum, 1);
    top->addWidget(label(QStringLiteral("Дата документа"), DTPDate_doc, form));
    top->addWidget(DTPDate_doc);
    grid->addLayout(top, 0, 0, 1, 2);

    // The payer's and the payee's sides are laid out alike.
    struct Side
    {
        QGroupBox **group;
        const char *groupName;
        QString caption, bankLabel, ksLabel, innLabel, clientLabel;
        ui::DBEdit **bank, **bik, **ks, **ls, **inn, **client;
        QPushButton **bikButton, **lsButton;
        const char *names[8];
        const char *fields[6];
    };
    const Side sides[] = {
        {&GroupPayer, "GroupPayer", QStringLiteral("Реквизиты плательщика"),
         QStringLiteral("Банк плательщика"), QStringLiteral("К\\С"),
         QStringLiteral("ИНН плательщика"),
         QStringLiteral("Плательщик"), &DBEname_ba, &DBEbikA, &DBEksA, &DBElsa, &DBEInna,
         &DBEname_ca, &SpeedButton1, &SpeedButton3,
         {"DBEname_ba", "DBEbikA", "DBEksA", "DBElsa", "DBEInna", "DBEname_ca", "SpeedButton1",
          "SpeedButton3"},
         {"name_ba", "bica", "ksa", "lsa", "inna", "name_ca"}},
        {&GroupPayee, "GroupPayee", QStringLiteral("Реквизиты получателя"),
         QStringLiteral("Банк получателя"), QStringLiteral("К\\С"),
         QStringLiteral("ИНН получателя"),
         QStringLiteral("Получатель"), &DBEname_bb, &DBEbikb, &DBEksb, &DBElsb, &DBEinnb,
         &DBEname_cb, &SpeedButton2, &SpeedButton4,
         {"DBEname_bb", "DBEbikb", "DBEksb", "DBElsb", "DBEinnb", "DBEname_cb", "SpeedButton2",
          "SpeedButton4"},
         {"name_bb", "bicb", "ksb", "lsb", "innb", "name_cb"}},
    };
    int column = 0;
    for (const Side &s : sides) {
        auto *box = named(new QGroupBox(s.caption, form), s.groupName);
        box->setAccessibleName(s.caption);
        *s.group = box;
        auto *g = new QGridLayout(box);
        compact(g);
        ui::DBEdit **edits[] = {s.bank, s.bik, s.ks, s.ls, s.inn, s.client};
        for (int i = 0; i < 6; ++i)
            *edits[i] = edit(s.names[i], s.fields[i], box);
        *s.bikButton = button(QStringLiteral("БИК"), s.names[6], box);
        *s.lsButton = button(QStringLiteral("Счет №"), s.names[7], box);
        (*s.bik)->setAccessibleName(QStringLiteral("БИК"));
        if (s.bikButton == &SpeedButton1)
            SpeedButton1->setToolTip(QStringLiteral("Выберите Банк Плательщика"));
        (*s.ls)->setAccessibleName(QStringLiteral("Счет №"));
        g->addWidget(label(s.bankLabel, *s.bank, box), 0, 0);
        g->addWidget(*s.bank, 0, 1);
        g->addWidget(*s.bikButton, 1, 0);
        g->addWidget(*s.bik, 1, 1);
        g->addWidget(label(s.ksLabel, *s.ks, box), 2, 0);
        g->addWidget(*s.ks, 2, 1);
        g->addWidget(*s.lsButton, 3, 0);
        g->addWidget(*s.ls, 3, 1);
        g->addWidget(label(s.innLabel, *s.inn, box), 4, 0);
        g->addWidget(*s.inn, 4, 1);
        g->addWidget(label(s.clientLabel, *s.client, box), 5, 0);
        g->addWidget(*s.client, 5, 1);
        grid->addWidget(box, 1, column++);
    }
    // The tax fields and the payment code come after the payee, as on the form.
    grid->addWidget(buildTaxBoxes(form), 2, 0, 1, 2);

    // The purpose of payment.
    GroupPurpose = named(new QGroupBox(form), "GroupPurpose");
    GroupPurpose->setAccessibleName(QStringLiteral("Назначение Платежа"));
    auto *pg = new QVBoxLayout(GroupPurpose);
    compact(pg);
    SpeedButton6 = button(QStringLiteral("Назначение Платежа"), "SpeedButton6", GroupPurpose);
    DBEnazn1 = named(new ui::DBMemo(GroupPurpose), "DBEnazn1");
    DBEnazn1->setDataField(QStringLiteral("nazn"));
    DBEnazn1->setDataSource(DataSource1);
    DBEnazn1->setAccessibleName(QStringLiteral("Назначение Платежа"));
    DBEnazn1->setMinimumHeight(48);
    pg->addWidget(SpeedButton6, 0, Qt::AlignLeft);
    pg->addWidget(DBEnazn1);
    grid->addWidget(GroupPurpose, 3, 0);

    // Further details.
    GroupExtra = named(new QGroupBox(QStringLiteral("Дополнительно"), form), "GroupExtra");
    GroupExtra->setAccessibleName(GroupExtra->title());
    auto *eg = new QGridLayout(GroupExtra);
    compact(eg);
    DTPdate_pl = named(new ui::DBDateEdit(GroupExtra), "DTPdate_pl");
    DTPdate_pl->setDataField(QStringLiteral("date_pl"));
    DTPdate_pl->setDataSource(DataSource1);
    DBEoch = edit("DBEoch", "och", GroupExtra);
    SBvop = button(QStringLiteral("Вид оп."), "SBvop", GroupExtra);
    DBEvop = edit("DBEvop", "vop", GroupExtra);
    DBEvop->setAccessibleName(QStringLiteral("Вид оп."));
    DBCbox = named(new ui::DBComboBox(GroupExtra), "DBCbox");
    DBCbox->setDataField(QStringLiteral("vplat"));
    DBCbox->setDataSource(DataSource1);
    DBCbox->addItems({QStringLiteral("Почтой"), QStringLiteral("Электронно"),
                      QStringLiteral("Телеграфом")});
    DBSEnds = named(new ui::DBSpinEdit(GroupExtra), "DBSEnds");
    DBSEnds->setDataField(QStringLiteral("nds"));
    DBSEnds->setDataSource(DataSource1);
    Bnds = button(QStringLiteral("Подставить"), "Bnds", GroupExtra);
    // The whole date and the longest payment type stay readable.
    DBCbox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A rate is a small number: the box need not be as wide as its range.
    DBSEnds->ensurePolished();
    const QFontMetrics digits = DBSEnds->fontMetrics();
    DBSEnds->setMinimumWidth(DBSEnds->sizeHint().width()
        - digits.horizontalAdvance(QString::number(DBSEnds->minimum()))
        + digits.horizontalAdvance(QStringLiteral("-999")));
    for (QWidget *w : {static_cast<QWidget *>(DTPDate_doc), static_cast<QWidget *>(DTPdate_pl),
             static_cast<QWidget *>(DBCbox)}) {
        w->ensurePolished();
        w->setMinimumWidth(w->sizeHint().width());
    }
    eg->addWidget(label(QStringLiteral("Срок.пл"), DTPdate_pl, GroupExtra), 0, 0);
    eg->addWidget(DTPdate_pl, 0, 1);
    eg->addWidget(label(QStringLiteral("Очер."), DBEoch, GroupExtra), 0, 2);
    eg->addWidget(DBEoch, 0, 3);
    eg->addWidget(SBvop, 1, 0);
    eg->addWidget(DBEvop, 1, 1);
    eg->addWidget(label(QStringLiteral("НДС %"), DBSEnds, GroupExtra), 1, 2);
    eg->addWidget(DBSEnds, 1, 3);
    // The date and the payment type, the widest, share a column, so that
    // both show whole in the half of the page the group gets.
    eg->addWidget(label(QStringLiteral("Вид пл."), DBCbox, GroupExtra), 2, 0);
    eg->addWidget(DBCbox, 2, 1);
    eg->addWidget(Bnds, 2, 2, 1, 2);
    grid->addWidget(GroupExtra, 3, 1);

    auto *buttons = new QHBoxLayout;
    BSaveDb = button(QStringLiteral("Сохранить"), "BSaveDb", form);
    BCancel = button(QStringLiteral("Отменить"), "BCancel", form);
    buttons->addStretch();
    buttons->addWidget(BSaveDb);
    buttons->addWidget(BCancel);
    grid->addLayout(buttons, 4, 0, 1, 2);
    // The two columns of boxes share the width evenly, whatever their labels.
    for (QGroupBox *box : {GroupPayer, GroupPayee, GroupPurpose, GroupExtra})
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<ui::DBMemo *>(w)
            || qobject_cast<ui::DBDateEdit *>(w) || qobject_cast<ui::DBSpinEdit *>(w)
            || qobject_cast<ui::DBComboBox *>(w))
            w->setPalette(paleYellow(w->palette()));
    }

    DBGList2 = named(new ui::DBGrid(Splitter1), "DBGList2");
    DBGList2->setPalette(paleYellow(DBGList2->palette()));
    DBGList2->setAccessibleName(QStringLiteral("Документы"));
    Splitter1->addWidget(form);
    Splitter1->addWidget(DBGList2);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setSizes({400, 144});

    PCplList->addTab(TabSheet3, QStringLiteral("Ввод\\редактирование"));
}

void TMainForm::buildStatusBar()
{
    SB1List = named(new QStatusBar(this), "SB1List");
    const int widths[4] = {80, 100, 120, 50};
    const QString texts[4] = {QStringLiteral("Time:"), QStringLiteral("Date:"),
                              QStringLiteral("Запись №"), QString()};
    for (int i = 0; i < 4; ++i) {
        SBpanel[i] = new QLabel(texts[i], SB1List);
        SBpanel[i]->setObjectName(QStringLiteral("SB1ListPanel%1").arg(i + 1));
        SBpanel[i]->setMinimumWidth(widths[i]);
        SB1List->addWidget(SBpanel[i], i == 3 ? 1 : 0);
    }
    // The check's message wraps rather than being cut off.
    SBpanel[3]->setWordWrap(true);
    SBprint = new QLabel(SB1List);
    SBprint->setObjectName(QStringLiteral("SB1ListPrint"));
    SBprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SB1List->addPermanentWidget(SBprint);
    setStatusBar(SB1List);
}

} // namespace zrn::editing
