#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;

namespace zrn::store {
class TDM1;
}
namespace zrn::ui {
class DBGrid;
}

namespace zrn::books {

// The payment kinds (ZR_VOP.DBF): the chosen kind's code goes into the
// current document's VOP. Its callers open the table before and close it
// after.
class TBDialogVop : public QDialog
{
    Q_OBJECT

public:
    explicit TBDialogVop(store::TDM1 &dm, QWidget *parent = nullptr);

    // Whether a choice during the last showing copied a kind into the document.
    bool chosen() const { return m_chosen; }

    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The controls, named as their object names; tests reach them by those.
    QGroupBox *GroupBox1;
    ui::DBGrid *DBGrid1;
    QPushButton *OKBtn, *CancelBtn;

    void chooseAndClose();

    store::TDM1 &m_dm;
    bool m_chosen = false;
};

} // namespace zrn::books
