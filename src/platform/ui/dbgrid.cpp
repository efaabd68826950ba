#include "platform/ui/dbgrid.h"

#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>

#include <memory>

namespace zrn::ui {

using dataset::DataSet;

GridModel::GridModel(DataSource *source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{
    connect(source, &DataSource::dataSetChanged, this, [this] {
        beginResetModel();
        attach();
        endResetModel();
    });
    attach();
}

void GridModel::attach()
{
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    m_attached = dataSet();
    DataSet *ds = m_attached;
    if (!ds)
        return;
    m_fields.clear();
    m_links << connect(ds, &DataSet::aboutToReset, this, [this] { beginResetModel(); })
            << connect(ds, &DataSet::reset, this, [this] {
                   m_fields.clear(); // opened anew: its fields may be others
                   endResetModel();
                   m_marked = sortMarked();
               })
            << connect(ds, &DataSet::aboutToInsertRow, this,
                       [this](int row) { beginInsertRows({}, row, row); })
            << connect(ds, &DataSet::rowInserted, this, [this] {
                   endInsertRows();
                   followOrder();
               })
            << connect(ds, &DataSet::aboutToRemoveRow, this,
                       [this](int row) { beginRemoveRows({}, row, row); })
            << connect(ds, &DataSet::rowRemoved, this, [this] {
                   endRemoveRows();
                   followOrder();
               })
            << connect(ds, &DataSet::rowChanged, this, [this](int row) {
                   if (row >= 0 && row < rowCount() && columnCount() > 0)
                       emit dataChanged(index(row, 0), index(row, columnCount() - 1));
                   followOrder();
               });
}

void GridModel::setColumns(const QList<GridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_fields.clear();
    endResetModel();
}

void GridModel::setSortField(const QString &field)
{
    if (field.compare(m_sortField, Qt::CaseInsensitive) == 0) {
        followOrder();
        return;
    }
    m_sortField = field;
    m_marked = sortMarked();
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

bool GridModel::sortMarked() const
{
    // A list shows the marker only while its rows stand in that order.
    const DataSet *ds = m_attached;
    if (m_sortField.isEmpty() || !ds || !ds->isOpen())
        return false;
    const int field = ds->fieldIndex(m_sortField);
    return field >= 0 && ds->sortedBy() == field;
}

void GridModel::followOrder()
{
    const bool marked = sortMarked();
    if (marked == m_marked)
        return;
    m_marked = marked;
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

int GridModel::fieldOf(int column) const
{
    const DataSet *ds = m_attached;
    if (!ds || !ds->isOpen() || column < 0 || column >= m_columns.size())
        return -1;
    if (m_fields.size() != m_columns.size()) {
        m_fields.clear();
        for (const GridColumn &c : m_columns)
            m_fields.append(ds->fieldIndex(c.field));
    }
    return m_fields.at(column);
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    const DataSet *ds = m_attached;
    return parent.isValid() || !ds || !ds->isOpen() ? 0 : ds->rowCount();
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    CellLook look;
    bool looked = false;
    return cellData(index.row(), index.column(), fieldOf(index.column()), role, &look, &looked);
}

void GridModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    const int f = fieldOf(index.column());
    CellLook look;
    bool looked = false;
    for (QModelRoleData &roleData : roleDataSpan)
        roleData.setData(cellData(index.row(), index.column(), f, roleData.role(), &look, &looked));
}

QVariant GridModel::cellData(
    int row, int column, int f, int role, CellLook *look, bool *looked) const
{
    if (f < 0 || row < 0 || row >= rowCount())
        return {};
    const DataSet *ds = m_attached;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return ds->text(row, f);
    case Qt::TextAlignmentRole: {
        const char type = ds->fieldType(f);
        return int((type == 'N' || type == 'F' ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    case Qt::FontRole:
    case Qt::ForegroundRole: {
        if (!m_cellParams)
            return {};
        if (!*looked) {
            m_cellParams(m_columns[column].field, row, *look);
            *looked = true;
        }
        if (role == Qt::FontRole)
            return look->font;
        return look->foreground.isValid() ? QVariant(look->foreground) : QVariant();
    }
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // The row indicator: a mark on the current row.
        if (role == Qt::DisplayRole) {
            const DataSet *ds = m_attached;
            return ds && section == ds->currentRow() ? QStringLiteral("▶") : QString();
        }
        return {};
    }
    if (section < 0 || section >= m_columns.size())
        return {};
    const GridColumn &c = m_columns[section];
    switch (role) {
    case Qt::DisplayRole: {
        const QString title = c.title.isEmpty() ? c.field : c.title;
        const bool marked
            = c.field.compare(m_sortField, Qt::CaseInsensitive) == 0 && sortMarked();
        return marked ? title + QStringLiteral(" ▼") : title;
    }
    case Qt::AccessibleTextRole: return c.title.isEmpty() ? c.field : c.title;
    default: return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A memo field's cell holds a block number of another file, no text to edit.
    const int field = fieldOf(index.column());
    if (m_editable && field >= 0 && m_attached->fieldType(field) != 'M')
        f |= Qt::ItemIsEditable;
    return f;
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int f = fieldOf(index.column());
    DataSet *ds = m_attached;
    if (!m_editable || role != Qt::EditRole || f < 0 || !ds || ds->fieldType(f) == 'M')
        return false;
    // An edit in a cell is an edit of that row, as on the entry page.
    return guard(nullptr, [&] {
        ds->setCurrentRow(index.row());
        ds->setValue(ds->fieldName(f), value);
    });
}

// ---------------------------------------------------------------- a cell drawn lightly

namespace {

// The styles that draw an item view's item as the common style does, with
// their own focus frame only.
bool commonItemDrawing(const QStyle *style)
{
    const char *name = style->metaObject()->className();
    return style->proxy() == style
        && (qstrcmp(name, "QFusionStyle") == 0 || qstrcmp(name, "QWindowsStyle") == 0);
}

// One line of text that the style would neither wrap nor break: a cell
// with more goes the style's way.
bool plainLine(const QString &text)
{
    if (text.isEmpty() || text.back().isSpace())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == QChar::LineSeparator || u == QChar::ParagraphSeparator
            || u == 0x9c) // the separator of a text's length variants
            return false;
    }
    return true;
}

// The cell's text laid out on one line of `width`, its glyphs kept for the
// drawing.
void layOut(QTextLayout &layout, const QStyleOptionViewItem &opt, int width, bool *oneLine)
{
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    layout.setTextOption(textOption);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    *oneLine = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
}

// Whether the cell is one the light drawing draws: plain text alone, in a
// style that draws items as the common style does.
bool plainTextCell(const QStyleOptionViewItem &opt, const QStyle *style)
{
    using Item = QStyleOptionViewItem;
    return commonItemDrawing(style) && !(opt.features & ~(Item::HasDisplay | Item::Alternate))
        && (opt.features & Item::HasDisplay)
        && !(opt.state & (QStyle::State_Editing | QStyle::State_MouseOver))
        && opt.backgroundBrush.style() == Qt::NoBrush && opt.textElideMode == Qt::ElideRight
        && (opt.decorationPosition == Item::Left || opt.decorationPosition == Item::Right)
        && plainLine(opt.text);
}

int textMargin(const QStyleOptionViewItem &opt, const QStyle *style)
{
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
}

} // namespace

// A cell's text placed in a cell of its size, at the cell's top left: the
// rectangle the style gives the text (the highlight and the focus frame
// take it), where the line starts and the line laid out as drawn.
struct PlacedText
{
    QRect textRect;
    QPointF position;
    std::unique_ptr<QTextLayout> layout;
};

namespace {

// The cell's text placed as the common style places it; false for a text
// that takes more than one line.
bool placeText(const QStyleOptionViewItem &opt, int margin, PlacedText *placed)
{
    const QRect cell(QPoint(0, 0), opt.rect.size());
    // Laid out first as wide as the cell allows; a narrower line only moves
    // the text, which keeps its glyphs.
    auto layout = std::make_unique<QTextLayout>(opt.text, opt.font);
    bool oneLine = false;
    layOut(*layout, opt, cell.width() - 2 * margin, &oneLine);
    if (!oneLine)
        return false;
    QTextLine line = layout->lineAt(0);
    const qreal natural = line.naturalTextWidth();
    // With no check box and no icon the text has the whole cell, or its own
    // size aligned in the cell when the selection covers the text only.
    const QSize textSize(qCeil(natural) + 2 * margin, qCeil(line.height()));
    placed->textRect = opt.showDecorationSelected
        ? cell
        : QStyle::alignedRect(
            opt.direction, opt.displayAlignment, textSize.boundedTo(cell.size()), cell);
    const QRect inner = placed->textRect.adjusted(margin, 0, -margin, 0);
    if (inner.width() != cell.width() - 2 * margin)
        line.setLineWidth(inner.width());
    const QRect layoutRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
        layout->boundingRect().size().toSize(), inner);
    placed->position = QPointF(inner.x(), layoutRect.top());
    if (natural > inner.width()) {
        // Cut with an ellipsis, as wide as the line.
        layout = std::make_unique<QTextLayout>(
            opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, inner.width()), opt.font);
        layOut(*layout, opt, inner.width(), &oneLine);
    }
    placed->layout = std::move(layout);
    return true;
}

// The cell drawn with its text placed: the panel, the text and the focus
// frame, clipped to the cell, as the common style draws them.
void paintPlaced(
    QPainter *p, const QStyleOptionViewItem &opt, const QStyle *style, const PlacedText &placed)
{
    const QWidget *widget = opt.widget;
    const QRect textRect = placed.textRect.translated(opt.rect.topLeft());
    p->save();
    if (p->hasClipping())
        p->setClipRect(opt.rect, Qt::IntersectClip);
    else
        p->setClipRect(opt.rect);

    // The panel: the highlight under the text (the whole cell when the
    // selection shows so).
    QPalette::ColorGroup panel
        = (widget ? widget->isEnabled() : bool(opt.state & QStyle::State_Enabled))
        ? QPalette::Normal
        : QPalette::Disabled;
    if (panel == QPalette::Normal && !(opt.state & QStyle::State_Active))
        panel = QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    if (selected)
        p->fillRect(textRect, opt.palette.brush(panel, QPalette::Highlight));

    // The text.
    QPalette::ColorGroup cg
        = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
        cg = QPalette::Inactive;
    p->setPen(opt.palette.color(cg, selected ? QPalette::HighlightedText : QPalette::Text));
    placed.layout->draw(p, placed.position + opt.rect.topLeft());

    // The focus frame.
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect o;
        o.QStyleOption::operator=(opt);
        o.rect = textRect;
        o.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup fg
            = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        o.backgroundColor
            = opt.palette.color(fg, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &o, p, widget);
    }
    p->restore();
}

} // namespace

bool drawTextCell(QPainter *p, const QStyleOptionViewItem &opt, const QStyle *style)
{
    PlacedText placed;
    if (!plainTextCell(opt, style) || !placeText(opt, textMargin(opt, style), &placed))
        return false;
    paintPlaced(p, opt, style, placed);
    return true;
}

// ---------------------------------------------------------------- GridDelegate

// What a placed text depends on: the text, its font and alignment, the size
// of the cell and the style's margin.
struct GridDelegate::TextKey
{
    QString text;
    QFont font;
    QSize size;
    int alignment, direction, margin;
    bool wholeCell;

