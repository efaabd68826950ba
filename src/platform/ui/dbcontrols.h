#pragma once

#include "platform/ui/datasource.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

// Controls bound to a field of the current row of a data source. Each shows
// its field, puts the row into editing when the user changes it and writes
// the field. A text box writes as the user types; a number or date typed as
// text is written when the box is left or the row is stored (updateRecord),
// since half a number is no number.
namespace zrn::ui {

class DBEdit : public QLineEdit, public FieldLink
{
    Q_OBJECT

public:
    explicit DBEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    void setDataField(const QString &field);

    // Writes what was typed into a number or date field; throws the
    // conversion error when it is no value of that type.
    void updateRecord();
    // Shows the field's stored value again, dropping what was typed.
    void refresh();
    // Whether the box holds typing not yet written to the field.
    bool isModifiedText() const { return m_pending; }

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onTextEdited(const QString &text);
    bool writesAsTyped() const;

    bool m_pending = false;
    QList<QPointer<dataset::DataSet>> m_hooked;
};

class DBMemo : public QPlainTextEdit, public FieldLink
{
    Q_OBJECT

public:
    explicit DBMemo(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    void setDataField(const QString &field);
    void refresh();
    // What a text field holds; 0 for no limit.
    int maxLength() const { return m_maxLength; }

private:
    // Typing or a paste beyond the field's width: what went in last is cut
    // back, so the box never holds more than the field stores.
    void cutToMaxLength();

    int m_maxLength = 0;
};

// A date box with a calendar and four-digit years. It shows a blank while
// the field has no value, unless it is the kind that defaults to today: then
// it shows today's date and gives the field today's date as soon as the row
// goes into editing.
class DBDateEdit : public QDateEdit, public FieldLink
{
    Q_OBJECT

public:
    explicit DBDateEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    void setDataField(const QString &field);
    void setTodayWhenEmpty(bool on) { m_today = on; }
    void refresh();
    bool isBlank() const { return date() == minimumDate(); }

protected:
    // Digits typed into a blank box start from today's date, the day first,
    // so "17" is the 17th of this month and "17.12.2026" that day. A date
    // typed after the box was clicked, entered or wholly selected (Ctrl+A)
    // replaces the date from its day on. A point, comma, slash or dash moves
    // from the day to the month and the year; what is typed never leaves the
    // box.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // A month or a year still open for another digit ("9.1", "1.2.27") is
    // taken as typed when the box is left, a two-digit year in the hundred
    // years the date reader uses.
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Tab leaves the box, as it leaves every other box; the separators and
    // the arrow keys move between day, month and year.
    bool focusNextPrevChild(bool next) override;
    // The calendar of a blank box opens on today's month.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveToday();
    void watchCalendar();

    bool m_today = false;
    bool m_calendarWatched = false;
    bool m_movedOn = false; // the last digit typed moved to the next section
    bool m_startAtDay = false; // the next digit begins a whole new date
    QString m_keys; // the digits and separators (as ".") of the date being typed
    QDate m_before; // the date shown when they began

    // The date the keys stand for, the sections they did not reach taken
    // from `shown`; throws ConvertError when they are no date.
    QDate typedDate(const QString &keys, const QDate &shown) const;
};

// A whole-number box without bounds.
class DBSpinEdit : public QSpinBox, public FieldLink
{
    Q_OBJECT

public:
    explicit DBSpinEdit(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    void setDataField(const QString &field);
    void refresh();
};

// An editable drop-down whose whole text is written at every change.
class DBComboBox : public QComboBox, public FieldLink
{
    Q_OBJECT

public:
    explicit DBComboBox(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    void setDataField(const QString &field);
    void refresh();
};

} // namespace zrn::ui
