// A grid's cells drawn with their text laid out once look exactly as the
// style's item delegate draws them: the same pixels cell by cell for a table
// of looks, and for whole grids over a real table as the clerk clicks and
// moves in them. A cell the light drawing does not know is left to the style.

#include "../dataset/fixtures.h"

#include "platform/dataset/tablecursor.h"
#include "platform/text/formats.h"
#include "platform/ui/datasource.h"
#include "platform/ui/dbgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace zrn;

namespace {

// The styles whose item drawing the light drawing takes on, and the one the
// application runs with.
std::unique_ptr<QStyle> makeStyle(const QString &name)
{
    // An empty name gives null, which the callers take as "leave the application's style"; the
    // factory also gives null for a key it does not know. The caller owns the style and must keep
    // it alive longer than the widgets that use it, as QWidget::setStyle does not take ownership.
    return std::unique_ptr<QStyle>(name.isEmpty() ? nullptr : QStyleFactory::create(name));
}

QStyle *styleOf(const std::unique_ptr<QStyle> &made)
{
    return made ? made.get() : QApplication::style();
}

// A cell of `option` drawn into a picture larger than the cell, so that a
// stroke outside it shows; `light` draws with the light drawing, which says
// whether it drew.
QImage blank(const QStyleOptionViewItem &option, qreal ratio)
{
    // The picture reaches 8 points past the cell's right and bottom edges: a 120 by 22 cell at (3,
    // 2) gets 131 by 32 points. On the left and the top the cell's own offset is the margin.
    const QSize size = option.rect.size() + QSize(option.rect.x() + 8, option.rect.y() + 8);
    // Size in device pixels, so at ratio 2.0 those 131 by 32 points become 262 by 64 pixels. With
    // the ratio set on the image, the painter still works in points.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // An opaque colour slightly off white, so that a white fill where none belongs changes pixels
    // too.
    image.fill(QColor(250, 250, 240));
    return image;
}

// Both ways of drawing start from the same blank picture and the same clip, so a difference
// between two results can come only from the drawing itself. `drawn` is written on the light path
// alone; with `light` false it keeps the caller's value.
QImage drawCell(const QStyleOptionViewItem &option, const QStyle *style, qreal ratio, bool clipped,
                bool light, bool *drawn)
{
    QImage image = blank(option, ratio);
    QPainter p(&image);
    // A painter already clipped, as a view's painter is to what it repaints.
    if (clipped)
        p.setClipRect(option.rect.adjusted(option.rect.width() / 3, 0, 0, -option.rect.height() / 3));
    // The light drawing answers whether it took the cell. On a refusal nothing is drawn in its
    // place here, so that the caller can check the picture was left alone.
    if (light)
        *drawn = ui::drawTextCell(&p, option, style);
    else
        style->drawControl(QStyle::CE_ItemViewItem, &option, &p, option.widget);
    // Painting has to be finished before the image is handed out; copying an image with an active
    // painter on it would force a deep copy.
    p.end();
    return image;
}

// Too long for most cells below, so it is cut with an ellipsis; the table of orders uses it as a
// name too.
const QString LongName = QStringLiteral("Индивидуальный предприниматель Сидоров Петр Иванович");

} // namespace

// Compares two ways of drawing at two levels: single cells from hand-made options, which reach
// looks a grid seldom shows, and a live grid driven by mouse and keyboard, which proves that the
// options a view really builds are handled as well.
class TestDbGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cellSamePixels_data();
    void cellSamePixels();
    void gridSamePixels_data();
    void gridSamePixels();

private:
    // One temporary directory for the whole run, removed with the test object. The counter gives
    // each row of the grid test its own subdirectory, so no row meets the table of an earlier one.
    QTemporaryDir m_dir;
    int m_n = 0;
};

void TestDbGrid::initTestCase()
{
    // Qt Test runs this slot before the others and skips them all if it fails, so they can count
    // on the directory.
    QVERIFY(m_dir.isValid());
    text::setFormats(text::russianFormats());
    // A time of zero stops the text cursor from blinking; a blink between two grabs would make
    // equal pictures differ.
    QApplication::setCursorFlashTime(0);
}

