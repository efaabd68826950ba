/*
 * Event filters that give the entry page its keyboard behaviour without subclassing its controls.
 * The window registers controls through the setup methods, which record them and install the
 * filter. eventFilter then picks the rule by the watched control and returns true to swallow the
 * event or false to let the control act on it. The stored value of a box is remembered on focus
 * and on changes of the followed list, so that Esc can put it back. Two smaller filters report a
 * line edit losing the focus and a widget gaining it.
 */
#include "editing/entrykeys.h"

#include "platform/dataset/dataset.h"
#include "platform/text/formats.h"
#include "platform/ui/dbcontrols.h"
#include "platform/ui/dbgrid.h"
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace zrn::editing {

namespace {

// Key code 13 of the keyboard: both Enter keys, whatever modifier is held.
bool isEnter(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void run(const std::function<void()> &handler)
{
    // Calling an empty std::function throws, so the window may leave out handlers it does not
    // need.
    if (handler)
        handler();
}

} // namespace

EntryKeys::EntryKeys(QWidget *form, Handlers handlers)
    : QObject(form)
    , m_form(form)
    , m_handlers(std::move(handlers))
{
    setObjectName(QStringLiteral("EntryKeys"));
}

// Each control has one successor: a second call with the same `from` replaces the first. The hash
// holds plain pointers, so `to` must live as long as Enter can lead to it.
void EntryKeys::chain(QWidget *from, QWidget *to)
{
    m_next.insert(from, to);
    from->installEventFilter(this);
}

// The amount box must be registered here too: setAmountBox only notes which box it is, and the
// amount rules run only for boxes in this list.
void EntryKeys::restoresOnEsc(ui::DBEdit *box)
{
    m_boxes.append(box);
    box->installEventFilter(this);
}

void EntryKeys::pressesOnEnter(QPushButton *button)
{
    m_buttons.append(button);
    button->installEventFilter(this);
}

void EntryKeys::watchSearchBox(QLineEdit *box)
{
    m_search = box;
    box->installEventFilter(this);
}

// Both are watched because a scroll area gets its keys itself while the mouse events go to its
// viewport.
void EntryKeys::watchEntryGrid(ui::DBGrid *grid)
{
    m_grid = grid;
    m_gridViewport = grid->viewport();
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
}

void EntryKeys::rememberStored()
{
    for (ui::DBEdit *box : std::as_const(m_boxes)) {
        // Only the focused box matters: any other is remembered when the focus enters it. The null
        // test skips boxes already destroyed.
        if (box && box->hasFocus())
            remember(box);
    }
}

void EntryKeys::followList(dataset::DataSet *list)
{
    using dataset::DataSet;
    connect(list, &DataSet::currentRowChanged, this, [this] { rememberStored(); });
    connect(list, &DataSet::reset, this, [this] { rememberStored(); });
    connect(list, &DataSet::stateChanged, this, [this](DataSet::State s) {
        // Back in Browse the row is no longer being edited, so the field's present value becomes
        // the one Esc returns to. Without this, Esc after a save would bring back the value from
        // before it.
        if (s == DataSet::State::Browse)
            rememberStored();
    });
}

bool EntryKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_form)
        return false;
    // A box being destroyed with the window is no longer what it was
    // (the casts fail on it): losing the focus then is no exit.
    if (watched == m_search)
        return qobject_cast<QLineEdit *>(watched) && searchBox(event);
    // Releases in the grid are only reported; the event still goes on to the grid once the handler
    // has run.
    if (watched == m_grid && event->type() == QEvent::KeyRelease)
        run(m_handlers.gridKeyUp);
    else if (watched == m_gridViewport && event->type() == QEvent::MouseButtonRelease)
        run(m_handlers.gridMouseUp);

    auto *box = qobject_cast<ui::DBEdit *>(watched);
    if (box && m_boxes.contains(box)) {
        if (event->type() == QEvent::FocusIn)
            remember(box);
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                restore(box);
                return true;
            }
            // Tested ahead of the typing rules, which leave out keys held with Ctrl and would let
            // Ctrl+V through unchecked.
            if (box == m_amount && key->matches(QKeySequence::Paste)) {
                pasteAmount(box);
                return true;
            }
            const bool typing = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
            if (box == m_amount && typing && typesTheDecimalPoint(key)) {
                // The point and the comma, the keypad's decimal key
                // whatever the layout gives it, all stand for the
                // locale's separator: no locale refuses either.
                QKeyEvent separator(QEvent::KeyPress, key->key(), key->modifiers(),
                    QString(text::formats().decimalSeparator));
                // The event sent passes through this filter again. Its text is now the separator
                // itself, which neither typesTheDecimalPoint nor refusedInAmount catches, so it
                // reaches the box and does not loop.
                QCoreApplication::sendEvent(box, &separator);
                return true;
            }
            if (box == m_amount && typing && refusedInAmount(key->text())) {
                QApplication::beep();
                return true;
            }
        }
    }
    if (isEnter(event)) {
        QWidget *next = m_next.value(watched);
        // Controls that are disabled or hidden are stepped over: with A, B, C chained and B
        // disabled, Enter in A goes to C.
        while (next && !(next->isEnabled() && next->isVisibleTo(next->window())))
            next = m_next.value(next);
        if (next) {
            next->setFocus(Qt::TabFocusReason);
            return true;
        }
        // Reached only when the chain offers no target, so for a button that has one, moving on
        // wins over pressing.
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && m_buttons.contains(button)) {
            // Holding Enter down presses the button once; the repeats are swallowed without a
            // click.
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat() && button->isEnabled())
                button->click();
            return true;
        }
    }
    return false;
}

