#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class QSplitter;
class QToolButton;

namespace zrn::ui {
class DataSource;
class DBEdit;
class DBMemo;
class DBDateEdit;
class DBSpinEdit;
class DBComboBox;
class DBGrid;
} // namespace zrn::ui

namespace zrn::dataset {
class DataSet;
}

namespace zrn::editing {

class EntryKeys;
struct OrderProblem;

// The controls of the entry page, named as their object names: the window
// that shows the page reaches them through these, tests and the window-state
// file through the names.
struct EntryControls
{
    ui::DBEdit *DBndoc, *DBsum;
    ui::DBDateEdit *DTPDate_doc, *DTPdate_pl;
    ui::DBEdit *DBEname_ba, *DBEbikA, *DBEksA, *DBElsa, *DBEInna, *DBEname_ca;
    ui::DBEdit *DBEname_bb, *DBEbikb, *DBEksb, *DBElsb, *DBEinnb, *DBEname_cb;
    ui::DBMemo *DBEnazn1;
    ui::DBEdit *DBEoch, *DBEvop;
    ui::DBComboBox *DBCbox;
    ui::DBSpinEdit *DBSEnds;
    QPushButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4, *SpeedButton6,
        *SBvop, *Bnds, *BSaveDb, *BCancel;
    QGroupBox *GroupPayer, *GroupPayee, *GroupPurpose, *GroupExtra;
    // The newer fields of an order: each side's КПП beside its ИНН, and the
    // tax fields 101, 104–109 with the payment code in a group that the
    // button SBtax folds and unfolds (folded at start).
    ui::DBEdit *DBEkppa, *DBEkppb, *DBEstatus, *DBEkbk, *DBEoktmo, *DBEosn, *DBEnperiod,
        *DBEnnumdoc, *DBEndatedoc, *DBEuin;
    QToolButton *SBtax;
    QWidget *GroupTax, *PTaxBoxes;
    // Why the tax boxes are disabled, shown when the table has not the fields.
    QLabel *LTaxMissing;
    QSplitter *Splitter1;
    // The documents under the form.
    ui::DBGrid *DBGList2;
};

// The entry page ("Ввод\редактирование", object name TabSheet3): the order's
// boxes bound to the document list, laid out in the two sides, the tax
// group, the purpose and the further details, with the documents' grid
// under them. It lays out and binds; the window connects the buttons and
// the checks.
class EntryPage : public QWidget
{
public:
    explicit EntryPage(ui::DataSource *source, QWidget *parent = nullptr);

    const EntryControls &controls() const { return m_c; }

    // The payment types the payment-type box offers.
    QStringList paymentTypes() const;
    void setPaymentTypes(const QStringList &items);
    // The documents' grid placed at `top` or made `height` high below the
    // form; a place the splitter cannot give is ignored.
    void setGridTop(int top);
    void setGridHeight(int height);

    // The two Enter chains: the top row and both sides end in the purpose
    // box, where Enter starts a new line; the further details start at the
    // payment term and end on "Сохранить". Each side's КПП follows its ИНН;
    // the tax fields and the payment code follow the payee, as on the form.
    QList<QList<QWidget *>> enterChains() const;
    // The page's keys taught to `keys`: the amount box, Enter along the
    // chains, Esc in every box, Enter on every button but "Подставить".
    void teachKeys(EntryKeys &keys) const;

    // The newer fields' boxes enabled for a table that has their fields,
    // disabled with the reason for one that has not (a closed list may open
    // yet: its boxes stay enabled).
    void followTable(const dataset::DataSet &list);
    // Each box coloured as failing when a problem names its field, in the
    // usual colour otherwise.
    void colourProblems(const QList<OrderProblem> &problems);

    // The pale yellow of tool tips, behind every box and grid of the window.
    static QPalette paleYellow(QPalette p);

private:
    // Each side's КПП into the row under its ИНН, and the tax group.
    QWidget *buildTaxBoxes(ui::DataSource *source, QWidget *form);

    EntryControls m_c {};
};

} // namespace zrn::editing