void TestDbGrid::cellSamePixels_data()
{
    // The rows stream their values in exactly this order and with these types. Flags travel as
    // plain ints and are turned back into Qt's flag types in the test. The last column is the
    // answer expected from the light drawing: true if it draws the cell, false if it leaves it.
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("decorationSelected");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("clipped");
    QTest::addColumn<int>("features");
    QTest::addColumn<bool>("light");

    const int left = Qt::AlignLeft | Qt::AlignVCenter, right = Qt::AlignRight | Qt::AlignVCenter;
    const int on = QStyle::State_Enabled | QStyle::State_Active;
    const int selected = on | QStyle::State_Selected;
    const int focus = selected | QStyle::State_HasFocus;
    const int text = QStyleOptionViewItem::HasDisplay;
    // An invalid colour stands for "not set": the test then leaves the palette or the background
    // brush as it is.
    const QColor none;
    const QSize cell(120, 22);
    const QString number = QStringLiteral("1 234 567,89");
    for (const QString &style : { QStringLiteral("fusion"), QStringLiteral("windows") }) {
        // Adds a row named after the style and the look, and streams the style at once. That is
        // why the rows below begin with the second column, the text.
        auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s %s", qPrintable(style), name) << style;
        };
        row("plain") << QStringLiteral("Плательщик") << left << on << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("selected row") << QStringLiteral("Плательщик") << left << selected << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("selected row, whole cell") << QStringLiteral("Плательщик") << left << selected << true << false << false << none << none << cell << 1.0 << false << text << true;
        row("current cell with focus") << QStringLiteral("04452522") << left << focus << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("current cell with focus, whole cell") << QStringLiteral("04452522") << left << focus << true << false << false << none << none << cell << 1.0 << false << text << true;
        // Focus without selection is a look of its own: the frame is drawn, but on the plain
        // background and with the normal text colour.
        row("focus, not selected") << QStringLiteral("04452522") << left << (on | QStyle::State_HasFocus) << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("number") << number << right << on << false << false << true << none << none << cell << 1.0 << false << text << true;
        row("number selected") << number << right << selected << false << false << true << none << none << cell << 1.0 << false << text << true;
        row("number with focus") << number << right << focus << false << false << true << none << none << cell << 1.0 << false << text << true;
        row("number centred") << number << int(Qt::AlignCenter) << focus << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("top") << number << int(Qt::AlignLeft | Qt::AlignTop) << on << false << false << false << none << none << QSize(120, 40) << 1.0 << false << text << true;
        row("bottom") << number << int(Qt::AlignRight | Qt::AlignBottom) << selected << false << false << false << none << none << QSize(120, 40) << 1.0 << false << text << true;
        row("elided") << LongName << left << on << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("elided selected") << LongName << left << selected << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("elided with focus") << LongName << left << focus << false << false << true << none << none << cell << 1.0 << false << text << true;
        // At 50 points the bold number cannot fit, so right alignment and the ellipsis have to
        // work together.
        row("elided number") << number << right << focus << false << false << true << none << none << QSize(50, 22) << 1.0 << false << text << true;
        // The limits of the geometry: a cell too narrow for one letter, one with less width than
        // the text margins take, so that no room for text is left, and one lower than the line of
        // text.
        row("a letter wider than the cell") << QStringLiteral("Ж") << left << focus << false << false << false << none << none << QSize(9, 22) << 1.0 << false << text << true;
        row("narrower than the margins") << QStringLiteral("Ж") << left << selected << false << false << false << none << none << QSize(3, 22) << 1.0 << false << text << true;
        row("lower than the text") << LongName << left << focus << false << false << false << none << none << QSize(120, 9) << 1.0 << false << text << true;
        row("Cyrillic") << QStringLiteral("Ёлкин Артём Сергеевич") << left << on << false << false << false << none << none << QSize(200, 22) << 1.0 << false << text << true;
        row("signs") << QStringLiteral("Счёт №17/2024 «Ромашка» — 20%, ₽") << left << on << false << false << false << none << none << QSize(260, 22) << 1.0 << false << text << true;
        // Blanks in front shift the text and have to be kept; a blank at the end is a different
        // case and is left to the style further down.
        row("leading blanks") << QStringLiteral("   17") << left << selected << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("row colour") << QStringLiteral("Оплачен") << left << on << false << false << false << QColor(0, 128, 0) << none << cell << 1.0 << false << text << true;
        row("row colour selected") << QStringLiteral("Оплачен") << left << selected << false << false << false << QColor(0, 128, 0) << none << cell << 1.0 << false << text << true;
        // Without State_Enabled the colours come from the disabled group of the palette, and
        // without State_Active, as two rows below, from the inactive one.
        row("disabled") << QStringLiteral("Плательщик") << left << int(QStyle::State_Active) << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("disabled selected") << QStringLiteral("Плательщик") << left << int(QStyle::State_Active | QStyle::State_Selected | QStyle::State_HasFocus) << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("inactive window") << QStringLiteral("Плательщик") << left << int(QStyle::State_Enabled | QStyle::State_Selected) << false << false << false << none << none << cell << 1.0 << false << text << true;
        row("right to left") << QStringLiteral("Получатель") << left << focus << false << true << false << none << none << cell << 1.0 << false << text << true;
        row("right to left elided") << LongName << left << selected << false << true << false << none << none << cell << 1.0 << false << text << true;
        row("right to left number") << number << right << on << false << true << true << none << none << cell << 1.0 << false << text << true;
        // At two device pixels a point, positions may fall on half points, so rounding that
        // happens to agree at ratio 1.0 can differ here.
        row("two pixels a point") << LongName << left << focus << false << false << true << none << none << cell << 2.0 << false << text << true;
        row("two pixels a point, number") << number << right << selected << false << false << false << none << none << cell << 2.0 << false << text << true;
        row("painter clipped") << LongName << left << focus << false << false << false << none << none << cell << 1.0 << true << text << true;
        // The flag of an alternate row comes on top of HasDisplay; the light drawing has to accept
        // it, so a test for HasDisplay alone would be too strict.
        row("alternate row") << QStringLiteral("Плательщик") << left << on << false << false << false << none << none << cell << 1.0 << false << int(text | QStyleOptionViewItem::Alternate) << true;
        // Left to the style.
        row("empty") << QString() << left << focus << false << false << false << none << none << cell << 1.0 << false << int(QStyleOptionViewItem::None) << false;
        // Unlike the row before, the option claims to have text, but the text is empty. Both have
        // to be refused.
        row("empty text") << QStringLiteral("") << left << focus << false << false << false << none << none << cell << 1.0 << false << text << false;
        row("two lines") << QStringLiteral("Оплата\nпо счету") << left << focus << false << false << false << none << none << QSize(120, 40) << 1.0 << false << text << false;
        // U+2028 breaks a line just as a newline does, so looking for '\n' alone would not be
        // enough to find text of several lines.
        row("line separator") << QStringLiteral("Оплата\u2028по счету") << left << on << false << false << false << none << none << QSize(120, 40) << 1.0 << false << text << false;
        row("trailing blank") << QStringLiteral("17 ") << right << on << false << false << false << none << none << cell << 1.0 << false << text << false;
        row("wrapped") << LongName << left << on << false << false << false << none << none << QSize(120, 60) << 1.0 << false << int(text | QStyleOptionViewItem::WrapText) << false;
        row("check box") << QStringLiteral("Оплачен") << left << on << false << false << false << none << none << cell << 1.0 << false << int(text | QStyleOptionViewItem::HasCheckIndicator) << false;
        // State, features and brush each can rule a cell out: the mouse over it, a check box, a
        // background of its own or an open editor sends it to the style, even though its text is
        // plain.
        row("under the mouse") << QStringLiteral("Оплачен") << left << int(on | QStyle::State_MouseOver) << false << false << false << none << none << cell << 1.0 << false << text << false;
        row("own background") << QStringLiteral("Оплачен") << left << selected << false << false << false << none << QColor(255, 200, 200) << cell << 1.0 << false << text << false;
        row("editing") << QStringLiteral("Оплачен") << left << int(on | QStyle::State_Editing) << false << false << false << none << none << cell << 1.0 << false << text << false;
    }
}

