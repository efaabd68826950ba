/*
 * Shows message boxes, file and folder pickers and a password prompt, each blocking until the user
 * closes it. Callers reach them through dialogs(), which follows one pointer shared by the whole
 * program, and setDialogs() redirects that pointer. DialogPrompts looks the service up on every
 * call, so a replacement takes effect even for prompts objects that already exist. The pointer has
 * no lock and does not own its target, so an installed service has to be replaced before it is
 * destroyed.
 */
#include "platform/ui/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>

namespace zrn::ui {

namespace {

Dialogs realDialogs;
// Never null, because setDialogs() puts the real dialogs back when given nullptr; dialogs() can
// therefore dereference it unchecked.
Dialogs *current = &realDialogs;

QMessageBox::Icon boxIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Question: return QMessageBox::Question;
    case Dialogs::Icon::Information: return QMessageBox::Information;
    case Dialogs::Icon::Warning: return QMessageBox::Warning;
    case Dialogs::Icon::Error: return QMessageBox::Critical;
    case Dialogs::Icon::None: return QMessageBox::NoIcon;
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return QMessageBox::NoIcon;
}

} // namespace

Dialogs::Answer Dialogs::question(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    // The texts carry values from tables and files: never markup.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // Escape and the window's close button land here too, since Qt reports them as Cancel.
    default: return Answer::Cancel;
    }
}

Dialogs::Answer Dialogs::confirm(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    // Whatever is not Yes counts as No, so closing the box declines and callers never get Cancel
    // from here.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void Dialogs::message(QWidget *parent, const QString &caption, const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Dialogs::error(QWidget *parent, const QString &text)
{
    // message() is virtual, so a service that overrides it alone receives the errors as well.
    message(parent, AppTitle, text, Icon::Error);
}

QString Dialogs::openFileName(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &fileName, const QString &filter)
{
    // With folder "/data" and name "a.txt" the dialog starts at "/data/a.txt"; an absolute name is
    // kept as it is and the folder ignored.
    const QString start = fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

QString Dialogs::saveFileName(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &fileName, const QString &filter)
{
    const QString start = fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

QString Dialogs::folderName(QWidget *parent, const QString &caption, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

bool Dialogs::printSetup(QWidget *parent)
{
    QPrinter printer;
    // The dialog keeps a pointer to the printer, so the printer is declared first and destroyed
    // last.
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<QString> Dialogs::password(QWidget *parent, const QString &caption,
                                         const QString &text)
{
    bool ok = false;
    const QString typed
        = QInputDialog::getText(parent, caption, text, QLineEdit::Password, QString(), &ok);
    // The flag, not the text, tells a cancel apart: OK on an empty box returns an empty string,
    // not nullopt.
    if (!ok)
        return std::nullopt;
    return typed;
}

Dialogs &dialogs()
{
    return *current;
}

void setDialogs(Dialogs *service)
{
    current = service ? service : &realDialogs;
}

QString DialogPrompts::fileToRead(const QString &folder, const QString &fileName)
{
    return dialogs().openFileName(m_parent, QString(), folder, fileName, QString());
}

QString DialogPrompts::fileToWrite(
    const QString &caption, const QString &folder, const QString &fileName, const QString &filter)
{
    return dialogs().saveFileName(m_parent, caption, folder, fileName, filter);
}

Prompts::Answer DialogPrompts::question(const QString &caption, const QString &text)
{
    // The two Answer enums are separate types, so values are mapped by name; Ok falls to Cancel
    // and is not taken as consent.
    switch (dialogs().question(m_parent, caption, text)) {
    case Dialogs::Answer::Yes:
        return Answer::Yes;
    case Dialogs::Answer::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

void DialogPrompts::message(const QString &caption, const QString &text)
{
    dialogs().message(m_parent, caption, text, Dialogs::Icon::Question);
}

} // namespace zrn::ui
