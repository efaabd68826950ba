// The entry page's boxes, laid out and bound to the document list.

#include "editing/entrypage.h"

#include "editing/entrykeys.h"
#include "editing/ordercheck.h"
#include "editing/taxgroup.h"
#include "platform/dataset/dataset.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/framecache.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zrn::editing {

namespace {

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

// The yellow comes from the palette's own tool-tip role, and only Base is changed. Run on a
// palette whose Base is already yellow or red, it gives the same yellow, which colourProblems
// relies on to find a box's usual colour.
QPalette EntryPage::paleYellow(QPalette p)
{
    const QColor info = p.color(QPalette::ToolTipBase);
    p.setColor(QPalette::Base, info.isValid() ? info : QColor(255, 255, 225));
    return p;
}

// The order of the steps matters. The two sides come before buildTaxBoxes, which reads their
// groups, ИНН boxes and grids; the styling and palette loops come after the form's boxes are made,
// since findChildren sees just what exists by then.
EntryPage::EntryPage(ui::DataSource *source, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet3"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    m_c.Splitter1 = named(new QSplitter(Qt::Vertical, this), "Splitter1");
    outer->addWidget(m_c.Splitter1);

    auto *form = new QWidget(m_c.Splitter1);
    auto *grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);

    auto edit = [&](const char *name, const char *field, QWidget *parent) {
        auto *e = named(new ui::DBEdit(parent), name);
        e->setDataField(QString::fromLatin1(field));
        e->setDataSource(source);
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
    m_c.DBndoc = edit("DBndoc", "ndoc", form);
    m_c.DBsum = edit("DBsum", "sumd", form);
    m_c.DTPDate_doc = named(new ui::DBDateEdit(form), "DTPDate_doc");
    m_c.DTPDate_doc->setDataField(QStringLiteral("date_doc"));
    m_c.DTPDate_doc->setTodayWhenEmpty(true);
    m_c.DTPDate_doc->setDataSource(source);
    auto *top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("№ документа"), m_c.DBndoc, form));
    top->addWidget(m_c.DBndoc);
    top->addWidget(label(QStringLiteral("Сумма"), m_c.DBsum, form));
    top->addWidget(m_c.DBsum, 1);
    top->addWidget(label(QStringLiteral("Дата документа"), m_c.DTPDate_doc, form));
    top->addWidget(m_c.DTPDate_doc);
    // Rows of the form's grid: 0 is this top row, 1 the payer and the payee, 2 the tax group, 3
    // the purpose and the further details, 4 the buttons. Rows 0, 2 and 4 span both columns.
    grid->addLayout(top, 0, 0, 1, 2);

    // The payer's and the payee's sides are laid out alike.
    struct Side
    {
        // The double pointers are addresses of slots in m_c, so the loop below can make a control
        // and store it where the rest of the class looks for it.
        QGroupBox **group;
        const char *groupName;
        QString caption, bankLabel, ksLabel, innLabel, clientLabel;
        ui::DBEdit **bank, **bik, **ks, **ls, **inn, **client;
        QPushButton **bikButton, **lsButton;
        // Object names: 0 to 5 for the boxes in the order bank, bik, ks, ls, inn, client, then 6
        // for bikButton and 7 for lsButton. `fields` follows the same first six places.
        const char *names[8];
        const char *fields[6];
    };
    const Side sides[] = {
        {&m_c.GroupPayer, "GroupPayer", QStringLiteral("Реквизиты плательщика"),
         QStringLiteral("Банк плательщика"), QStringLiteral("К\\С"),
         QStringLiteral("ИНН плательщика"),
         QStringLiteral("Плательщик"), &m_c.DBEname_ba, &m_c.DBEbikA, &m_c.DBEksA, &m_c.DBElsa, &m_c.DBEInna,
         &m_c.DBEname_ca, &m_c.SpeedButton1, &m_c.SpeedButton3,
         {"DBEname_ba", "DBEbikA", "DBEksA", "DBElsa", "DBEInna", "DBEname_ca", "SpeedButton1",
          "SpeedButton3"},
         {"name_ba", "bica", "ksa", "lsa", "inna", "name_ca"}},
        {&m_c.GroupPayee, "GroupPayee", QStringLiteral("Реквизиты получателя"),
         QStringLiteral("Банк получателя"), QStringLiteral("К\\С"),
         QStringLiteral("ИНН получателя"),
         QStringLiteral("Получатель"), &m_c.DBEname_bb, &m_c.DBEbikb, &m_c.DBEksb, &m_c.DBElsb, &m_c.DBEinnb,
         &m_c.DBEname_cb, &m_c.SpeedButton2, &m_c.SpeedButton4,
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
        // Same order as names[0..5] and fields[0..5], as the index alone ties the three together.
        // For the payer, i = 1 makes DBEbikA, names it "DBEbikA" and binds it to "bica".
        ui::DBEdit **edits[] = {s.bank, s.bik, s.ks, s.ls, s.inn, s.client};
        for (int i = 0; i < 6; ++i)
            *edits[i] = edit(s.names[i], s.fields[i], box);
        *s.bikButton = button(QStringLiteral("БИК"), s.names[6], box);
        *s.lsButton = button(QStringLiteral("Счет №"), s.names[7], box);
        (*s.bik)->setAccessibleName(QStringLiteral("БИК"));
        if (s.bikButton == &m_c.SpeedButton1)
            m_c.SpeedButton1->setToolTip(QStringLiteral("Выберите Банк Плательщика"));
        (*s.ls)->setAccessibleName(QStringLiteral("Счет №"));
        // The ИНН lands in row 4 and the client in row 5; buildTaxBoxes later reads these
        // positions back from the grid and moves the client to row 6.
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
    grid->addWidget(buildTaxBoxes(source, form), 2, 0, 1, 2);

    // The purpose of payment.
    m_c.GroupPurpose = named(new QGroupBox(form), "GroupPurpose");
    m_c.GroupPurpose->setAccessibleName(QStringLiteral("Назначение Платежа"));
    auto *pg = new QVBoxLayout(m_c.GroupPurpose);
    compact(pg);
    m_c.SpeedButton6 = button(QStringLiteral("Назначение Платежа"), "SpeedButton6", m_c.GroupPurpose);
    m_c.DBEnazn1 = named(new ui::DBMemo(m_c.GroupPurpose), "DBEnazn1");
    m_c.DBEnazn1->setDataField(QStringLiteral("nazn"));
    m_c.DBEnazn1->setDataSource(source);
    m_c.DBEnazn1->setAccessibleName(QStringLiteral("Назначение Платежа"));
    m_c.DBEnazn1->setMinimumHeight(48);
    pg->addWidget(m_c.SpeedButton6, 0, Qt::AlignLeft);
    pg->addWidget(m_c.DBEnazn1);
    grid->addWidget(m_c.GroupPurpose, 3, 0);

    // Further details.
    m_c.GroupExtra = named(new QGroupBox(QStringLiteral("Дополнительно"), form), "GroupExtra");
    m_c.GroupExtra->setAccessibleName(m_c.GroupExtra->title());
    auto *eg = new QGridLayout(m_c.GroupExtra);
    compact(eg);
    m_c.DTPdate_pl = named(new ui::DBDateEdit(m_c.GroupExtra), "DTPdate_pl");
    m_c.DTPdate_pl->setDataField(QStringLiteral("date_pl"));
    m_c.DTPdate_pl->setDataSource(source);
    m_c.DBEoch = edit("DBEoch", "och", m_c.GroupExtra);
    m_c.SBvop = button(QStringLiteral("Вид оп."), "SBvop", m_c.GroupExtra);
    m_c.DBEvop = edit("DBEvop", "vop", m_c.GroupExtra);
    m_c.DBEvop->setAccessibleName(QStringLiteral("Вид оп."));
    m_c.DBCbox = named(new ui::DBComboBox(m_c.GroupExtra), "DBCbox");
    m_c.DBCbox->setDataField(QStringLiteral("vplat"));
    m_c.DBCbox->setDataSource(source);
    m_c.DBCbox->addItems({QStringLiteral("Почтой"), QStringLiteral("Электронно"),
                      QStringLiteral("Телеграфом")});
    m_c.DBSEnds = named(new ui::DBSpinEdit(m_c.GroupExtra), "DBSEnds");
    m_c.DBSEnds->setDataField(QStringLiteral("nds"));
    m_c.DBSEnds->setDataSource(source);
    m_c.Bnds = button(QStringLiteral("Подставить"), "Bnds", m_c.GroupExtra);
    // The whole date and the longest payment type stay readable.
    m_c.DBCbox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A rate is a small number: the box need not be as wide as its range.
    m_c.DBSEnds->ensurePolished();
    const QFontMetrics digits = m_c.DBSEnds->fontMetrics();
    // Only the digits are exchanged; the frame and arrows stay in the sum. With a hint of 120
    // pixels, 70 of them for the minimum's text, and 30 for "-999", the least width is 80.
    m_c.DBSEnds->setMinimumWidth(m_c.DBSEnds->sizeHint().width()
        - digits.horizontalAdvance(QString::number(m_c.DBSEnds->minimum()))
        + digits.horizontalAdvance(QStringLiteral("-999")));
    // The combo box must have its items and its size policy by now: its hint is read once, here,
    // and becomes a fixed lower limit.
    for (QWidget *w : {static_cast<QWidget *>(m_c.DTPDate_doc), static_cast<QWidget *>(m_c.DTPdate_pl),
             static_cast<QWidget *>(m_c.DBCbox)}) {
        w->ensurePolished();
        w->setMinimumWidth(w->sizeHint().width());
    }
    eg->addWidget(label(QStringLiteral("Срок.пл"), m_c.DTPdate_pl, m_c.GroupExtra), 0, 0);
    eg->addWidget(m_c.DTPdate_pl, 0, 1);
    eg->addWidget(label(QStringLiteral("Очер."), m_c.DBEoch, m_c.GroupExtra), 0, 2);
    eg->addWidget(m_c.DBEoch, 0, 3);
    eg->addWidget(m_c.SBvop, 1, 0);
    eg->addWidget(m_c.DBEvop, 1, 1);
    eg->addWidget(label(QStringLiteral("НДС %"), m_c.DBSEnds, m_c.GroupExtra), 1, 2);
    eg->addWidget(m_c.DBSEnds, 1, 3);
    // The date and the payment type, the widest, share a column, so that
    // both show whole in the half of the page the group gets.
    eg->addWidget(label(QStringLiteral("Вид пл."), m_c.DBCbox, m_c.GroupExtra), 2, 0);
    eg->addWidget(m_c.DBCbox, 2, 1);
    eg->addWidget(m_c.Bnds, 2, 2, 1, 2);
    grid->addWidget(m_c.GroupExtra, 3, 1);

    auto *buttons = new QHBoxLayout;
    m_c.BSaveDb = button(QStringLiteral("Сохранить"), "BSaveDb", form);
    m_c.BCancel = button(QStringLiteral("Отменить"), "BCancel", form);
    buttons->addStretch();
    buttons->addWidget(m_c.BSaveDb);
    buttons->addWidget(m_c.BCancel);
    grid->addLayout(buttons, 4, 0, 1, 2);
    // The two columns of boxes share the width evenly, whatever their labels.
    for (QGroupBox *box : {m_c.GroupPayer, m_c.GroupPayee, m_c.GroupPurpose, m_c.GroupExtra}) {
        // Ignored takes the group's own width hint out of the layout's reckoning. With Preferred,
        // a group with long labels could hold its column wider than the equal stretch factors
        // below ask for.
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A style set on a widget does not pass to its children, so the boxes inside are given
        // theirs in a separate loop.
        box->setStyle(ui::frameCacheStyle());
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // The boxes' panels too: each search keystroke shows another order in
    // every box, and the style builds each panel's rounded frame anew.
    for (ui::DBEdit *box : form->findChildren<ui::DBEdit *>())
        box->setStyle(ui::frameCacheStyle());
    // The search goes through all levels, so it also reaches line edits nested in other controls.
    // The grid below is not a child of the form and is coloured by itself.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<ui::DBMemo *>(w)
            || qobject_cast<ui::DBDateEdit *>(w) || qobject_cast<ui::DBSpinEdit *>(w)
            || qobject_cast<ui::DBComboBox *>(w))
            w->setPalette(paleYellow(w->palette()));
    }

    // The grid gets neither its data source nor its columns here; the main window gives it both in
    // setUpGrids.
    m_c.DBGList2 = named(new ui::DBGrid(m_c.Splitter1), "DBGList2");
    m_c.DBGList2->setPalette(paleYellow(m_c.DBGList2->palette()));
    m_c.DBGList2->setAccessibleName(QStringLiteral("Документы"));
    // A child widget joins its splitter as it is made, and adding it again moves it to the end.
    // The two calls in this order leave the form at index 0 and the grid at index 1, as setGridTop
    // and setGridHeight expect.
    m_c.Splitter1->addWidget(form);
    m_c.Splitter1->addWidget(m_c.DBGList2);
    // With stretch 1 against the grid's 0, height gained by the page goes to the form. The sizes
    // below act as weights, 400 to 144, scaled to the height the splitter really has.
    m_c.Splitter1->setStretchFactor(0, 1);
    m_c.Splitter1->setSizes({400, 144});

}