void TestDbGrid::cellSamePixels()
{
    QFETCH(QString, style);
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(int, state);
    QFETCH(bool, decorationSelected);
    QFETCH(bool, rightToLeft);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);
    QFETCH(QColor, background);
    QFETCH(QSize, cell);
    QFETCH(qreal, ratio);
    QFETCH(bool, clipped);
    QFETCH(int, features);
    QFETCH(bool, light);

    // Declared before the view, so it is destroyed after it; the view keeps only a pointer to the
    // style.
    const std::unique_ptr<QStyle> made = makeStyle(style);
    QVERIFY(made);
    // The option a grid gives its delegate, for a view drawn in that style.
    ui::DBGrid view;
    // Style, direction and enabled state are set before the option is made, because initFrom()
    // copies the direction and the palette from the view as it stands at that moment.
    view.setStyle(made.get());
    view.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    view.setEnabled(state & QStyle::State_Enabled);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    // initFrom() has filled in a state and a rectangle from the widget; those of the row replace
    // them, so these lines must come after it.
    option.state = QStyle::State(state);
    // The cell starts at (3, 2) and not at the origin, so a drawing that forgets to add the cell's
    // position gives a different picture.
    option.rect = QRect(QPoint(3, 2), cell);
    option.text = text;
    option.features = QStyleOptionViewItem::ViewItemFeatures(features);
    option.displayAlignment = Qt::Alignment(alignment);
    option.showDecorationSelected = decorationSelected;
    option.textElideMode = Qt::ElideRight;
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.font = view.font();
    option.font.setBold(bold);
    // The metrics from initFrom() belong to the view's normal font. They are taken again after the
    // bold is set, or texts would be measured narrower than they are drawn.
    option.fontMetrics = QFontMetrics(option.font);
    // Set for all colour groups at once, so the row's colour holds in a disabled or inactive cell
    // as well.
    if (colour.isValid())
        option.palette.setBrush(QPalette::Text, colour);
    if (background.isValid())
        option.backgroundBrush = background;

    bool drawn = false;
    const QImage byStyle = drawCell(option, made.get(), ratio, clipped, false, &drawn);
    const QImage lightly = drawCell(option, made.get(), ratio, clipped, true, &drawn);
    // The answer comes first: a cell refused where it should be drawn, or drawn where it should be
    // refused, fails even if the pixels happen to agree.
    QCOMPARE(drawn, light);
    // A cell that was taken must match the style's picture exactly. One that was refused must
    // leave the blank picture untouched, since the style is to draw over it and half-done strokes
    // would show through.
    if (light)
        QCOMPARE(lightly, byStyle);
    else
        QCOMPARE(lightly, blank(option, ratio));
}

