#include "platform/ui/dbcontrols.h"

#include "platform/text/formats.h"
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTextCursor>

#include <climits>
#include <utility>

namespace zrn::ui {

using dataset::DataSet;

namespace {

// Points a control at its source and keeps it showing the current row.
template<class Control>
void bind(Control *control, DataSource *source)
{
    control->m_source = source;
    QObject::connect(source, &DataSource::recordChanged, control, &Control::refresh);
    QObject::connect(source, &DataSource::dataSetChanged, control, &Control::refresh);
    control->refresh();
}

// A date no payment order carries: the box shows it as a blank.
const QDate BlankDate(1752, 9, 14);

} // namespace

// ---------------------------------------------------------------- DBEdit

DBEdit::DBEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &DBEdit::onTextEdited);
}

void DBEdit::setDataSource(DataSource *source)
{
    bind(this, source);
    // One hook a data set: a source pointed away and back again must not
    // leave the data set calling this box twice.
    auto hook = [this] {
        DataSet *ds = dataSet();
        if (!ds || m_hooked.contains(ds))
            return;
        m_hooked.append(ds);
        ds->addUpdateRecordHook(this, [this, ds] {
            if (dataSet() == ds)
                updateRecord();
        });
    };
    connect(source, &DataSource::dataSetChanged, this, hook);
    hook();
    refresh();
}

void DBEdit::setDataField(const QString &field)
{
    m_field = field;
    refresh();
}

bool DBEdit::writesAsTyped() const
{
    const int f = fieldIndex();
    return f < 0 || dataSet()->fieldType(f) == 'C';
}

void DBEdit::refresh()
{
    if (m_updating)
        return;
    m_pending = false;
    const int f = fieldIndex();
    QString shown;
    if (f >= 0) {
        const DataSet *ds = dataSet();
        // The box is refreshed at every move of the row: what is already so
        // is left alone, as the line edit lays its text out anew on either.
        const char type = ds->fieldType(f);
        if (type == 'C' && maxLength() != ds->fieldWidth(f))
            setMaxLength(ds->fieldWidth(f));
        const Qt::Alignment align = type == 'N' || type == 'F'
            ? Qt::AlignRight | Qt::AlignVCenter
            : Qt::AlignLeft | Qt::AlignVCenter;
        if (alignment() != align)
            setAlignment(align);
        try {
            if (ds->currentRow() >= 0)
                shown = ds->asText(m_field);
        } catch (const Error &e) {
            reportUnshown(this, e.text());
        }
    }
    if (shown != text())
        setText(shown);
}

void DBEdit::onTextEdited(const QString &text)
{
    DataSet *ds = dataSet();
    if (!ds || fieldIndex() < 0)
        return;
    guard(this, [&] {
        m_updating = true;
        auto done = qScopeGuard([this] { m_updating = false; });
        if (writesAsTyped()) {
            setFieldValue(this, text);
        } else {
            ds->edit();
            m_pending = true;
        }
    });
}

void DBEdit::updateRecord()
{
    if (!m_pending)
        return;
    DataSet *ds = dataSet();
    if (!ds || fieldIndex() < 0)
        return;
    m_updating = true;
    auto done = qScopeGuard([this] { m_updating = false; });
    setFieldValue(this, text());
    m_pending = false;
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (m_pending)
        guard(this, [this] { updateRecord(); });
}

// ---------------------------------------------------------------- DBMemo

DBMemo::DBMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating && m_maxLength > 0 && toPlainText().size() > m_maxLength) {
            cutToMaxLength();
            return;
        }
        writeField(this, toPlainText());
    });
}

void DBMemo::cutToMaxLength()
{
    const int excess = int(toPlainText().size()) - m_maxLength;
    QTextCursor cursor = textCursor();
    const int start = qMax(0, cursor.position() - excess);
    cursor.setPosition(start);
    cursor.setPosition(start + excess, QTextCursor::KeepAnchor);
    // Changes the text again, now within the width: that change is written.
    cursor.removeSelectedText();
    setTextCursor(cursor);
    QApplication::beep();
}

void DBMemo::setDataSource(DataSource *source)
{
    bind(this, source);
}

void DBMemo::setDataField(const QString &field)
{
    m_field = field;
    refresh();
}

void DBMemo::refresh()
{
    if (m_updating)
        return;
    const int f = fieldIndex();
    m_maxLength = f >= 0 && dataSet()->fieldType(f) == 'C' ? dataSet()->fieldWidth(f) : 0;
    QString shown;
    try {
        if (hasRecord())
            shown = dataSet()->asText(m_field);
    } catch (const Error &e) {
        reportUnshown(this, e.text());
    }
    if (shown == toPlainText())
        return;
    m_updating = true;
    setPlainText(shown);
    m_updating = false;
}

// ---------------------------------------------------------------- DBDateEdit

