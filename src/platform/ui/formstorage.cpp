/*
 * Keeps a window's state between runs by moving it to and from sections of an INI file. The window
 * registers getters and setters for its controls, then calls restore, which reads one snapshot of
 * the file and applies placement, focus, grid columns and properties in that order. Calling save
 * gathers the same things into section updates and writes them together, but does nothing until
 * restore has been called. A small event filter shares a flag with the storage that tells whether
 * the window was ever shown, which decides whether its placement is worth writing.
 */
#include "platform/ui/formstorage.h"

#include "platform/ini/inifile.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace zrn::ui {

namespace {

// Widths and places beyond these are no layout a clerk made.
constexpr int MaxColumnWidth = 4000;
constexpr int MaxWindowSide = 20000;

// Both ends must carry the same quote character. The size check keeps a single quote character
// from being taken as both ends.
bool isQuoted(const QString &text)
{
    return text.size() >= 2
           && ((text.startsWith(u'"') && text.endsWith(u'"'))
               || (text.startsWith(u'\'') && text.endsWith(u'\'')));
}

// All or nothing: "10, 20" with a count of 2 gives 10 and 20, while "10,x" or "10,20,30" gives an
// empty list, which callers take as nothing stored.
QList<int> numbers(const QString &text, int count)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != count)
        return {};
    QList<int> out;
    for (const QString &p : parts) {
        bool ok = false;
        const int n = p.trimmed().toInt(&ok);
        if (!ok)
            return {};
        out << n;
    }
    return out;
}

