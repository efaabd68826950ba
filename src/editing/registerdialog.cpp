/*
 * Asks which orders a register should cover and hands back either the choice of the marked ones or
 * a checked period. The constructor builds the controls once and exec() sets the choice anew at
 * each opening. OKBtnClick() closes the dialog only when the choice can be used, so the caller
 * reads byPeriod(), from() and to() after an accepted exec().
 */
#include "editing/registerdialog.h"

#include "platform/error.h"
#include "platform/text/formats.h"
#include "platform/ui/dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zrn::editing {

namespace {

const QString WarningCaption = QStringLiteral("Предупреждение");

} // namespace

TRegisterDialog::TRegisterDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DRegister"));
    setWindowTitle(QStringLiteral("Реестр платёжных поручений"));
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    RBmarked = named(new QRadioButton(this), "RBmarked");
    RBperiod = named(new QRadioButton(QStringLiteral("За период дат документов:"), this), "RBperiod");
    Efrom = named(new QLineEdit(this), "Efrom");
    Eto = named(new QLineEdit(this), "Eto");
    Efrom->setAccessibleName(QStringLiteral("с"));
    Eto->setAccessibleName(QStringLiteral("по"));
    // The period starts as the current month up to today: on 17 March, 1 to 17 March. It is filled
    // in only here, so typed dates survive until the next opening.
    const QDate today = QDate::currentDate();
    Efrom->setText(text::dateToString(QDate(today.year(), today.month(), 1)));
    Eto->setText(text::dateToString(today));
    OKBtn = named(new QPushButton(QStringLiteral("Сформировать"), this), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = named(new QPushButton(QStringLiteral("Отмена"), this), "CancelBtn");
    // Otherwise Cancel would become the default button on getting the focus, and Enter would press
    // it.
    CancelBtn->setAutoDefault(false);

    auto *period = new QHBoxLayout;
    period->addSpacing(20);
    auto *fromLabel = new QLabel(QStringLiteral("с"), this);
    fromLabel->setBuddy(Efrom);
    auto *toLabel = new QLabel(QStringLiteral("по"), this);
    toLabel->setBuddy(Eto);
    period->addWidget(fromLabel);
    period->addWidget(Efrom);
    period->addWidget(toLabel);
    period->addWidget(Eto);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *root = new QVBoxLayout(this);
    root->addWidget(RBmarked);
    root->addWidget(RBperiod);
    root->addLayout(period);
    root->addLayout(buttons);

    // Typing a date chooses the period.
    for (QLineEdit *box : { Efrom, Eto })
        connect(box, &QLineEdit::textEdited, RBperiod, [this] { RBperiod->setChecked(true); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { ui::guard(this, [this] { OKBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

int TRegisterDialog::exec(int marked)
{
    RBmarked->setText(QStringLiteral("Отмеченные в списке: %1").arg(marked));
    // With nothing marked only the period can be chosen. With marks the marked orders are chosen
    // again, even if the period was used last time.
    RBmarked->setEnabled(marked > 0);
    (marked > 0 ? RBmarked : RBperiod)->setChecked(true);
    return QDialog::exec();
}

bool TRegisterDialog::byPeriod() const
{
    return RBperiod->isChecked();
}

void TRegisterDialog::OKBtnClick()
{
    // The date boxes are not read for the marked orders, so an unreadable date there does not hold
    // up OK, and from() and to() keep their earlier values.
    if (!byPeriod()) {
        accept();
        return;
    }
    QDate dates[2];
    QLineEdit *boxes[2] = { Efrom, Eto };
    const QString names[2] = { QStringLiteral("начала"), QStringLiteral("конца") };
    for (int i = 0; i < 2; ++i) {
        // toDate() reports an unreadable date by throwing. The loop stops at the first one, the
        // beginning before the end, and selects the text for retyping.
        try {
            dates[i] = text::toDate(boxes[i]->text().trimmed());
        } catch (const Error &) {
            ui::dialogs().message(this, WarningCaption,
                QStringLiteral("Дата ") + names[i] + QStringLiteral(" периода «")
                    + boxes[i]->text() + QStringLiteral("» не читается как дата: введите её как ")
                    + text::dateToString(QDate::currentDate()),
                ui::Dialogs::Icon::Question);
            boxes[i]->setFocus();
            boxes[i]->selectAll();
            return;
        }
    }
    // Equal dates pass and make a period of one day.
    if (dates[0] > dates[1]) {
        ui::dialogs().message(this, WarningCaption,
            QStringLiteral("Период начинается ") + text::dateToString(dates[0])
                + QStringLiteral(", позже своего конца ") + text::dateToString(dates[1]),
            ui::Dialogs::Icon::Question);
        Efrom->setFocus();
        return;
    }
    // Stored only after both tests, so a refused entry leaves the last accepted period whole.
    m_from = dates[0];
    m_to = dates[1];
    accept();
}

} // namespace zrn::editing