// ---------------------------------------------------------------- whole grids

namespace {

// A table of orders as the grids show them: names, numbers, dates, an empty
// field and a long purpose.
QString makeOrders(const QString &dir)
{
    // The widths leave room for the longest values, and the mix of types gives the grid
    // left-aligned text, amounts and dates to format.
    const QString path = test::makeTable(dir, QStringLiteral("orders.dbf"),
        { { QStringLiteral("NAME"), 'C', 60 }, { QStringLiteral("SUMD"), 'N', 15, 2 },
            { QStringLiteral("DATE_DOC"), 'D', 8 }, { QStringLiteral("KPP"), 'C', 9 },
            { QStringLiteral("OCH"), 'C', 1 }, { QStringLiteral("NAZN"), 'C', 120 } });
    QList<test::Values> records;
    const QStringList names = { QStringLiteral("ООО \"Ромашка и партнеры\""), LongName,
        QStringLiteral("Ёлкин Артём Сергеевич"), QStringLiteral("МУП \"Водоканал\" г. Тверь"),
        QStringLiteral("ooo alfa"), QStringLiteral("Ж") };
    // Twelve records over six names, so each name comes twice. The amount is divided by 1, 2, 3
    // and so on, which gives numbers of different lengths; KPP is empty in records 0, 3, 6 and 9;
    // the dates run from 1 to 12 June. In the purpose only %1 is replaced, the percent sign after
    // 20 stays.
    for (int i = 0; i < 12; ++i) {
        records << test::Values { { QStringLiteral("NAME"), names.at(i % names.size()) },
            { QStringLiteral("SUMD"), 1234567.89 / (i + 1) },
            { QStringLiteral("DATE_DOC"), QDate(2024, 6, 1 + i) },
            { QStringLiteral("KPP"), i % 3 == 0 ? QString() : QStringLiteral("770101001") },
            { QStringLiteral("OCH"), QString::number(1 + i % 5) },
            { QStringLiteral("NAZN"),
                QStringLiteral("Оплата по счету №%1 от 12.05.2024 за поставку материалов, НДС 20%").arg(i * 37) } };
    }
    // Returns only after the records are appended, so the path can be opened at once.
    test::appendRecords(path, records);
    return path;
}

} // namespace

void TestDbGrid::gridSamePixels_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("currentRow");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<int>("width");

    // Five set-ups for each of three styles. The empty name is the style the application runs
    // with, which the cell test does not cover, as it needs a style made by name.
    for (const QString &style : { QString(), QStringLiteral("fusion"), QStringLiteral("windows") }) {
        const QByteArray name = style.isEmpty() ? QByteArray("application style") : style.toLatin1();
        // `currentRow` chooses the delegate and `width` goes to all six columns; the wider ones
        // show more of the long names and purposes before the cut.
        QTest::addRow("%s, entry grid", name.constData()) << style << true << true << false << 60;
        QTest::addRow("%s, list grid", name.constData()) << style << false << true << false << 60;
        QTest::addRow("%s, wide columns", name.constData()) << style << true << true << false << 200;
        QTest::addRow("%s, disabled", name.constData()) << style << true << false << false << 60;
        QTest::addRow("%s, right to left", name.constData()) << style << true << true << true << 60;
    }
}

