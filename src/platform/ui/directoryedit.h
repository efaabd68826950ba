#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zrn::ui {

// A folder box: a text box with a button that opens the folder-choice dialog
// on the folder the box names.
class DirectoryEdit : public QWidget
{
    Q_OBJECT

public:
    explicit DirectoryEdit(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &folder);
    void setDialogTitle(const QString &title) { m_title = title; }

    QLineEdit *edit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

    // Runs the folder-choice dialog, as the button does; a chosen folder
    // becomes the text.
    void browse();

signals:
    void textChanged(const QString &text);

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
    QString m_title;
};

} // namespace zrn::ui
