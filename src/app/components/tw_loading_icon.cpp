/*
 * Draws two kinds of small icon: a spinner built from arcs and arrow heads, and a still image
 * filled with one colour. The spinner's animation runs between show and hide; each step stores an
 * angle and schedules a paint, which hands it to paintSyncGlyph(). Still icons come from
 * TWIcon::tinted(), whose results are shared through the application-wide pixmap cache. Both
 * widgets let mouse events through to what lies behind them.
 */
#include "app/components/tw_loading_icon.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "i18n/messages.h"

#include <QEvent>

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QtMath>

void paintSyncGlyph(QPainter& p, const QRectF& box, const QColor& color, qreal angleDegrees) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // With the origin at the centre, the rotation turns the glyph in place.
    p.translate(box.center());
    p.rotate(angleDegrees);
    const qreal s = qMin(box.width(), box.height());
    // From a side of 12 up, the head's outer corner lies at 0.34 + 0.1 * 1.6 = 0.5 of the side, so
    // the glyph stays inside the box at every angle. Larger factors would clip it while it turns.
    const qreal r = s * 0.34;
    const qreal stroke = qMax<qreal>(1.2, s * 0.1);
    QPen pen(color, stroke, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF circle(-r, -r, 2 * r, 2 * r);
    // Two arcs with a gap, each ending in an arrow head: the arrows chase each other.
    for (int half = 0; half < 2; ++half) {
        // The arcs run from 200 to 320 and from 380 to 500 degrees, leaving two gaps of 60.
        const qreal start = 200 + half * 180; // degrees, Qt counts counter-clockwise
        const qreal span = 120;
        // drawArc() counts in sixteenths of a degree: 120 becomes 1920.
        p.drawArc(circle, int(start * 16), int(span * 16));
        const qreal end = qDegreesToRadians(start + span);
        // The sine is negated because y grows downwards on screen.
        const QPointF tip(r * qCos(end), -r * qSin(end));
        // Tangent pointing along the arc's direction (counter-clockwise in screen space).
        const QPointF dir(-qSin(end), -qCos(end));
        const QPointF normal(dir.y(), -dir.x());
        const qreal head = stroke * 1.6;
        QPainterPath arrow;
        arrow.moveTo(tip + dir * head);
        arrow.lineTo(tip + normal * head);
        arrow.lineTo(tip - normal * head);
        arrow.closeSubpath();
        // Filled without an outline, which would enlarge the head; the arc's pen and empty brush
        // return for the second round.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(arrow);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    }
    p.restore();
}

TWLoadingIcon::TWLoadingIcon(qreal size, QColor color, QWidget* parent)
    : QWidget(parent), _size(size), _color(color) {
    // Rounded up so that a fractional size is not cut off: 35.5 gets a 36-pixel widget.
    const int px = qCeil(size);
    setFixedSize(px, px);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Alone on a screen it says that something loads; inside a button the button says it.
    tw::a11y::install();
    tw::a11y::setRole(this, QAccessible::Animation);
    tw::a11y::setBusy(this, true);
    setAccessibleName(msg::common::loading());
    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    _animation.setDuration(2000);
    // Loops until stopped; the jump from -360 back to 0 is invisible, as both are the same
    // position.
    _animation.setLoopCount(-1);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _angle = -360.0 * v.toReal(); // counter-clockwise
        update();
    });
}

void TWLoadingIcon::setColor(const QColor& color) {
    _color = color;
    update();
}

void TWLoadingIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSyncGlyph(p, QRectF(0, 0, _size, _size), _color, _angle);
}

void TWLoadingIcon::showEvent(QShowEvent*) {
    _animation.start();
}
void TWLoadingIcon::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        setAccessibleName(msg::common::loading());
    QWidget::changeEvent(e);
}

// A hidden spinner costs no timer ticks; the next show starts the turn again from 0.
void TWLoadingIcon::hideEvent(QHideEvent*) {
    _animation.stop();
}

TWIcon::TWIcon(const QString& resource, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), _resource(resource), _size(size), _color(color) {
    setFixedSize(qCeil(size), qCeil(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    tw::a11y::setDecorative(this); // icons only decorate; the text beside them says it
}

void TWIcon::setColor(const QColor& color) {
    _color = color;
    update();
}

// The key holds every input, so a new parameter that affects the picture must join it. The cache
// may drop entries, in which case the icon is simply drawn again.
QPixmap TWIcon::tinted(const QString& resource, QSizeF size, const QColor& color, qreal dpr) {
    // Icons are drawn on every paint of their rows: decode and tint each variant once.
    const QString key = QStringLiteral("tw-icon:%1:%2x%3:%4:%5")
                            .arg(resource)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.isValid() ? color.name(QColor::HexArgb) : QStringLiteral("-"))
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // A size of 24 at ratio 2 gives 48 by 48 pixels.
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels, and the tint below depends on their alpha.
    image.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the image is converted.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (resource.endsWith(QLatin1String(".svg"))) {
            QSvgRenderer svg(resource);
            svg.render(&p, QRectF(QPointF(0, 0), size * dpr));
        } else {
            p.drawImage(QRectF(QPointF(0, 0), size * dpr), tw::readImage(resource));
        }
        if (color.isValid()) {
            // Keeps the alpha as the shape and replaces the colour; an invalid colour leaves the
            // picture's own colours.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color);
        }
    }
    QPixmap pm = QPixmap::fromImage(image);
    // Set before caching, so a hit also draws 48 pixels as 24 logical ones.
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

void TWIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Rendered at twice the screen's ratio and scaled down while drawing.
    p.drawPixmap(QPointF(0, 0), tinted(_resource, QSizeF(_size, _size), _color, devicePixelRatioF() * 2));
}
