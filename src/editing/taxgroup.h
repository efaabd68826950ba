#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace zrn::ui {
class DataSource;
class DBEdit;
} // namespace zrn::ui

namespace zrn::editing {

// The folding group of an order's tax fields (101, 104–109) and payment
// code under the entry page's two sides: a button that folds and unfolds
// it (folded at start), the boxes four to a row, and the reason shown when
// the table has not their fields.
class TaxGroup : public QWidget
{
public:
    TaxGroup(ui::DataSource *source, QWidget *parent);

    // Why a box is disabled when the table lacks its field.
    static const QString MissingReason;

    QToolButton *toggle() const { return m_toggle; }
    QWidget *boxes() const { return m_boxes; }
    QLabel *missing() const { return m_missing; }
    // The boxes in the order of the form: status, КБК, ОКТМО, basis,
    // period, document number and date, payment code.
    const QList<ui::DBEdit *> &edits() const { return m_edits; }

    void toggleFolding();

private:
    QToolButton *m_toggle;
    QWidget *m_boxes;
    QLabel *m_missing;
    QList<ui::DBEdit *> m_edits;
};

} // namespace zrn::editing
