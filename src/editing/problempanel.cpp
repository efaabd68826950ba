/*
 * Shows the order's problems in a label, keeps the label tall enough for them and opens them in a
 * message box on a left click. The tip holds the full list, and the click handler takes its text
 * from there.
 */
#include "editing/problempanel.h"

#include "platform/ui/dialogs.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace zrn::editing {

// The label owns this object, so m_panel lives as long as it does; the form may go earlier, hence
// the QPointer.
ProblemPanel::ProblemPanel(QLabel *panel, QWidget *form)
    : QObject(panel)
    , m_panel(panel)
    , m_form(form)
{
    setObjectName(QStringLiteral("ProblemPanel"));
    panel->installEventFilter(this);
}

void ProblemPanel::show(const QStringList &texts)
{
    const QString all = texts.join(QStringLiteral("; "));
    m_panel->setText(all);
    m_panel->setToolTip(texts.join(u'\n'));
    m_panel->setCursor(all.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    fitHeight();
}

bool ProblemPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_panel)
        return false;
    if (event->type() == QEvent::Resize)
        fitHeight();
    if (m_form && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && !m_panel->toolTip().isEmpty())
        ui::dialogs().message(m_form, QStringLiteral("Проверка документа"), m_panel->toolTip(),
            ui::Dialogs::Icon::Information);
    return false;
}

void ProblemPanel::fitHeight()
{
    const int needed = m_panel->text().isEmpty() ? 0 : m_panel->heightForWidth(m_panel->width());
    // Setting the height can bring another Resize and a call back here; the comparison ends that
    // round.
    if (m_panel->minimumHeight() != needed)
        m_panel->setMinimumHeight(needed);
}

} // namespace zrn::editing
