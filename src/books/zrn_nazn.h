#pragma once

#include "books/bookdialog.h"

namespace zrn::store {
class TDM1;
}
namespace zrn::ui {
class DBMemo;
}

namespace zrn::books {

// The book of payment purposes (ZR_NAZN.DBF, open for the whole run): the
// chosen purpose goes into the current document's NAZN.
class TBDnazn : public BookDialog
{
    Q_OBJECT

public:
    explicit TBDnazn(store::TDM1 &dm, QWidget *parent = nullptr);

protected:
    bool copyIntoDocument() override;
    // The next number is the file's largest plus one, written at once with
    // the blank entry; an entry still blank when the dialog closes goes again.
    void addEntry() override;
    void closing(int result) override;

private:
    // The controls, named as their object names; tests reach them by those.
    QTabWidget *PCNaznList;
    QWidget *TSNaznList; // "Список"
    QWidget *TSNaznadd; // "Подробно"
    ui::DBMemo *DBRichEdit1;

    store::TDM1 &m_dm;
    qint64 m_newPurpose = 0;
};

} // namespace zrn::books