DBDateEdit::DBDateEdit(QWidget *parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setMinimumDate(BlankDate);
    setSpecialValueText(QStringLiteral(" "));
    QString format = text::formats().shortDate;
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    setDisplayFormat(format);
    setDate(BlankDate);
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        writeField(this, d == BlankDate ? QVariant() : QVariant(d));
    });
    // The calendar is made when it is first opened (a click on the box),
    // not with the box: a start makes a dozen of these.
    // A click on the text lands on the inner line edit, not on the box.
    lineEdit()->installEventFilter(this);
}

namespace {

bool isDateSeparator(QChar c)
{
    return c == u'.' || c == u',' || c == u'/' || c == u'-';
}

// Keys that neither type nor change a date: they leave what is being typed.
bool keepsTheTyping(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
        return true;
    default:
        return event->matches(QKeySequence::SelectAll);
    }
}

} // namespace

QDate DBDateEdit::typedDate(const QString &keys, const QDate &shown) const
{
    // The sections in the order the format writes them, with their widths.
    Section order[3] = { DaySection, MonthSection, YearSection };
    for (int i = 0; i < 3 && i < sectionCount(); ++i)
        order[i] = sectionAt(i);
    auto width = [](Section s) { return s == YearSection ? 4 : 2; };
    QStringList parts = keys.split(u'.');
    while (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    // Digits alone: "17" a day, "1712" a day and a month, "17122026" a date.
    if (parts.size() == 1 && parts.first().size() > 2) {
        const QString digits = parts.takeFirst();
        qsizetype at = 0;
        for (const Section s : order) {
            if (at >= digits.size())
                break;
            parts << digits.mid(at, width(s));
            at += width(s);
        }
        if (at < digits.size())
            parts << digits.mid(at); // one part too many: no date
    }
    // Written back as the date reader reads: with the format's separator.
    QString separator = QStringLiteral(".");
    for (const QChar f : text::formats().shortDate) {
        if (!f.isLetter()) {
            separator = f;
            break;
        }
    }
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        if (i < parts.size()) {
            written << parts.at(i);
        } else {
            const int value = order[i] == DaySection ? shown.day()
                : order[i] == MonthSection           ? shown.month()
                                                     : shown.year();
            written << QString::number(value).rightJustified(width(order[i]), u'0');
        }
    }
    for (qsizetype i = 3; i < parts.size(); ++i)
        written << parts.at(i);
    // The reader of typed dates: the hundred years of a two-digit year, the
    // days each month has; its error names what was typed.
    return text::toDate(written.join(separator));
}

void DBDateEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F4 || (event->modifiers() & Qt::AltModifier))
        watchCalendar(); // the keys that may open the calendar
    const QString typed = event->text();
    const QChar c = typed.size() == 1 ? typed.at(0) : QChar();
    const bool digit = c >= u'0' && c <= u'9';
    const bool separator = isDateSeparator(c)
        && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (digit) {
        QLineEdit *line = lineEdit();
        const bool wholeSelected = line->hasSelectedText() && line->selectedText() == line->text();
        if (m_keys.isEmpty() || m_startAtDay || wholeSelected)
            m_before = date();
        if (isBlank()) {
            setDate(QDate::currentDate());
            m_startAtDay = true;
        }
        if (m_startAtDay || wholeSelected) {
            setSelectedSection(sectionAt(0));
            m_movedOn = false;
            m_keys.clear();
        }
        m_startAtDay = false;
        m_keys += c;
    } else if (separator) {
        if (!m_keys.isEmpty())
            m_keys += u'.';
    } else if (!keepsTheTyping(event)) {
        // Edited by hand (arrows, deletions): the box's own date counts.
        m_keys.clear();
    }
    if (separator) {
        m_startAtDay = false;
        // A digit that leaves no room for another ("5" as a day) moved on by
        // itself; the separator typed after it ("5.3.2025") is no second move.
        if (m_movedOn) {
            m_movedOn = false;
        } else {
            const int index = currentSectionIndex();
            if (index >= 0 && index + 1 < sectionCount())
                QDateEdit::focusNextPrevChild(true);
        }
        event->accept();
        return;
    }
    const Section before = currentSection();
    QDateEdit::keyPressEvent(event);
    m_movedOn = digit && currentSection() != before;
}

void DBDateEdit::focusInEvent(QFocusEvent *event)
{
    QDateEdit::focusInEvent(event);
    m_startAtDay = true;
    m_movedOn = false;
    m_keys.clear();
}

void DBDateEdit::focusOutEvent(QFocusEvent *event)
{
    // The box shows what it could take while the keys came: the 31st is no
    // day of the February shown before the month is typed. The keys
    // themselves are the date.
    const QString keys = std::exchange(m_keys, QString());
    if (!keys.isEmpty() && !isBlank() && !m_updating) {
        try {
            const QDate typed = typedDate(keys, date());
            if (typed < minimumDate())
                throw ConvertError(QString(), ConvertError::Kind::Date, keys);
            if (typed != date())
                setDate(typed);
        } catch (const ConvertError &) {
            // No date: the clerk is told what was typed, once the focus has
            // moved, and the box shows the date it holds.
            const QString said
                = inField(accessibleName(), ConvertError(QString(), ConvertError::Kind::Date, keys));
            setDate(m_before);
            QPointer<DBDateEdit> self(this);
            QMetaObject::invokeMethod(
                this, [self, said] { dialogs().error(self, said); }, Qt::QueuedConnection);
        }
    }
    QDateEdit::focusOutEvent(event);
}

