/*
 * Lets the clerk browse and edit a book of entries and take one into the document. The constructor
 * builds a grid page and a detail page, and the grid reaches the data set through m_source. Button
 * handlers run inside ui::guard; choosing an entry posts the pending edit, copies the entry and
 * only then accepts the dialog. Accepting and rejecting both end in done(), which cancels what is
 * still being edited.
 */
#include "books/bookdialog.h"

#include "books/bookrows.h"
#include "platform/ui/datasource.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zrn::books {

namespace {

const QString DeleteCaption = QStringLiteral("Подтвердите удаление из базы данных");
const QString DeleteText
    = QStringLiteral("Хотите удалить текущую запись из базы данных? Удалить ? ");

} // namespace

BookDialog::BookDialog(
    dataset::DataSet *book, const char *sourceName, const Pages &names, QWidget *parent)
    : QDialog(parent)
    , m_source(new ui::DataSource(book, this))
{
    m_source->setObjectName(QString::fromLatin1(sourceName));
    auto button = [this](const QString &text, const char *name, QWidget *parent) {
        auto *b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        // Without this the button with the focus would become the default one, and Enter would
        // press it instead of OK.
        b->setAutoDefault(false);
        return b;
    };

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QString::fromLatin1(names.control));
    // Neither page has a parent yet: m_list and m_detail get their owner when they are added to
    // m_pages.
    m_list = new QWidget;
    m_list->setObjectName(QString::fromLatin1(names.list));
    auto *listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(2, 2, 2, 2);
    DBGrid1 = new ui::DBGrid(m_list);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(m_source);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->gridModel()->setEditable(true);
    // Double click is left out as an edit trigger because it chooses the entry, as connected
    // below.
    DBGrid1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    DBGrid1->setItemDelegate(new ui::CurrentRowDelegate(DBGrid1));
    listLayout->addWidget(DBGrid1);

    m_detail = new QWidget;
    m_detail->setObjectName(QString::fromLatin1(names.detail));
    auto *detailLayout = new QVBoxLayout(m_detail);
    GroupBox1 = new QGroupBox(m_detail);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    detailLayout->addWidget(GroupBox1, 1);
    auto *saveRow = new QHBoxLayout;
    BCliSave = button(QStringLiteral("Сохранить"), "BCliSave", m_detail);
    BcliCancel = button(QStringLiteral("Отменить"), "BcliCancel", m_detail);
    saveRow->addStretch();
    saveRow->addWidget(BCliSave);
    saveRow->addWidget(BcliCancel);
    detailLayout->addLayout(saveRow);

    Badd = button(QStringLiteral("Добавить"), "Badd", this);
    Bdel = button(QStringLiteral("Удалить"), "Bdel", this);
    OKBtn = button(QStringLiteral("OK"), "OKBtn", this);
    OKBtn->setDefault(true);
    CancelBtn = button(QStringLiteral("Cancel"), "CancelBtn", this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Badd);
    buttons->addWidget(Bdel);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto *root = new QVBoxLayout(this);
    root->addWidget(m_pages, 1);
    root->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &BookDialog::chooseAndClose);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &BookDialog::chooseAndClose);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Badd, &QPushButton::clicked, this, [this] { command(&BookDialog::BaddClick); });
    connect(Bdel, &QPushButton::clicked, this, [this] { command(&BookDialog::BdelClick); });
    connect(BCliSave, &QPushButton::clicked, this, [this] { command(&BookDialog::BCliSaveClick); });
    connect(
        BcliCancel, &QPushButton::clicked, this, [this] { command(&BookDialog::BcliCancelClick); });
}

dataset::DataSet *BookDialog::book() const
{
    return m_source->dataSet();
}

// The result of guard is dropped, so the dialog stays open whether the handler succeeds or fails.
void BookDialog::command(void (BookDialog::*handler)())
{
    ui::guard(this, [&] { (this->*handler)(); });
}

void BookDialog::chooseAndClose()
{
    // A failure caught by guard leaves the dialog open. OKBtnClick() can also return without
    // copying anything, and the dialog is then still accepted, so m_chosen and not the dialog
    // result tells whether an entry was taken.
    if (ui::guard(this, [this] { OKBtnClick(); }))
        accept();
}

void BookDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog shown again must not report the choice made the last time.
    m_chosen = false;
}

void BookDialog::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Reached by double clicks that no child widget has handled; those on a row arrive through the
    // grid's signal.
    QDialog::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        chooseAndClose();
}

void BookDialog::OKBtnClick()
{
    dataset::DataSet *ds = book();
    if (!ds || !ds->isOpen())
        return;
    // The chosen entry keeps what was typed into it, a new one included.
    postUnlessBlank(*ds);
    if (copyIntoDocument())
        m_chosen = true;
}

void BookDialog::addEntry()
{
    book()->append();
}

void BookDialog::BaddClick()
{
    // Appending comes first: if it throws, the page does not change.
    addEntry();
    m_pages->setCurrentWidget(m_detail);
}

void BookDialog::BdelClick()
{
    dataset::DataSet *ds = book();
    if (!ds || !ds->isOpen() || ds->currentRow() < 0)
        return;
    if (ui::dialogs().question(this, DeleteCaption, DeleteText) == ui::Dialogs::Answer::Yes)
        ds->deleteRow();
}

void BookDialog::BCliSaveClick()
{
    if (dataset::DataSet *ds = book())
        postUnlessBlank(*ds);
}

void BookDialog::BcliCancelClick()
{
    dataset::DataSet *ds = book();
    if (ds && ds->isOpen())
        ds->cancel();
}

void BookDialog::closing(int)
{
    // After OK the edit has already been passed to postUnlessBlank(), so cancel() drops only what
    // was not posted.
    dataset::DataSet *ds = book();
    if (ds && ds->isOpen())
        ds->cancel();
}

void BookDialog::done(int result)
{
    // A failure in closing() must not keep the window open, so guard's result is ignored and
    // QDialog::done() follows in either case.
    ui::guard(this, [&] { closing(result); });
    QDialog::done(result);
}

} // namespace zrn::books
