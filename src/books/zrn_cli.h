#pragma once

#include "books/bookdialog.h"

namespace zrn::store {
class TDM1;
}
namespace zrn::ui {
class DBEdit;
class DBMemo;
} // namespace zrn::ui

namespace zrn::books {

// One dialog over either client book: the payers (zr_pl.DBF) while the main
// window's PayerBook is true, the payees (zr_pol.DBF) otherwise. The chosen
// client's account, name and taxpayer number go into that side of the
// current document.
class TBDCli : public BookDialog
{
    Q_OBJECT

public:
    TBDCli(store::TDM1 &dm, const bool &PayerBook, QWidget *parent = nullptr);

    // Points the dialog at the book PayerBook names, opens it, shows the
    // dialog modally and closes the book when it returns. The book's error
    // ends it before anything is shown.
    void showBook();

protected:
    bool copyIntoDocument() override;

private:
    // The controls, named as their object names; tests reach them by those.
    QTabWidget *PCCliList;
    QWidget *TSCliList; // "Список"
    QWidget *TSCliadd; // "Подробно"
    ui::DBEdit *DBEls, *DBEinn, *DBEnazv, *DBEruk1, *DBEbuh1;
    ui::DBMemo *DBMadr1, *DBMprim1;

    store::TDM1 &m_dm;
    const bool &m_payerBook;
};

} // namespace zrn::books
