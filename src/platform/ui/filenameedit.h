#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zrn::ui {

// A file-name box with a browse button. A path with blanks is shown in
// double quotes and handed out without them.
class FileNameEdit : public QWidget
{
    Q_OBJECT

public:
    explicit FileNameEdit(QWidget *parent = nullptr);

    QString fileName() const;
    void setFileName(const QString &path);
    void setDialogTitle(const QString &title) { m_title = title; }
    void setButtonHint(const QString &hint);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

    // Runs the browse dialog, as the button does.
    void browse();

signals:
    void beforeDialog();
    void afterDialog();
    // The box lost the focus to another control of the window.
    void exited();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
    QString m_title;
};

} // namespace zrn::ui
