#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QLabel;
class QWidget;

namespace zrn::editing {

// The status bar's panel of the order checks: the problems wrapped over as
// many lines as they need at whatever width the panel is given, whole in its
// tip, and whole in a box at a click on it.
class ProblemPanel : public QObject
{
public:
    // The box of a click belongs to `form`.
    ProblemPanel(QLabel *panel, QWidget *form);

    // The problems shown; none clears the panel.
    void show(const QStringList &texts);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitHeight();

    QLabel *m_panel;
    QPointer<QWidget> m_form;
};

} // namespace zrn::editing
