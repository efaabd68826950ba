/*
 * Drives a modal dialog from a test while the call that opened it is still blocked. A polling
 * timer, armed before the opener runs, fires inside the dialog's nested event loop and runs the
 * test's steps there. The overload that takes a name only finds the opener and passes a click or a
 * trigger on to the first one.
 */
#include "modal.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QDialog>
#include <QTimer>
#include <QtTest>

namespace zrn::test {

bool whileModal(
    QDialog *dialog, const std::function<void()> &open, const std::function<void()> &steps)
{
    bool shown = false;
    bool leftOpen = false;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, dialog, [&] {
        if (shown || !dialog->isVisible())
            return;
        // Set before the steps: they may run the event loop themselves, and a further tick must
        // not start them again.
        shown = true;
        timer.stop();
        steps();
        if (dialog->isVisible()) {
            leftOpen = true;
            // Ends the nested loop, so that open() returns instead of hanging the test.
            dialog->reject();
        }
    });
    timer.start();
    open();
    timer.stop();
    return shown && !leftOpen && !dialog->isVisible();
}

bool whileModal(
    QDialog *dialog, QWidget *window, const QString &trigger, const std::function<void()> &steps)
{
    auto *button = window->findChild<QAbstractButton *>(trigger);
    auto *action = window->findChild<QAction *>(trigger);
    // When a button and an action share the name, the button is used.
    if (!button && !action) {
        qWarning("no opener %s", qPrintable(trigger));
        return false;
    }
    return whileModal(
        dialog,
        [&] {
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                action->trigger();
        },
        steps);
}

void doubleClickCell(QAbstractItemView *view, int row, int column)
{
    const QPoint at = view->visualRect(view->model()->index(row, column)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

} // namespace zrn::test