    bool operator==(const TextKey &o) const
    {
        return size == o.size && alignment == o.alignment && direction == o.direction
            && margin == o.margin && wholeCell == o.wholeCell && text == o.text && font == o.font;
    }
};

size_t qHash(const GridDelegate::TextKey &k, size_t seed)
{
    return qHashMulti(seed, k.text, k.font, k.size.width(), k.size.height(), k.alignment,
        k.direction, k.margin, k.wholeCell);
}

GridDelegate::GridDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

GridDelegate::~GridDelegate() = default;

void GridDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (m_styleDrawing || !plainTextCell(opt, style)) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    const int margin = textMargin(opt, style);
    TextKey key { opt.text, opt.font, opt.rect.size(), int(opt.displayAlignment),
        int(opt.direction), margin, opt.showDecorationSelected };
    auto found = m_placed.constFind(key);
    if (found == m_placed.cend()) {
        auto placed = std::make_shared<PlacedText>();
        if (!placeText(opt, margin, placed.get())) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        // A page of the list grid and more are kept; past that the text
        // placed longest ago gives way, one at a time (dropping them all at
        // once took longer than a keystroke's drawing).
        constexpr int Kept = 2048;
        if (m_order.size() < Kept) {
            m_order.push_back(key);
        } else {
            m_placed.remove(m_order[m_next]);
            m_order[m_next] = key;
            m_next = (m_next + 1) % Kept;
        }
        found = m_placed.insert(std::move(key), std::move(placed));
    }
    paintPlaced(painter, opt, style, **found);
}