QStringList EntryPage::paymentTypes() const
{
    QStringList items;
    for (int i = 0; i < m_c.DBCbox->count(); ++i)
        items << m_c.DBCbox->itemText(i);
    return items;
}

void EntryPage::setPaymentTypes(const QStringList &items)
{
    // The box writes its text into the document: the items change without it.
    const QSignalBlocker quiet(m_c.DBCbox);
    // Taken before clear(), which empties the box. A text that the new list lacks comes back only
    // if the box is editable; otherwise setCurrentText needs a matching item.
    const QString text = m_c.DBCbox->currentText();
    m_c.DBCbox->clear();
    m_c.DBCbox->addItems(items);
    m_c.DBCbox->setCurrentText(text);
}

// `top` is the grid's y inside the splitter, so the form gets that less the handle. With sizes 400
// and 144 and a handle of 4, top = 304 gives the form 300 and the grid 244. The strict comparisons
// keep either part from being set to zero height.
void EntryPage::setGridTop(int top)
{
    QList<int> sizes = m_c.Splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int form = top - m_c.Splitter1->handleWidth();
    if (sizes.size() == 2 && form > 0 && form < total)
        m_c.Splitter1->setSizes({form, total - form});
}

// sizes() leaves the handle out, so no correction is needed here: 400 and 144 with height = 200
// become 344 and 200. Both setters redo the same split, so the later call decides.
void EntryPage::setGridHeight(int height)
{
    QList<int> sizes = m_c.Splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (sizes.size() == 2 && height > 0 && height < total)
        m_c.Splitter1->setSizes({total - height, height});
}

