/*
 * Joins a line edit and a tool button into one box for a file name. The edit's text is the single
 * state: setFileName puts quotes round a path with a blank, fileName takes them off, and browse
 * starts from the one and ends in the other. The button's click runs browse, and an event filter
 * on the edit turns its loss of focus into the exited signal.
 */
#include "platform/ui/filenameedit.h"

#include "platform/ui/dialogs.h"

#include <QDir>
#include <QEvent>
#include <QFocusEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace zrn::ui {

FileNameEdit::FileNameEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    layout->addWidget(m_button);
    m_button->setText(QStringLiteral("…"));
    // The edit takes the focus through the proxy below, so its focus events go to it and reach
    // this object by the filter.
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, &FileNameEdit::browse);
}

QString FileNameEdit::fileName() const
{
    QString t = m_edit->text().trimmed();
    // The size check keeps a lone quote character from counting as a pair.
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"'))
        t = t.mid(1, t.size() - 2);
    return t;
}

void FileNameEdit::setFileName(const QString &path)
{
    const QString shown = path.contains(' ') ? '"' + path + '"' : path;
    // Setting an equal text again would still move the cursor and clear the undo history.
    if (shown != m_edit->text())
        m_edit->setText(shown);
}

void FileNameEdit::setButtonHint(const QString &hint)
{
    m_button->setAccessibleName(hint);
    m_button->setWhatsThis(hint);
}

void FileNameEdit::browse()
{
    // Sent before the name is read, so a slot that changes the text changes where the dialog
    // opens. The closing signal follows a cancelled dialog too.
    emit beforeDialog();
    // Paths copied from Windows installations use '\'.
    const QFileInfo current(QString(fileName()).replace('\\', '/'));
    const QString chosen = dialogs().openFileName(this, m_title, current.absolutePath(),
                                                  current.fileName(), QString());
    if (!chosen.isEmpty())
        setFileName(QDir::toNativeSeparators(chosen));
    emit afterDialog();
}

bool FileNameEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the box for another control of the window counts; the window
    // losing the focus to a message box or a menu does not.
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            emit exited();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zrn::ui