// ---------------------------------------------------------------- CurrentRowDelegate

CurrentRowDelegate::CurrentRowDelegate(DBGrid *grid)
    : GridDelegate(grid)
    , m_grid(grid)
{
}

void CurrentRowDelegate::initStyleOption(QStyleOptionViewItem *option,
                                         const QModelIndex &index) const
{
    GridDelegate::initStyleOption(option, index);
    const DataSet *ds = m_grid->gridModel() ? m_grid->gridModel()->dataSet() : nullptr;
    if (ds && ds->isOpen() && index.row() == ds->currentRow())
        option->state |= QStyle::State_Selected;
}

// ---------------------------------------------------------------- DBGrid

DBGrid::DBGrid(QWidget *parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(16);
    setItemDelegate(new GridDelegate(this));
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        const QList<GridColumn> &cols = m_model ? m_model->columns() : QList<GridColumn>();
        emit titleClicked(logical, logical < cols.size() ? cols[logical].field : QString());
    });
}

void DBGrid::setDataSource(DataSource *source)
{
    m_source = source;
    m_model = new GridModel(source, this);
    setModel(m_model);
    connect(source, &DataSource::recordChanged, this, &DBGrid::followDataSet);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::followDataSet);
    followDataSet();
}

void DBGrid::setColumns(const QList<GridColumn> &columns)
{
    m_model->setColumns(columns);
    // No title is cut, whatever the font: a column is at least as wide as its
    // title with the sort marker, which any column may come to carry.
    QHeaderView *header = horizontalHeader();
    const int marker = header->fontMetrics().horizontalAdvance(QStringLiteral(" ▼"));
    for (int i = 0; i < columns.size(); ++i) {
        const int given = columns[i].width >= 0 ? columns[i].width : header->defaultSectionSize();
        const bool marked = m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().endsWith(u'▼');
        setColumnWidth(i, qMax(given, header->sectionSizeHint(i) + (marked ? 0 : marker)));
    }
}

