#pragma once

#include "platform/ui/uionly.h"

#include "platform/error.h"
#include "platform/prompts.h"

#include <QString>

#include <exception>
#include <optional>

class QWidget;

// Every message box, question and file or folder dialog of the program goes
// through one service, so tests answer them without a person while the
// windows stay exactly as they are.
namespace zrn::ui {

class Dialogs
{
public:
    enum class Answer { Yes, No, Cancel, Ok };
    // None: a plain box, as the system's own short messages are.
    enum class Icon { Question, Information, Warning, Error, None };

    virtual ~Dialogs() = default;

    // A question with the question-mark icon and the buttons Yes, No and Cancel.
    virtual Answer question(QWidget *parent, const QString &caption, const QString &text);
    // A confirmation with the question-mark icon and the buttons Yes and No.
    virtual Answer confirm(QWidget *parent, const QString &caption, const QString &text);
    // A box with one OK button.
    virtual void message(QWidget *parent, const QString &caption, const QString &text, Icon icon);
    // The standard error box: caption "Зорник", the error's own text.
    virtual void error(QWidget *parent, const QString &text);
    // An empty result means the user cancelled.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
                                 const QString &fileName, const QString &filter);
    // A file to write: `fileName` in `folder` is proposed, any folder may be
    // chosen, and a file there already is confirmed before it is replaced.
    // An empty result means the user cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &folder,
                                 const QString &fileName, const QString &filter);
    virtual QString folderName(QWidget *parent, const QString &caption, const QString &folder);
    // The printer set-up dialog; false when cancelled.
    virtual bool printSetup(QWidget *parent);
    // A password asked in a box that shows "*" for each character; no value
    // when the user cancelled.
    virtual std::optional<QString> password(QWidget *parent, const QString &caption,
                                            const QString &text);
};

// The service in force; the real dialogs unless a test installed its own.
Dialogs &dialogs();
// Installs a service (not owned) or, with nullptr, the real dialogs again.
void setDialogs(Dialogs *service);

// What a command below the windows asks, answered by the dialogs service
// over the window `parent`.
class DialogPrompts : public Prompts
{
public:
    explicit DialogPrompts(QWidget *parent)
        : m_parent(parent)
    {
    }
    QString fileToRead(const QString &folder, const QString &fileName) override;
    QString fileToWrite(const QString &caption, const QString &folder, const QString &fileName,
        const QString &filter) override;
    Answer question(const QString &caption, const QString &text) override;
    void message(const QString &caption, const QString &text) override;

private:
    QWidget *m_parent;
};

// The caption of the standard error box and of the application.
inline const QString AppTitle = QStringLiteral("Зорник");

// The one guard around an event handler: a platform error ends the command
// and its text is shown in the standard error box. Returns false when the
// command failed.
template<class F>
bool guard(QWidget *parent, F &&body)
{
    try {
        body();
        return true;
    } catch (const Error &e) {
        dialogs().error(parent, e.text());
    } catch (const std::exception &e) {
        dialogs().error(parent, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace zrn::ui
