#pragma once

#include <QString>

namespace zrn {

// What a command below the windows asks the clerk: a file to read or to
// write, a question, a message. The windows answer it with their dialogs
// (ui::DialogPrompts), so the command itself opens no window.
class Prompts
{
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~Prompts() = default;
    // A file to read, starting in `folder` with `fileName` offered; empty
    // when the clerk cancelled.
    virtual QString fileToRead(const QString &folder, const QString &fileName) = 0;
    // A file to write, `fileName` in `folder` proposed; a file there already
    // is confirmed before it is replaced. Empty when the clerk cancelled.
    virtual QString fileToWrite(const QString &caption, const QString &folder,
        const QString &fileName, const QString &filter) = 0;
    // Yes, No or Cancel.
    virtual Answer question(const QString &caption, const QString &text) = 0;
    // A message with the question-mark icon and one OK button, as the
    // commands' summaries and warnings are shown.
    virtual void message(const QString &caption, const QString &text) = 0;
};

} // namespace zrn
