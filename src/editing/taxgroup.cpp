/*
 * Builds the folding block of tax fields on the entry page: a button, a grid of data-bound boxes
 * and a hidden note on missing fields. The constructor lays everything out folded and binds each
 * box to its field of the given source. Folding changes only in toggleFolding(), which the
 * constructor does not connect to the button; the holder of toggle() has to bring the two
 * together.
 */
#include "editing/taxgroup.h"

#include "platform/ui/dbcontrols.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace zrn::editing {

const QString TaxGroup::MissingReason
    = QStringLiteral("В таблице документов нет этого поля: таблица старого вида. Закройте Зорник "
                     "и добавьте новые поля: zornik-setup --upgrade ПАПКА");

TaxGroup::TaxGroup(ui::DataSource *source, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupTax"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("SBtax"));
    m_toggle->setText(QStringLiteral("Налоговые поля (101, 104–109) и код (УИН)"));
    m_toggle->setAccessibleName(m_toggle->text());
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setAutoRaise(true);
    m_toggle->setCheckable(true);
    outer->addWidget(m_toggle, 0, Qt::AlignLeft);

    m_boxes = new QGroupBox(this);
    m_boxes->setObjectName(QStringLiteral("PTaxBoxes"));
    m_boxes->setAccessibleName(m_toggle->text());
    auto *grid = new QGridLayout(m_boxes);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    // Labels above their boxes: four to a row fit the window's width.
    struct Box
    {
        const char *name, *field;
        QString label;
    };
    // The order matters beyond the layout: edits() hands the boxes out in it, and the minimum
    // widths below pick the КБК and the code by their places 1 and 7.
    const Box boxes[] = {
        { "DBEstatus", "status", QStringLiteral("Статус (101)") },
        { "DBEkbk", "kbk", QStringLiteral("КБК (104)") },
        { "DBEoktmo", "oktmo", QStringLiteral("ОКТМО (105)") },
        { "DBEosn", "osn", QStringLiteral("Основание (106)") },
        { "DBEnperiod", "nperiod", QStringLiteral("Период (107)") },
        { "DBEnnumdoc", "nnumdoc", QStringLiteral("Номер док. (108)") },
        { "DBEndatedoc", "ndatedoc", QStringLiteral("Дата док. (109)") },
        { "DBEuin", "uin", QStringLiteral("Код (УИН)") },
    };
    int i = 0;
    for (const Box &b : boxes) {
        auto *e = new ui::DBEdit(m_boxes);
        e->setObjectName(QString::fromLatin1(b.name));
        e->setDataField(QString::fromLatin1(b.field));
        e->setDataSource(source);
        e->setAccessibleName(b.label);
        m_edits.append(e);
        auto *label = new QLabel(b.label, m_boxes);
        label->setBuddy(e);
        // Each row of boxes takes two grid rows, labels over edits. Box 5, the document number,
        // has its label in row 2 and its edit in row 3, both in column 1.
        grid->addWidget(label, (i / 4) * 2, i % 4);
        grid->addWidget(e, (i / 4) * 2 + 1, i % 4);
        ++i;
    }
    // The columns share the width by what their boxes hold: the status and
    // the period; the КБК and the document number; ОКТМО and the date; the
    // basis and the payment code. The КБК and the code are shown whole.
    const int stretch[4] = { 2, 4, 2, 5 };
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, stretch[c]);
    ui::DBEdit *kbk = m_edits.at(1);
    const QFontMetrics digits(kbk->font());
    // Room for the frame on both sides and a few pixels more, added to the width of 20 or 25
    // zeros, the longest КБК and code.
    const int frame = 2 * kbk->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 6;
    kbk->setMinimumWidth(digits.horizontalAdvance(QString(20, u'0')) + frame);
    m_edits.at(7)->setMinimumWidth(digits.horizontalAdvance(QString(25, u'0')) + frame);
    m_missing = new QLabel(m_boxes);
    m_missing->setObjectName(QStringLiteral("LTaxMissing"));
    m_missing->setWordWrap(true);
    m_missing->setText(MissingReason);
    m_missing->hide();
    // Row 4 is the first below the two double rows; the note spans all four columns.
    grid->addWidget(m_missing, 4, 0, 1, 4);
    outer->addWidget(m_boxes);
    m_boxes->hide();
}

void TaxGroup::toggleFolding()
{
    // isVisibleTo() tells whether the boxes are folded even while the page itself is hidden;
    // isVisible() would then say false for open boxes too.
    const bool open = !m_boxes->isVisibleTo(this);
    m_boxes->setVisible(open);
    // A click flips a checkable button by itself, a call from code does not; setting the state
    // here keeps the button in step with the boxes either way.
    m_toggle->setChecked(open);
    m_toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
}

} // namespace zrn::editing
