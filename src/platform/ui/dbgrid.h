#pragma once

#include "platform/ui/datasource.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

namespace zrn::ui {

struct GridColumn
{
    QString field;
    QString title;  // the field's name when empty
    int width = -1; // the view's default when negative
};

// A grid's rows are the data set's rows; a cell is decoded when it is drawn.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit GridModel(DataSource *source, QObject *parent = nullptr);

    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_columns; }
    // Cells change the row when editing is allowed.
    void setEditable(bool on) { m_editable = on; }
    bool isEditable() const { return m_editable; }

    // Per-cell look, asked for every cell drawn: font and colours.
    struct CellLook
    {
        QFont font;
        QColor foreground;
    };
    using CellParams = std::function<void(const QString &field, int row, CellLook &look)>;
    void setCellParams(CellParams params) { m_cellParams = std::move(params); }
    // The field the rows are sorted by, whose title shows the down-arrow
    // sort marker while the rows are in that order (an edit may break it);
    // none when empty.
    void setSortField(const QString &field);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The roles a view asks for to draw one cell, with the field found and
    // the cell's look asked for once.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    dataset::DataSet *dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

private:
    void attach();
    int fieldOf(int column) const;
    // Whether the sort field's title carries the marker now.
    bool sortMarked() const;
    // The titles drawn again when the marker came or went.
    void followOrder();
    QVariant cellData(int row, int column, int field, int role, CellLook *look, bool *looked) const;

    QPointer<DataSource> m_source;
    QPointer<dataset::DataSet> m_attached;
    QList<QMetaObject::Connection> m_links;
    QList<GridColumn> m_columns;
    QString m_sortField;
    bool m_marked = false; // as the titles were last drawn
    bool m_editable = false;
    CellParams m_cellParams;
    // The data set's field of each column, found when first asked after the
    // data set or the columns changed (every cell drawn asks).
    mutable QList<int> m_fields;
};

// A data grid: title row, row indicator, resizable columns, grid lines; its
// current row follows the data set's and moves it. With multiple selection a
// click with Ctrl marks rows and one with Shift marks a range; a plain click
// or key clears the marks, as a data grid's marks behave.
class DBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    GridModel *gridModel() const { return m_model; }
    void setColumns(const QList<GridColumn> &columns);

    // Marked rows in the order of the rows.
    QList<int> markedRows() const;
    void clearMarks();

signals:
    void titleClicked(int column, const QString &field);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void followDataSet();

    QPointer<DataSource> m_source;
    GridModel *m_model = nullptr;
    bool m_following = false;
    int m_followedRow = -1; // the data set's current row as last followed
};

// A cell drawn as the common style draws an item of text alone: its panel,
// its text on one line in the cell (cut with an ellipsis when wider) and the
// focus frame, clipped to the cell, with the text laid out once. False, with
// nothing drawn, when the cell or the style is not one it draws so (a check
// box, an icon, wrapping, more than one line, an editor, a background of its
// own, the mouse over it, another style).
bool drawTextCell(QPainter *painter, const QStyleOptionViewItem &option, const QStyle *style);

// A grid's cells drawn as the style's item delegate draws them, with each
// cell's text laid out once: the style lays out and measures a cell's text
// about four times for one paint, and a search keystroke repaints the grid
// whole. Only a plain text cell in a style whose item drawing is the common
// one is drawn so; any other look is left to the style.
//
// The texts placed are kept, by text, font and cell size: a grid draws the
// same texts again (a scroll, a move of the row), and a column shows the same
// dates, banks and kinds in many rows.
struct PlacedText;

class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(QObject *parent = nullptr);
    ~GridDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Every cell drawn by the style, as a plain item delegate draws it: the
    // look the light drawing is compared with.
    void setStyleDrawing(bool on) { m_styleDrawing = on; }

    struct TextKey;

private:
    bool m_styleDrawing = false;
    mutable QHash<TextKey, std::shared_ptr<const PlacedText>> m_placed;
    // The texts in the order they were placed, round: the next to give way.
    mutable std::vector<TextKey> m_order;
    mutable size_t m_next = 0;
};

// Draws the data set's current row in the highlight colours, as the marked
// rows, also while the grid has no focus; the highlight wins over a row's
// own colours.
class CurrentRowDelegate : public GridDelegate
{
public:
    explicit CurrentRowDelegate(DBGrid *grid);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    DBGrid *m_grid;
};

} // namespace zrn::ui