void DBDateEdit::watchCalendar()
{
    if (m_calendarWatched)
        return;
    m_calendarWatched = true;
    calendarWidget()->installEventFilter(this);
}

void DBDateEdit::mousePressEvent(QMouseEvent *event)
{
    watchCalendar();
    QDateEdit::mousePressEvent(event);
    m_startAtDay = true;
    m_movedOn = false;
    m_keys.clear();
}

bool DBDateEdit::focusNextPrevChild(bool next)
{
    return QWidget::focusNextPrevChild(next);
}

bool DBDateEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
        m_startAtDay = true;
        m_movedOn = false;
        m_keys.clear();
    }
    if (m_calendarWatched && event->type() == QEvent::Show && watched == calendarWidget()
        && isBlank())
        calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
    return QDateEdit::eventFilter(watched, event);
}

void DBDateEdit::setDataSource(DataSource *source)
{
    bind(this, source);
    connect(source, &DataSource::stateChanged, this, [this](DataSet::State s) {
        if (s == DataSet::State::Edit || s == DataSet::State::Insert)
            giveToday();
    });
    connect(source, &DataSource::rowAppended, this, [this] { giveToday(); });
    refresh();
}

void DBDateEdit::setDataField(const QString &field)
{
    m_field = field;
    refresh();
}

void DBDateEdit::giveToday()
{
    DataSet *ds = dataSet();
    if (!m_today || m_updating || !ds || !ds->isEditing() || fieldIndex() < 0
        || !ds->isNull(m_field))
        return;
    m_updating = true;
    auto done = qScopeGuard([this] { m_updating = false; });
    ds->setValue(m_field, QDate::currentDate());
    setDate(QDate::currentDate());
}

void DBDateEdit::refresh()
{
    if (m_updating)
        return;
    QDate shown = BlankDate;
    try {
        if (hasRecord() && !dataSet()->isNull(m_field))
            shown = dataSet()->value(m_field).toDate();
        else if (m_today)
            shown = QDate::currentDate();
    } catch (const Error &e) {
        reportUnshown(this, e.text());
    }
    if (!shown.isValid())
        shown = BlankDate;
    // Refreshed at every move of the row: a box that shows this date already
    // is not drawn again. What is typed but not yet taken still gives way.
    const QString text = shown == minimumDate() ? specialValueText()
                                                : textFromDateTime(QDateTime(shown, time()));
    if (shown == date() && lineEdit()->text() == text)
        return;
    m_updating = true;
    setDate(shown);
    m_updating = false;
}

// ---------------------------------------------------------------- DBSpinEdit

DBSpinEdit::DBSpinEdit(QWidget *parent)
    : QSpinBox(parent)
{
    // No bounds: the lowest number stands for no value.
    setRange(INT_MIN, INT_MAX);
    setSpecialValueText(QStringLiteral(" "));
    setValue(INT_MIN);
    connect(this, &QSpinBox::valueChanged, this, [this](int v) {
        writeField(this, v == INT_MIN ? QVariant() : QVariant(double(v)));
    });
}

void DBSpinEdit::setDataSource(DataSource *source)
{
    bind(this, source);
}

void DBSpinEdit::setDataField(const QString &field)
{
    m_field = field;
    refresh();
}

void DBSpinEdit::refresh()
{
    if (m_updating)
        return;
    int shown = INT_MIN;
    try {
        if (hasRecord() && !dataSet()->isNull(m_field))
            shown = int(qBound<qint64>(INT_MIN + 1LL, dataSet()->asInteger(m_field), INT_MAX));
    } catch (const Error &e) {
        reportUnshown(this, e.text()); // "18,5" in a rate written elsewhere
    }
    // As the date box: a rate shown already is not drawn again.
    const QString text = shown == minimum() ? specialValueText() : textFromValue(shown);
    if (shown == value() && lineEdit()->text() == text)
        return;
    m_updating = true;
    setValue(shown);
    m_updating = false;
}

// ---------------------------------------------------------------- DBComboBox

DBComboBox::DBComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        writeField(this, t);
    });
}

void DBComboBox::setDataSource(DataSource *source)
{
    bind(this, source);
}

void DBComboBox::setDataField(const QString &field)
{
    m_field = field;
    refresh();
}

void DBComboBox::refresh()
{
    if (m_updating)
        return;
    const int f = fieldIndex();
    if (f >= 0 && lineEdit() && lineEdit()->maxLength() != dataSet()->fieldWidth(f))
        lineEdit()->setMaxLength(dataSet()->fieldWidth(f));
    QString shown;
    try {
        if (hasRecord())
            shown = dataSet()->asText(m_field);
    } catch (const Error &e) {
        reportUnshown(this, e.text());
    }
    if (shown == currentText())
        return;
    m_updating = true;
    setEditText(shown);
    m_updating = false;
}

} // namespace zrn::ui
