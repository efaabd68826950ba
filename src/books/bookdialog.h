#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;
class QTabWidget;
class QWidget;

namespace zrn::dataset {
class DataSet;
}
namespace zrn::ui {
class DataSource;
class DBGrid;
} // namespace zrn::ui

namespace zrn::books {

// What the payer and payee book and the purposes book have in common: a
// page with the grid over the book, a page with the current entry's boxes
// and its "Сохранить" and "Отменить", and below them "Добавить", "Удалить",
// "OK" and "Cancel". "OK" and a double click on the grid or on the
// dialog's background choose the current entry and close the dialog.
class BookDialog : public QDialog
{
    Q_OBJECT

public:
    // Whether a choice during the last showing copied something into the document.
    bool chosen() const { return m_chosen; }

    // Handlers.
    void OKBtnClick();
    void BaddClick();
    void BdelClick();
    void BCliSaveClick();
    void BcliCancelClick();

    ui::DBGrid *DBGrid1;
    QGroupBox *GroupBox1;
    QPushButton *BCliSave, *BcliCancel, *Badd, *Bdel, *OKBtn, *CancelBtn;

public slots:
    void done(int result) override;

protected:
    struct Pages
    {
        const char *control, *list, *detail;
    };
    // The dialog's controls follow `book` through a data source of its own,
    // named `sourceName`.
    BookDialog(dataset::DataSet *book, const char *sourceName, const Pages &names,
        QWidget *parent);
    ui::DataSource *source() const { return m_source; }

    QTabWidget *pages() const { return m_pages; }
    QWidget *listPage() const { return m_list; }
    QWidget *detailPage() const { return m_detail; }
    dataset::DataSet *book() const;

    // The choice itself: the current entry into the current document; false
    // when nothing was copied.
    virtual bool copyIntoDocument() = 0;
    // "Добавить": a new entry; it shows the page "Подробно" afterwards.
    virtual void addEntry();
    // The dialog closes with its result: unsaved edits are dropped.
    virtual void closing(int result);

    void showEvent(QShowEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void command(void (BookDialog::*handler)());
    void chooseAndClose();

    ui::DataSource *m_source;
    QTabWidget *m_pages;
    QWidget *m_list, *m_detail;
    bool m_chosen = false;
};

} // namespace zrn::books
