#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zrn::dataset {
class DataSet;
}
namespace zrn::ui {
class DBEdit;
class DBGrid;
} // namespace zrn::ui

namespace zrn::editing {

// The keys of the entry page and of the search box, and the refresh after a
// key or a button is released in the entry page's grid: Enter walks the
// chains, Esc gives back what a box stored, the amount box takes only what an
// amount may hold.
class EntryKeys : public QObject
{
public:
    // What the window does for the watched controls; each runs inside the
    // window's guard.
    struct Handlers
    {
        std::function<void()> gridKeyUp, gridMouseUp, searchEnter, searchClick, searchExit;
    };

    EntryKeys(QWidget *form, Handlers handlers);

    // Enter in `from` moves the focus to `to`.
    void chain(QWidget *from, QWidget *to);
    // Esc restores what the box stored.
    void restoresOnEsc(ui::DBEdit *box);
    // The box of the amount also filters typing and turns the point into the
    // decimal separator.
    void setAmountBox(ui::DBEdit *box) { m_amount = box; }
    // Enter on the button presses it, as Space does.
    void pressesOnEnter(QPushButton *button);
    void watchSearchBox(QLineEdit *box);
    // Keys and buttons released in the entry page's grid.
    void watchEntryGrid(ui::DBGrid *grid);
    // The value of the focused box as last stored in its field: typing since
    // then is what Esc throws away.
    void rememberStored();
    // The stored values remembered again whenever the list moves to another
    // row, is read anew or stores its row.
    void followList(dataset::DataSet *list);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool searchBox(QEvent *event);
    static bool typesTheDecimalPoint(const QKeyEvent *key);
    static bool refusedInAmount(const QString &typed);
    static void pasteAmount(ui::DBEdit *box);
    void remember(ui::DBEdit *box);
    void restore(ui::DBEdit *box);

    QPointer<QWidget> m_form;
    Handlers m_handlers;
    QPointer<ui::DBEdit> m_amount;
    QHash<QObject *, QWidget *> m_next;
    QList<QPointer<ui::DBEdit>> m_boxes;
    QList<QPointer<QPushButton>> m_buttons;
    QPointer<QLineEdit> m_search;
    QPointer<QWidget> m_grid, m_gridViewport;
    QHash<ui::DBEdit *, QString> m_stored;
};

// Leaving a box (for another box, a button, another window): the moment of
// its check, run inside the window's guard. A popup (a menu, a completer),
// the error box or another window taking the focus (the question at Save,
// another program) is no exit; nor is a box being destroyed with the
// window, which is no longer a line edit.
class BoxExits : public QObject
{
public:
    BoxExits(QWidget *form, std::function<void(QWidget *box)> exited);

    void watch(QWidget *box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_form;
    std::function<void(QWidget *box)> m_exited;
};

// Entering a box: `entered` is told, before the box reacts.
class BoxEntries : public QObject
{
public:
    BoxEntries(QObject *parent, std::function<void(QWidget *box)> entered);

    void watch(QWidget *box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(QWidget *box)> m_entered;
};

} // namespace zrn::editing
