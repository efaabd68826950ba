/*
 * Joins a line edit and a browse button into one folder field. Typed, assigned and picked text all
 * end up in the line edit, whose change signal is passed on as this widget's own, so listeners
 * need only one connection.
 */
#include "platform/ui/directoryedit.h"

#include "platform/ui/dialogs.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace zrn::ui {

DirectoryEdit::DirectoryEdit(QWidget *parent)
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
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &DirectoryEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, &DirectoryEdit::browse);
}

QString DirectoryEdit::text() const
{
    return m_edit->text();
}

void DirectoryEdit::setText(const QString &folder)
{
    // Assigning equal text would still move the cursor and drop the undo history.
    if (folder != m_edit->text())
        m_edit->setText(folder);
}

void DirectoryEdit::browse()
{
    // Folders copied from Windows installations use '\'.
    const QString current = QString(text()).replace(u'\\', u'/');
    const QString chosen = dialogs().folderName(this, m_title, current);
    // A cancelled dialog returns an empty string, and the old folder stays.
    if (!chosen.isEmpty())
        setText(QDir::toNativeSeparators(chosen));
}

} // namespace zrn::ui
