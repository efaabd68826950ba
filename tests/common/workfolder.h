#pragma once

#include "platform/ui/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zrn::test {

// A working folder laid out by the installer in a temporary folder, made the
// current folder for the test's life, as the program runs in one.
class WorkFolder
{
public:
    WorkFolder();
    ~WorkFolder();

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    bool m_valid = false;
};

// The dialogs service answering as a test tells it: questions take the next
// queued answer (No when none is queued); every box asked is recorded.
class ScriptedDialogs : public ui::Dialogs
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    struct Asked
    {
        QString kind; // "question", "message", "error", "open", "save", "folder", "print"
        QString caption;
        QString text;
    };
    QList<Asked> asked;
    QList<Answer> answers;
    QStringList fileNames;

    QStringList errors() const;
    QStringList questions() const;
    // The boxes of one kind, in the order asked.
    QList<Asked> boxes(const QString &kind) const;

    Answer question(QWidget *parent, const QString &caption, const QString &text) override;
    // Recorded and answered as a question; Cancel counts as No.
    Answer confirm(QWidget *parent, const QString &caption, const QString &text) override;
    void message(QWidget *parent, const QString &caption, const QString &text, Icon icon) override;
    void error(QWidget *parent, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
                         const QString &fileName, const QString &filter) override;
    // Records the proposed file, folder and name joined, as "save"'s text.
    QString saveFileName(QWidget *parent, const QString &caption, const QString &folder,
                         const QString &fileName, const QString &filter) override;
    QString folderName(QWidget *parent, const QString &caption, const QString &folder) override;
    bool printSetup(QWidget *parent) override;
    // Takes the next of `passwords`; none queued is a cancel.
    std::optional<QString> password(QWidget *parent, const QString &caption,
                                    const QString &text) override;
    QStringList passwords;
};

} // namespace zrn::test

class QWidget;

namespace zrn::test {

// Types a text into a widget key by key, Cyrillic letters included (QTest's
// own keyClicks knows only Latin-1 keys).
void typeText(QWidget *widget, const QString &text);

} // namespace zrn::test