// The order is written out by hand and differs from the layout: each БИК comes before its bank's
// name, which sits above it on the page. teachKeys links only what is listed here, so a new box
// must be added for Enter to reach it.
QList<QList<QWidget *>> EntryPage::enterChains() const
{
    const EntryControls &c = m_c;
    return { { c.DBndoc, c.DBsum, c.DTPDate_doc, c.DBEbikA, c.DBEname_ba, c.DBEksA, c.DBElsa,
                 c.DBEInna, c.DBEkppa, c.DBEname_ca, c.DBEbikb, c.DBEname_bb, c.DBEksb, c.DBElsb,
                 c.DBEinnb, c.DBEkppb, c.DBEname_cb, c.DBEstatus, c.DBEkbk, c.DBEoktmo, c.DBEosn,
                 c.DBEnperiod, c.DBEnnumdoc, c.DBEndatedoc, c.DBEuin, c.DBEnazn1 },
        { c.DTPdate_pl, c.DBEoch, c.DBEvop, c.DBCbox, c.DBSEnds, c.Bnds, c.BSaveDb } };
}

// Each box is worked out afresh at every call, so a later table that has the fields enables it
// again. One missing field is enough for the notice: without "kppa" alone, only DBEkppa is
// disabled, yet LTaxMissing is shown.
void EntryPage::followTable(const dataset::DataSet &list)
{
    bool anyMissing = false;
    for (ui::DBEdit *box : { m_c.DBEkppa, m_c.DBEkppb, m_c.DBEstatus, m_c.DBEkbk, m_c.DBEoktmo,
             m_c.DBEosn, m_c.DBEnperiod, m_c.DBEnnumdoc, m_c.DBEndatedoc, m_c.DBEuin }) {
        const bool has = !list.isOpen() || list.fieldIndex(box->dataField()) >= 0;
        anyMissing = anyMissing || !has;
        box->setEnabled(has);
        box->setToolTip(has ? QString() : TaxGroup::MissingReason);
        box->setAccessibleDescription(has ? QString() : TaxGroup::MissingReason);
    }
    m_c.LTaxMissing->setVisible(anyMissing);
}

