#pragma once

#include <QDate>
#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zrn::editing {

// Which orders go into the register: those marked in the list, or those of
// a period of document dates that the clerk types. Made once; keeps the
// period between openings.
class TRegisterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TRegisterDialog(QWidget *parent = nullptr);

    // Offers the marked orders when there are any (then chosen at first),
    // the period otherwise, and shows the dialog modally.
    int exec(int marked);

    bool byPeriod() const;
    // The period as typed, once OK accepted it.
    QDate from() const { return m_from; }
    QDate to() const { return m_to; }

private:
    // The controls, named as their object names; tests reach them by those.
    QRadioButton *RBmarked, *RBperiod;
    QLineEdit *Efrom, *Eto;
    QPushButton *OKBtn, *CancelBtn;

    // Reads the period; a date that is none, or a period that ends before
    // it begins, is said and the dialog stays.
    void OKBtnClick();

    QDate m_from, m_to;
};

} // namespace zrn::editing
