#pragma once

#include <functional>

class QAbstractItemView;
class QDialog;
class QString;
class QWidget;

namespace zrn::test {

// A modal dialog runs its own event loop: `open` (a click on the opener)
// returns only when it closes. The steps run inside that loop once the
// dialog is shown, as the clerk would act in it; a dialog the steps left
// open is closed with Cancel. False when the dialog never showed or the
// steps left it open.
bool whileModal(
    QDialog *dialog, const std::function<void()> &open, const std::function<void()> &steps);

// The same, opened by a button or a menu item of `window`, found by its name.
bool whileModal(
    QDialog *dialog, QWidget *window, const QString &trigger, const std::function<void()> &steps);

// A double click on a cell as a mouse gives it: the press, then the double
// click (QTest's own double click on a widget sends no press).
void doubleClickCell(QAbstractItemView *view, int row, int column);

} // namespace zrn::test
