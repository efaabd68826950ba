/*
 * Gives a test its surroundings: a freshly installed working folder as the process's current one,
 * a scripted dialogs service, and key events for text. The folder's constructor runs the setup
 * program and its destructor puts the old folder back. The dialogs object registers itself on
 * construction and records calls in one list in the order made. Replies come from queues the test
 * fills beforehand, and an empty queue gives the refusing answer.
 */
#include "workfolder.h"

#include "processes.h"

#include <QDir>

namespace zrn::test {

WorkFolder::WorkFolder()
    : m_previous(QDir::currentPath())
{
    const Run r = run(QStringLiteral(ZORNIK_SETUP_BIN), {m_dir.path()});
    // setCurrent runs only if the setup succeeded, so a failed setup leaves the process where it
    // was; callers must check isValid().
    m_valid = r.exitCode == 0 && QDir::setCurrent(m_dir.path());
    if (!m_valid)
        qWarning("zornik-setup failed: %s", r.err.constData());
}

WorkFolder::~WorkFolder()
{
    // The members are destroyed after this body, so the process has left the temporary folder
    // before m_dir removes it; Windows does not delete a process's current folder.
    QDir::setCurrent(m_previous);
}

ScriptedDialogs::ScriptedDialogs()
{
    ui::setDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    ui::setDialogs(nullptr);
}

QStringList ScriptedDialogs::errors() const
{
    QStringList r;
    for (const Asked &a : asked) {
        if (a.kind == QLatin1String("error"))
            r << a.text;
    }
    return r;
}

QStringList ScriptedDialogs::questions() const
{
    QStringList r;
    for (const Asked &a : asked) {
        if (a.kind == QLatin1String("question"))
            r << a.text;
    }
    return r;
}

QList<ScriptedDialogs::Asked> ScriptedDialogs::boxes(const QString &kind) const
{
    QList<Asked> out;
    for (const Asked &a : asked) {
        if (a.kind == kind)
            out << a;
    }
    return out;
}

ui::Dialogs::Answer ScriptedDialogs::question(QWidget *, const QString &caption, const QString &text)
{
    asked << Asked{QStringLiteral("question"), caption, text};
    return answers.isEmpty() ? Answer::No : answers.takeFirst();
}

ui::Dialogs::Answer ScriptedDialogs::confirm(QWidget *parent, const QString &caption,
                                             const QString &text)
{
    // Goes through question(), so one confirm uses up one queued answer and is recorded once, as
    // "question".
    const Answer a = question(parent, caption, text);
    return a == Answer::Yes ? Answer::Yes : Answer::No;
}

void ScriptedDialogs::message(QWidget *, const QString &caption, const QString &text, Icon)
{
    asked << Asked{QStringLiteral("message"), caption, text};
}

void ScriptedDialogs::error(QWidget *, const QString &text)
{
    asked << Asked{QStringLiteral("error"), ui::AppTitle, text};
}

QString ScriptedDialogs::openFileName(QWidget *, const QString &caption, const QString &folder,
                                      const QString &, const QString &)
{
    asked << Asked{QStringLiteral("open"), caption, folder};
    // The open, save and folder boxes share this one queue, so names must be queued in the order
    // the boxes will come up.
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedDialogs::saveFileName(QWidget *, const QString &caption, const QString &folder,
                                      const QString &fileName, const QString &)
{
    asked << Asked{QStringLiteral("save"), caption, QDir(folder).filePath(fileName)};
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString ScriptedDialogs::folderName(QWidget *, const QString &caption, const QString &folder)
{
    asked << Asked{QStringLiteral("folder"), caption, folder};
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

bool ScriptedDialogs::printSetup(QWidget *)
{
    asked << Asked{QStringLiteral("print"), QString(), QString()};
    return false;
}

std::optional<QString> ScriptedDialogs::password(QWidget *, const QString &caption,
                                                 const QString &text)
{
    asked << Asked{QStringLiteral("password"), caption, text};
    if (passwords.isEmpty())
        return std::nullopt;
    return passwords.takeFirst();
}

} // namespace zrn::test

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace zrn::test {

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // The character travels as the event's text, since the key code is Key_unknown; sendEvent
        // delivers before it returns, so the event can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

} // namespace zrn::test