// Only Enter is swallowed. The click and the exit are reported and then left to the box, which
// needs them for its cursor and focus.
bool EntryKeys::searchBox(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isEnter(event)) {
            run(m_handlers.searchEnter);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            run(m_handlers.searchClick);
        break;
    case QEvent::FocusOut: {
        // Another window taking the focus (an error box about half a
        // date) is no exit: the box keeps what the clerk is typing.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            run(m_handlers.searchExit);
        break;
    }
    default:
        break;
    }
    return false;
}

bool EntryKeys::typesTheDecimalPoint(const QKeyEvent *key)
{
    const QString typed = key->text();
    // The separator itself is not converted: where it is a comma, a typed point gives true and a
    // typed comma false.
    if (typed.size() != 1 || typed.at(0) == text::formats().decimalSeparator)
        return false;
    return typed.at(0) == u'.' || typed.at(0) == u',';
}

// A pasted amount goes in whole, its point or comma as the locale's
// separator, or, holding anything else, not at all: dropping a blank or a
// letter would leave another number than the one copied.
void EntryKeys::pasteAmount(ui::DBEdit *box)
{
    // Blanks around the number are dropped, those inside refuse it. With a comma as separator, "
    // 1250.50 " goes in as "1250,50", while "1 250.50" only beeps.
    QString pasted = QGuiApplication::clipboard()->text().trimmed();
    const QChar separator = text::formats().decimalSeparator;
    for (QChar &c : pasted) {
        if (c == u'.' || c == u',')
            c = separator;
    }
    if (pasted.isEmpty() || refusedInAmount(pasted)) {
        QApplication::beep();
        return;
    }
    // QLineEdit::insert replaces the selection and respects the box's validator, as typing does.
    box->insert(pasted);
}

// An amount takes digits, signs, an exponent and the decimal separator;
// editing keys (no printable text) pass.
bool EntryKeys::refusedInAmount(const QString &typed)
{
    // Judges single characters, not whether together they form a number: with a comma as separator
    // "-12,5" passes, and "12a" is refused at the letter.
    const QChar separator = text::formats().decimalSeparator;
    for (const QChar c : typed) {
        if (!c.isPrint())
            continue;
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'E'
            || c == u'e' || c == separator;
        if (!allowed)
            return true;
    }
    return false;
}

// Without a record an empty text is kept; restore() asks for a record again before it writes, so
// that empty text does not reach a field by itself.
void EntryKeys::remember(ui::DBEdit *box)
{
    const dataset::DataSet *ds = box->dataSet();
    m_stored.insert(box, box->hasRecord() ? ds->asText(box->dataField()) : QString());
}

// There are two cases: typing still only in the box is dropped by showing the field again, while
// typing that already reached the field is undone by writing the remembered value back.
void EntryKeys::restore(ui::DBEdit *box)
{
    ui::guard(m_form, [&] {
        if (box->isModifiedText()) {
            // A number or date box: the typing never reached the field.
            box->refresh();
        } else if (box->hasRecord() && m_stored.contains(box)) {
            const QString stored = m_stored.value(box);
            // Written only when it differs, so Esc in an untouched box does not change the row.
            if (box->dataSet()->asText(box->dataField()) != stored)
                box->dataSet()->setValue(box->dataField(), stored);
            box->refresh();
        }
        box->selectAll();
    });
}

BoxExits::BoxExits(QWidget *form, std::function<void(QWidget *box)> exited)
    : QObject(form)
    , m_form(form)
    , m_exited(std::move(exited))
{
    setObjectName(QStringLiteral("OrderBoxExits"));
}

bool BoxExits::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && m_form && qobject_cast<QLineEdit *>(watched)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            QWidget *box = static_cast<QWidget *>(watched);
            // The check runs before the box handles its own loss of focus, because a filter sees
            // the event first. It cannot hold the focus back by its result, since the filter
            // returns false in every case.
            ui::guard(m_form, [&] { m_exited(box); });
        }
    }
    return false;
}

BoxEntries::BoxEntries(QObject *parent, std::function<void(QWidget *box)> entered)
    : QObject(parent)
    , m_entered(std::move(entered))
{
}

// Tells of each focus gain whatever its reason, a return from a popup or another window included.
// `entered` runs outside any guard and is not tested for being empty, so it must be callable and
// deal with its own errors.
bool BoxEntries::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType())
        m_entered(static_cast<QWidget *>(watched));
    return false;
}

} // namespace zrn::editing