void EntryPage::colourProblems(const QList<OrderProblem> &problems)
{
    // Asked at every move of the current row (an import moves it a line at a
    // time): a box is repainted only when its colour changes.
    for (ui::DBEdit *box : findChildren<ui::DBEdit *>()) {
        // Case does not count in field names: a problem with "INNA" marks the box bound to "inna".
        // With no problems, the boxes go back to their usual colour.
        bool bad = false;
        for (const OrderProblem &p : problems)
            bad = bad || p.field.compare(box->dataField(), Qt::CaseInsensitive) == 0;
        const QColor wanted = bad ? QColor(255, 200, 200) : paleYellow(box->palette()).color(QPalette::Base);
        if (box->palette().color(QPalette::Base) == wanted)
            continue;
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, wanted);
        box->setPalette(palette);
    }
}

// Needs both sides built already, as it reads their groups and ИНН boxes from m_c. It fills the
// slots of the КПП and tax controls and returns the tax group unplaced; the constructor puts it
// into the form's grid.
QWidget *EntryPage::buildTaxBoxes(ui::DataSource *source, QWidget *form)
{
    auto edit = [&](const char *name, const char *field, const QString &label, QWidget *parent) {
        auto *e = new ui::DBEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setDataField(QString::fromLatin1(field));
        e->setDataSource(source);
        e->setAccessibleName(label);
        return e;
    };

    // Each side's КПП takes the row under its ИНН; the rows below move down.
    struct Side
    {
        QGroupBox *group;
        ui::DBEdit *inn;
        ui::DBEdit **kpp;
        const char *name, *field;
    };
    for (const Side &s : { Side { m_c.GroupPayer, m_c.DBEInna, &m_c.DBEkppa, "DBEkppa", "kppa" },
             Side { m_c.GroupPayee, m_c.DBEinnb, &m_c.DBEkppb, "DBEkppb", "kppb" } }) {
        *s.kpp = edit(s.name, s.field, QStringLiteral("КПП"), s.group);
        // Tab, too, reaches the КПП right after its ИНН, although the КПП
        // boxes are made after the payee's side.
        QWidget::setTabOrder(s.inn, *s.kpp);
        auto *label = new QLabel(QStringLiteral("КПП"), s.group);
        label->setBuddy(*s.kpp);
        auto *grid = qobject_cast<QGridLayout *>(s.group->layout());
        const int at = grid ? grid->indexOf(s.inn) : -1;
        // When the layout is no grid, or the ИНН box is not in it, there is no row to insert
        // after, and the pair goes to the layout's end.
        if (at < 0) {
            s.group->layout()->addWidget(label);
            s.group->layout()->addWidget(*s.kpp);
            continue;
        }
        int innRow = 0, innColumn = 0, rs = 1, cs = 1;
        grid->getItemPosition(at, &innRow, &innColumn, &rs, &cs);
        struct Placed
        {
            QLayoutItem *item;
            int row, column, rows, columns;
        };
        QList<Placed> below;
        // Runs from the last item to the first, as takeAt(i) closes the gap and would shift the
        // indexes still to be visited. Items taken out have no owner until addItem gives them back
        // to the grid.
        for (int i = grid->count() - 1; i >= 0; --i) {
            int r = 0, c = 0, rows = 1, columns = 1;
            grid->getItemPosition(i, &r, &c, &rows, &columns);
            if (r > innRow)
                below.append({ grid->takeAt(i), r, c, rows, columns });
        }
        // With the ИНН in row 4, the client's label and box move from row 5 to row 6, which frees
        // row 5 for the КПП. Positions are given outright, so the reversed order of the list does
        // not matter.
        for (const Placed &p : std::as_const(below))
            grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
        grid->addWidget(label, innRow + 1, innColumn - 1 >= 0 ? innColumn - 1 : 0);
        grid->addWidget(*s.kpp, innRow + 1, innColumn, 1, cs);
    }

    auto *group = new TaxGroup(source, form);
    m_c.GroupTax = group;
    m_c.SBtax = group->toggle();
    m_c.PTaxBoxes = group->boxes();
    m_c.LTaxMissing = group->missing();
    // The order must match that of edits(), since the index alone pairs slot and box, and edits()
    // must hold at least eight.
    ui::DBEdit **boxSlots[] = { &m_c.DBEstatus, &m_c.DBEkbk, &m_c.DBEoktmo, &m_c.DBEosn, &m_c.DBEnperiod, &m_c.DBEnnumdoc,
        &m_c.DBEndatedoc, &m_c.DBEuin };
    for (int i = 0; i < 8; ++i)
        *boxSlots[i] = group->edits().at(i);
    return m_c.GroupTax;
}

void EntryPage::teachKeys(EntryKeys &keys) const
{
    keys.setAmountBox(m_c.DBsum);
    for (const QList<QWidget *> &c : enterChains()) {
        // Only neighbours are linked: the second chain's seven controls give six links, the last
        // from Bnds to BSaveDb. Nothing links the two chains to each other.
        for (int i = 0; i + 1 < c.size(); ++i)
            keys.chain(c.at(i), c.at(i + 1));
    }
    // An editable drop-down may hand its keys to its line edit.
    if (m_c.DBCbox->lineEdit())
        keys.chain(m_c.DBCbox->lineEdit(), m_c.DBSEnds);
    for (ui::DBEdit *box : findChildren<ui::DBEdit *>())
        keys.restoresOnEsc(box);
    // Enter presses the page's buttons, but on "Подставить" it only moves on,
    // so that walking the form with Enter never adds a VAT clause unasked.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // SBtax is a QToolButton and so is not among the buttons found here. Bnds stays a link in
        // its chain, where Enter goes on to BSaveDb.
        if (button != m_c.Bnds)
            keys.pressesOnEnter(button);
    }
}

} // namespace zrn::editing