QList<int> DBGrid::markedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DBGrid::clearMarks()
{
    if (selectionModel())
        selectionModel()->clearSelection();
}

QItemSelectionModel::SelectionFlags DBGrid::selectionCommand(const QModelIndex &index,
                                                            const QEvent *event) const
{
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    if (event) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::MouseButtonDblClick:
            // A right click opens the context menu for the marked rows: it
            // must not clear them.
            if (static_cast<const QMouseEvent *>(event)->button() == Qt::RightButton)
                return QItemSelectionModel::NoUpdate;
            mods = static_cast<const QMouseEvent *>(event)->modifiers();
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            mods = static_cast<const QKeyEvent *>(event)->modifiers();
            break;
        default: break;
        }
    }
    if (!event || !(mods & (Qt::ControlModifier | Qt::ShiftModifier)))
        return selectionModel() && selectionModel()->hasSelection() ? QItemSelectionModel::Clear
                                                                   : QItemSelectionModel::NoUpdate;
    return QTableView::selectionCommand(index, event);
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    DataSet *ds = m_model ? m_model->dataSet() : nullptr;
    if (m_following || !ds || !current.isValid() || current.row() == ds->currentRow())
        return;
    guard(this, [&] { ds->setCurrentRow(current.row()); });
    if (ds->currentRow() != current.row())
        followDataSet();
}

void DBGrid::followDataSet()
{
    const DataSet *ds = m_model ? m_model->dataSet() : nullptr;
    if (!ds || !selectionModel())
        return;
    const int row = ds->currentRow();
    const int before = m_followedRow;
    m_followedRow = row;
    m_following = true;
    const int column = qMax(0, currentIndex().column());
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex i = m_model->index(row, column);
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        scrollTo(i);
    }
    m_following = false;
    // The current row's highlight and its indicator moved: only the row
    // left and the row reached are drawn again (a scroll draws what it
    // uncovers, the model's signals what changed in the rows).
    for (const int r : { before, row }) {
        if (r < 0 || r >= m_model->rowCount())
            continue;
        const int top = rowViewportPosition(r);
        viewport()->update(QRect(0, top, viewport()->width(), rowHeight(r)));
        QHeaderView *indicator = verticalHeader();
        indicator->viewport()->update(QRect(0, top, indicator->viewport()->width(), rowHeight(r)));
    }
}

} // namespace zrn::ui
