#include "platform/ui/framecache.h"

#include <QApplication>
#include <QGroupBox>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOption>

#include <algorithm>
#include <utility>
#include <iterator>

namespace zrn::ui {

// What a group box's parts are measured from, and the parts measured. The
// font is known by its metrics, which are the same object for the same font.
struct FrameCacheStyle::GroupParts
{
    QRect rect;
    QString text;
    QFontMetrics metrics { QFont() };
    int state = 0, direction = 0, features = 0, lineWidth = 0, midLineWidth = 0, alignment = 0,
        subControls = 0;
    QHash<int, QRect> parts;

    bool measures(const QStyleOptionGroupBox &o) const
    {
        return o.rect == rect && o.fontMetrics == metrics && int(o.state) == state
            && int(o.direction) == direction && int(o.features) == features
            && o.lineWidth == lineWidth && o.midLineWidth == midLineWidth
            && int(o.textAlignment) == alignment && int(o.subControls) == subControls
            && o.text == text;
    }
    void take(const QStyleOptionGroupBox &o)
    {
        rect = o.rect;
        text = o.text;
        metrics = o.fontMetrics;
        state = int(o.state);
        direction = int(o.direction);
        features = int(o.features);
        lineWidth = o.lineWidth;
        midLineWidth = o.midLineWidth;
        alignment = int(o.textAlignment);
        subControls = int(o.subControls);
        parts.clear();
    }
};

FrameCacheStyle::FrameCacheStyle()
    : QProxyStyle(QApplication::style()->name())
{
}

FrameCacheStyle::~FrameCacheStyle()
{
    for (GroupParts *looks : std::as_const(m_groups))
        delete[] looks;
}

namespace {

// The colours of the group the option draws with: what the style may read
// from the palette, two characters a colour (the key is made at every paint
// of a box, so it is not formatted as text). False when a brush is more
// than a colour (a gradient, a texture): such a panel is drawn as the style
// draws it.
bool addColours(QString &key, const QPalette &palette)
{
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const QBrush &brush = palette.brush(QPalette::ColorRole(role));
        if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush)
            return false;
        const QRgb rgba = brush.style() == Qt::NoBrush ? 0u : brush.color().rgba();
        key += QChar(char16_t(rgba >> 16));
        key += QChar(char16_t(rgba & 0xffff));
    }
    return true;
}

// The picture copied in bands of a few lines, which gives the same pixels as
// one copy. Qt's raster engine hands any blend of more than about a hundred
// lines to its thread pool and waits for it: a group's frame (its inside is
// tinted, so all of it is blended) was drawn so at each search keystroke, and
// on a busy machine waking the pool's threads took longer than the copy.
void drawInBands(QPainter *painter, QPoint at, const QPixmap &drawn)
{
    const qreal ratio = drawn.devicePixelRatio();
    const int band = qMax(1, qRound(32 * ratio));
    const int height = drawn.height();
    if (height <= band || ratio != qRound(ratio)) {
        painter->drawPixmap(at, drawn);
        return;
    }
    for (int y = 0; y < height; y += band) {
        const QRect part(0, y, drawn.width(), std::min(band, height - y));
        painter->drawPixmap(at + QPoint(0, qRound(y / ratio)), drawn, part);
    }
}

} // namespace

void FrameCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
    QPainter *painter, const QWidget *widget) const
{
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    const QPaintDevice *device = painter->device();
    // Only a plain copy is the same as the drawing: under a turn, a scale or
    // a see-through painter the frame is drawn as the style draws it.
    const bool cacheable = (element == PE_FrameGroupBox || element == PE_PanelLineEdit) && frame
        && device && !option->rect.isEmpty()
        && painter->transform().type() <= QTransform::TxTranslate && painter->opacity() == 1.0
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver;
    if (!cacheable) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal ratio = device->devicePixelRatio();
    QString key;
    if (element == PE_FrameGroupBox) {
        // What the frame may depend on: the box's title and check box move
        // its top line down by the font's height.
        const auto *box = qobject_cast<const QGroupBox *>(widget);
        key = QStringLiteral("zrn-groupframe-%1x%2-%3-%4-%5-%6-%7-%8-%9")
                  .arg(option->rect.width())
                  .arg(option->rect.height())
                  .arg(option->palette.cacheKey())
                  .arg(uint(option->state))
                  .arg(int(option->direction))
                  .arg(frame->lineWidth)
                  .arg(ratio)
                  .arg(option->fontMetrics.height())
                  .arg(box ? int(box->title().isEmpty()) * 2 + int(box->isCheckable()) : -1);
    } else {
        // A box's panel: its base and its frame, which show the focus and
        // the state. Keyed by the colours, not by the palette's identity: a
        // box coloured as failing and back again finds its panel.
        const int numbers[] = { option->rect.width(), option->rect.height(), int(option->state),
            int(option->direction), frame->lineWidth, qRound(ratio * 100) };
        key.reserve(16 + 2 * int(std::size(numbers)) + 2 * QPalette::NColorRoles);
        key += QLatin1String("zrn-linepanel-");
        for (const int n : numbers) {
            key += QChar(char16_t(uint(n) >> 16));
            key += QChar(char16_t(uint(n) & 0xffff));
        }
        if (!addColours(key, option->palette)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
    }
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        drawn = QPixmap(option->rect.size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QStyleOptionFrame at = *frame;
        at.rect.moveTopLeft(QPoint(0, 0));
        QPainter p(&drawn);
        p.setRenderHints(painter->renderHints());
        QProxyStyle::drawPrimitive(element, &at, &p, widget);
        p.end();
        QPixmapCache::insert(key, drawn);
    }
    drawInBands(painter, option->rect.topLeft(), drawn);
}

QRect FrameCacheStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
    SubControl part, const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    if (control != CC_GroupBox || !box || !widget)
        return QProxyStyle::subControlRect(control, option, part, widget);
    GroupParts *&looks = m_groups[widget];
    if (!looks) {
        // Two looks a box: with its title and without (drawn untitled).
        looks = new GroupParts[2];
        // A box gone takes its parts with it; another box made at the same
        // address measures anew, its option being another.
        connect(
            widget, &QObject::destroyed, this, [this, widget] { delete[] m_groups.take(widget); });
    }
    GroupParts *known = looks[0].measures(*box) ? &looks[0]
        : looks[1].measures(*box)               ? &looks[1]
                                                : nullptr;
    if (!known) {
        // The look measured longest ago gives way.
        std::swap(looks[0], looks[1]);
        known = &looks[0];
        known->take(*box);
    }
    const auto found = known->parts.constFind(int(part));
    if (found != known->parts.cend())
        return *found;
    const QRect measured = QProxyStyle::subControlRect(control, option, part, widget);
    known->parts.insert(int(part), measured);
    return measured;
}

namespace {

// Whether the painter's paint leaves `rect` alone: it draws into a region
// (the part of the window being repainted) that misses the rectangle, with
// room around it for a glyph standing out of its box. Unknown (a scaled
// device, no region given) is not left alone.
bool paintMisses(const QPainter *painter, const QRect &rect, int room)
{
    QPaintEngine *engine = painter->paintEngine();
    const QPaintDevice *device = painter->device();
    if (!engine || !device || device->devicePixelRatio() != 1.0
        || painter->deviceTransform().type() > QTransform::TxTranslate)
        return false;
    QRegion painted = engine->systemClip();
    if (painted.isEmpty())
        return false;
    if (painter->hasClipping())
        painted &= painter->deviceTransform().map(painter->clipRegion());
    return !painted.intersects(
        painter->deviceTransform().mapRect(rect.adjusted(-room, -room, room, room)));
}

} // namespace

void FrameCacheStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
    QPainter *painter, const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    if (control == CC_GroupBox && box && (box->subControls & SC_GroupBoxLabel)
        && !box->text.isEmpty()) {
        const QRect title = subControlRect(control, option, SC_GroupBoxLabel, widget);
        // Its text stays inside the measured rectangle, a pixel of
        // smoothing at most beside it.
        if (paintMisses(painter, title, 4)) {
            QStyleOptionGroupBox untitled = *box;
            untitled.subControls &= ~SC_GroupBoxLabel;
            QProxyStyle::drawComplexControl(control, &untitled, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

FrameCacheStyle *frameCacheStyle()
{
    static FrameCacheStyle *style = [] {
        auto *s = new FrameCacheStyle;
        // It goes with the application, as the application's own style does.
        s->setParent(qApp);
        return s;
    }();
    return style;
}

} // namespace zrn::ui