void TestDbGrid::gridSamePixels()
{
    QFETCH(QString, style);
    QFETCH(bool, currentRow);
    QFETCH(bool, enabled);
    QFETCH(bool, rightToLeft);
    QFETCH(int, width);

    const QString dir = m_dir.filePath(QString::number(++m_n));
    QVERIFY(QDir().mkpath(dir));
    // The order of declaration matters: the window is destroyed first, with the grid in it, then
    // the style, the data source and last the cursor, so none of them goes while something still
    // points to it.
    dataset::TableCursor orders;
    orders.setPath(makeOrders(dir));
    orders.open();
    ui::DataSource source(&orders);

    const std::unique_ptr<QStyle> made = makeStyle(style);
    QWidget top;
    top.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QVBoxLayout(&top);
    auto *grid = new ui::DBGrid(&top);
    layout->addWidget(grid);
    // Without a made style the grid keeps the application's one.
    if (made)
        grid->setStyle(made.get());
    grid->setDataSource(&source);
    QList<ui::GridColumn> columns;
    for (const char *f : { "NAME", "SUMD", "DATE_DOC", "KPP", "OCH", "NAZN" })
        columns << ui::GridColumn { QString::fromLatin1(f), QString(), width };
    grid->setColumns(columns);
    // The look the main window gives: the amount in bold, a row coloured by
    // its priority.
    grid->gridModel()->setCellParams([&](const QString &field, int row, ui::GridModel::CellLook &look) {
        // Starts from the grid's own font for every cell, so the bold of the amount does not pass
        // to the others. The colour is set for rows 1, 5 and 9 only; row 5 is marked later, which
        // shows the colour together with a selection.
        look.font = grid->font();
        look.font.setBold(field == QLatin1String("SUMD"));
        if (row % 4 == 1)
            look.foreground = QColor(0, 0, 192);
    });
    // The grid is the parent and deletes the delegate, as setItemDelegate() does not take
    // ownership. The pointer is kept to switch the way of drawing.
    ui::GridDelegate *delegate = currentRow ? new ui::CurrentRowDelegate(grid) : new ui::GridDelegate(grid);
    grid->setItemDelegate(delegate);
    grid->setEnabled(enabled);
    top.resize(560, 260);
    top.show();
    QApplication::setActiveWindow(&top);
    // Selection colours and the focus frame depend on the window being active. Without the wait it
    // could become active between two grabs and the pictures would differ for no fault of the
    // drawing.
    QVERIFY(QTest::qWaitForWindowActive(&top));
    grid->setFocus();

    // The grid drawn lightly and by the style, as it stands now.
    auto same = [&](const char *step) {
        QCoreApplication::processEvents();
        const QImage lightly = grid->grab().toImage();
        delegate->setStyleDrawing(true);
        const QImage byStyle = grid->grab().toImage();
        delegate->setStyleDrawing(false);
        if (lightly != byStyle)
            qWarning("differs after: %s", step);
        return lightly == byStyle;
    };
    QVERIFY(same("shown"));
    // A disabled grid takes no clicks or keys, so only its first look is compared.
    if (enabled) {
        // Row 2, column 1, the bold amount. visualRect() answers in the viewport's coordinates,
        // which is why the clicks go to the viewport and the keys to the grid.
        const QRect cell = grid->visualRect(grid->model()->index(2, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(orders.currentRow(), 2);
        QVERIFY(same("a click on an amount"));
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Right);
        // Down moves from record 2 to 3, and Right changes only the column. The check on the
        // cursor shows that the keys reached the grid; otherwise the comparison would repeat the
        // picture before.
        QCOMPARE(orders.currentRow(), 3);
        QVERIFY(same("Down and Right"));
        // Marked rows with Ctrl and Shift, as a list is marked for a print.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
            grid->visualRect(grid->model()->index(5, 0)).center());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
            grid->visualRect(grid->model()->index(7, 3)).center());
        // Makes sure that there are marks to draw; without them the comparison would pass and
        // prove nothing about marked rows.
        QVERIFY(!grid->markedRows().isEmpty());
        QVERIFY(same("rows marked"));
        // The current cell stays but loses its focus frame, so both ways must now leave it out.
        grid->clearFocus();
        QVERIFY(same("focus gone"));
        // Scrolled sideways to the long purposes.
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
        QVERIFY(same("scrolled to the last column"));
    }
}

// Builds a QApplication, which widgets, styles and fonts need before the first slot runs.
QTEST_MAIN(TestDbGrid)
#include "tst_dbgrid.moc"