// The screen nearest to a rectangle that lies on none.
const QScreen *nearestScreen(const QRect &r)
{
    const QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestDistance = -1;
    for (const QScreen *s : QGuiApplication::screens()) {
        const QRect g = s->availableGeometry();
        const QPoint c = r.center();
        // The distance on an axis is 0 while the centre lies within the screen's span. With a
        // screen from 0 to 1919 and a centre at x 2119, dx is 200; if dy is 0, d is 40000. Squares
        // are enough for comparing, and 64 bits hold them.
        const qint64 dx = c.x() < g.left() ? g.left() - c.x() : qMax(0, c.x() - g.right());
        const qint64 dy = c.y() < g.top() ? g.top() - c.y() : qMax(0, c.y() - g.bottom());
        const qint64 d = dx * dx + dy * dy;
        // A negative best means no screen was measured yet. On a tie the earlier screen stays.
        if (bestDistance < 0 || d < bestDistance) {
            best = s;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

QString flagText(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// An unreadable text gives nullopt, not false, so that the caller can leave the flag alone.
std::optional<bool> readFlag(const QString &text)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

namespace {

// Notes that its window was shown. A window never shown has no place of its
// own yet: the system gives it one (a dialog centred on its owner) when it
// first appears.
class ShowWatch : public QObject
{
public:
    // The window owns the watch as its child, while the flag is shared, so either the window or
    // the storage may go first without leaving the other a dangling flag.
    ShowWatch(QWidget *window, std::shared_ptr<bool> shown)
        : QObject(window)
        , m_shown(std::move(shown))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            *m_shown = true;
        // The watch just looks on: false lets the event go on to the window.
        return false;
    }

private:
    std::shared_ptr<bool> m_shown;
};

} // namespace

// The window must not be null, and it is held without being owned. Its visibility is taken here
// because the watch sees later Show events only.
FormStorage::FormStorage(QWidget *window, QString section, int version,
                         std::function<QString()> file)
    : m_window(window)
    , m_section(std::move(section))
    , m_version(version)
    , m_file(std::move(file))
    , m_shown(std::make_shared<bool>(window->isVisible()))
{
    new ShowWatch(window, m_shown);
}

void FormStorage::addFlag(const QString &key, std::function<bool()> get,
                          std::function<void(bool)> set)
{
    // The callbacks run later, at save and restore, so whatever they refer to must still be alive
    // then. The test on the optional asks whether there is a value, so "False" does call
    // set(false).
    m_properties.append({key, [get] { return flagText(get()); },
                         [set](const QString &text) {
                             if (const std::optional<bool> on = readFlag(text))
                                 set(*on);
                         }});
}

void FormStorage::addInteger(const QString &key, std::function<qint64()> get,
                             std::function<void(qint64)> set)
{
    // A text that is no whole number, such as "12.5", does not reach the setter.
    m_properties.append({key, [get] { return QString::number(get()); },
                         [set](const QString &text) {
                             bool ok = false;
                             const qint64 n = text.toLongLong(&ok);
                             if (ok)
                                 set(n);
                         }});
}

void FormStorage::addNumber(const QString &key, std::function<double()> get,
                            std::function<void(double)> set)
{
    // Fifteen significant digits write 0.1 as "0.1" and not with the tail of its binary form.
    // Writing and reading both use the C locale, so a file is read the same under any system
    // language.
    m_properties.append({key, [get] { return QString::number(get(), 'g', 15); },
                         [set](const QString &text) {
                             bool ok = false;
                             const double n = QLocale::c().toDouble(text, &ok);
                             if (ok)
                                 set(n);
                         }});
}

void FormStorage::addText(const QString &key, std::function<QString()> get,
                          std::function<void(const QString &)> set)
{
    // A text that is "abc" with its quotes is stored as ""abc"", and comes back with the inner
    // pair intact.
    m_properties.append({key,
                         [get] {
                             const QString text = get();
                             // The reading drops one pair of quotes.
                             return isQuoted(text) ? u'"' + text + u'"' : text;
                         },
                         set});
}

void FormStorage::addTextList(const QString &key, std::function<QStringList()> get,
                              std::function<void(const QStringList &)> set)
{
    // A list leaves write and read empty, and calling an empty std::function throws. Code that
    // walks the properties must therefore test isList first.
    Property p;
    p.key = key;
    p.isList = true;
    p.getList = std::move(get);
    p.setList = std::move(set);
    m_properties.append(std::move(p));
}

void FormStorage::addGridLayout(const QString &name, const QString &grid, QHeaderView *header,
                                std::function<QString(int)> fieldOf)
{
    // The header is not owned and must live as long as restore or save may be called. The field
    // function is asked with logical column numbers, which stay the same when the user drags
    // columns.
    m_grids.append({name, grid, header, std::move(fieldOf)});
}

QString FormStorage::placementText(QString *normPos) const
{
    // The normal geometry is the place a maximised window returns to, so the full-screen size does
    // not replace it. The plain geometry stands in when there is none.
    QRect r = m_window->normalGeometry();
    if (!r.isValid())
        r = m_window->geometry();
    *normPos = QStringLiteral("%1,%2,%3,%4")
                   .arg(r.left())
                   .arg(r.top())
                   .arg(r.left() + r.width())
                   .arg(r.top() + r.height());
    // Tested before the minimised state, so a window that is both is stored as "3". A window
    // stored as "2" comes back normal, since restorePlacement acts on "3" alone.
    if (m_window->isMaximized())
        return QStringLiteral("3");
    if (m_window->isMinimized())
        return QStringLiteral("2");
    return QStringLiteral("1");
}

void FormStorage::restorePlacement(const QString &normPos, const QString &showCmd)
{
    const QList<int> n = numbers(normPos, 4);
    if (!n.isEmpty()) {
        // The stored right and bottom edges are left plus width and top plus height, one more than
        // QRect's own right() and bottom(). So 100 and 900 give a width of 800.
        QRect r(QPoint(n[0], n[1]), QSize(n[2] - n[0], n[3] - n[1]));
        if (r.width() > 0 && r.height() > 0 && r.width() < MaxWindowSide
            && r.height() < MaxWindowSide) {
            // A window whose screen is gone comes back onto the nearest one.
            if (!QGuiApplication::screenAt(r.center())) {
                const QRect g = nearestScreen(r)->availableGeometry();
                // The size is cut first, as qBound needs its upper limit not to fall below the
                // lower one. On a screen from 0 to 1919 a window 800 wide may then start at 1120
                // at most, ending exactly at 1919.
                r.setSize(r.size().boundedTo(g.size()));
                r.moveLeft(qBound(g.left(), r.left(), g.right() - r.width() + 1));
                r.moveTop(qBound(g.top(), r.top(), g.bottom() - r.height() + 1));
            }
            // Equal minimum and maximum sizes mark a window of fixed size: it keeps its present
            // size and takes just the place from the file.
            const QSize size = (m_window->minimumSize() == m_window->maximumSize())
                                   ? m_window->size()
                                   : r.size().expandedTo(m_window->minimumSize());
            // The stored rectangle is the window's inside, without its frame,
            // as move() would take it: the window would creep by its frame
            // at every run.
            m_window->setGeometry(QRect(r.topLeft(), size));
        }
    }
    // Comes after the geometry, so that the restored rectangle is what the window returns to when
    // it is no longer maximised.
    if (showCmd.trimmed() == QLatin1String("3"))
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

bool FormStorage::restore()
{
    // One reading for every key: a window with grids restores a hundred.
    const ini::IniSnapshot file(m_file());
    // Set ahead of the version test, so that a first run or an outdated section, which restores
    // nothing, can still be saved afterwards.
    m_restored = true;
    m_savedSinceRestore = false;
    bool ok = false;
    const int stored = file.readString(m_section, QStringLiteral("FormVersion")).toInt(&ok);
    // A missing or unreadable version counts as 0, so a storage of version 0 goes on to restore
    // even then.
    if ((ok ? stored : 0) < m_version)
        return false;

    restorePlacement(file.readString(m_section, QStringLiteral("NormPos")),
                     file.readString(m_section, QStringLiteral("ShowCmd")));
    if (m_keepsActiveControl) {
        const QString name = file.readString(m_section, QStringLiteral("ActiveControl"));
        if (!name.isEmpty()) {
            // The control is found by its object name, and one that is gone, disabled or takes no
            // focus is passed over.
            if (QWidget *w = m_window->findChild<QWidget *>(name);
                w && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
                w->setFocus();
        }
    }

    for (const Grid &g : m_grids) {
        const QString section = m_section + u'\\' + g.name;
        QList<QPair<int, int>> places; // place, logical column
        for (int column = 0; column < g.header->count(); ++column) {
            const QList<int> n =
                numbers(file.readString(section, g.grid + u'.' + g.fieldOf(column)), 2);
            if (n.isEmpty())
                continue;
            // Width and place are checked apart: a width of 0 or above the limit is skipped while
            // the column still gets its place.
            if (n[1] > 0 && n[1] <= MaxColumnWidth)
                g.header->resizeSection(column, n[1]);
            if (n[0] >= 0 && n[0] < g.header->count())
                places.append({n[0], column});
        }
        // Columns are placed from the left, so a later move does not disturb those already set.
        // With A at 2, B at 0 and C at 1, the order A B C becomes B A C, then B C A, and A is
        // already right. Equal places go by logical column.
        std::sort(places.begin(), places.end());
        for (const auto &[place, column] : places)
            g.header->moveSection(g.header->visualIndex(column), place);
    }

    for (const Property &p : m_properties) {
        if (p.isList) {
            const QString section = m_section + u'.' + p.key;
            const int count = file.readString(section, QStringLiteral("Count")).toInt(&ok);
            // No usable count leaves the list as it is, without calling its setter.
            if (!ok || count <= 0)
                continue;
            QStringList items;
            // A count far beyond any list keeps the file from making one.
            for (int i = 0; i < qMin(count, 100000); ++i)
                items << file.readString(section, QStringLiteral("Item%1").arg(i));
            p.setList(items);
            continue;
        }
        // The present value serves as the default, so a flag or number whose key is missing is set
        // to what it already is.
        const QString current = p.write();
        p.read(file.readString(m_section, p.key, current).trimmed());
    }
    return true;
}

void FormStorage::save()
{
    // Before its first restore the window holds only its built-in state, and
    // the section on disk may hold what the clerk made in another run.
    if (!m_restored)
        return;
    QList<ini::IniFile::SectionUpdate> updates;
    // Unlike the grid and list sections below, this one is passed with false, because keys left
    // out of this save, such as the place of a window not yet shown, have to stay in the file.
    ini::IniFile::SectionUpdate main{m_section, {}, false};
    QString normPos;
    const QString showCmd = placementText(&normPos);
    const int dpi = m_window->logicalDpiY();
    main.keys = {{QStringLiteral("FormVersion"), QString::number(m_version)}};
    // A window that has no place yet would keep the screen's corner for
    // good; what the section holds stays instead.
    if (*m_shown || m_window->testAttribute(Qt::WA_Moved))
        main.keys += {{QStringLiteral("Flags"), QStringLiteral("0")},
                      {QStringLiteral("ShowCmd"), showCmd},
                      {QStringLiteral("PixelsPerInch"), QString::number(dpi)},
                      {QStringLiteral("MinMaxPos"), QStringLiteral("-1,-1,-1,-1")},
                      {QStringLiteral("NormPos"), normPos},
                      {QStringLiteral("Visible"), m_window->isVisible() ? QStringLiteral("1")
                                                                        : QStringLiteral("0")}};
    if (m_keepsActiveControl) {
        const QWidget *focus = m_window->focusWidget();
        // With no focus the name is empty, which restore skips.
        main.keys.append({QStringLiteral("ActiveControl"), focus ? focus->objectName() : QString()});
    }
    QList<ini::IniFile::SectionUpdate> after;
    for (const Grid &g : m_grids) {
        ini::IniFile::SectionUpdate grid{m_section + u'\\' + g.name, {}, true};
        for (int column = 0; column < g.header->count(); ++column)
            grid.keys.append({g.grid + u'.' + g.fieldOf(column),
                              QStringLiteral("%1,%2")
                                  .arg(g.header->visualIndex(column))
                                  .arg(g.header->sectionSize(column))});
        after.append(grid);
    }
    for (const Property &p : m_properties) {
        if (p.isList) {
            const QStringList items = p.getList();
            ini::IniFile::SectionUpdate list{m_section + u'.' + p.key, {}, true};
            // An empty list hands over its section without keys; restore then finds no count and
            // leaves the list alone.
            if (!items.isEmpty()) {
                list.keys.append({QStringLiteral("Count"), QString::number(items.size())});
                for (int i = 0; i < items.size(); ++i)
                    list.keys.append({QStringLiteral("Item%1").arg(i), items[i]});
            }
            after.append(list);
            continue;
        }
        main.keys.append({p.key, p.write()});
    }
    updates << main << after;
    ini::IniFile(m_file()).writeSections(updates);
    // Reached only when the write did not throw, so after a failure needsSave still answers true.
    m_savedSinceRestore = true;
}

} // namespace zrn::ui
