#include "app/components/layouts.h"
#include "app/components/tw_containers.h"

#include "app/components/accessibility.h"
#include "app/components/theme.h"
#include "app/components/tw_focus.h"
#include "i18n/messages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

LayoutCentered::LayoutCentered(QWidget* content, QWidget* background, QWidget* parent)
    : QWidget(parent), _background(background), _content(content) {
    _background->setParent(this);
    _content->setParent(this);
    _footerRow = new QWidget(this);
    auto* row = new QHBoxLayout(_footerRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _footer = new TWLabel(_footerRow);
    // A real button: focusable, pressed by Space or Enter, and a press counts only when released on it.
    _language = new TWLabelButton(nullptr, _footerRow);
    for (QLabel* l : {static_cast<QLabel*>(_footer), _language->label()}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, tw::kFooterGrey);
        l->setPalette(pal);
    }
    _footer->setFont(tw::font(15));
    _language->label()->setFont(tw::font(15, QFont::Bold));
    connect(_language, &QAbstractButton::clicked, this, [this] {
        if (_onLanguage)
            _onLanguage();
    });
    row->addWidget(_footer);
    row->addWidget(_language);
    retranslate();
}

void LayoutCentered::setFooterText(const QString& text) {
    _footer->setText(text + QStringLiteral("   |   "));
    place();
}

void LayoutCentered::retranslate() {
    _language->setLabelText(msg::common::change_language());
    place();
}

void LayoutCentered::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void LayoutCentered::resizeEvent(QResizeEvent*) {
    place();
}

void LayoutCentered::place() {
    _background->setGeometry(rect());
    _background->lower();
    const QSize c = _content->sizeHint().boundedTo(size());
    _content->setGeometry((width() - c.width()) / 2, (height() - c.height()) / 2, c.width(), c.height());
    _footerRow->adjustSize();
    const QSize f = _footerRow->sizeHint();
    _footerRow->setGeometry((width() - f.width()) / 2, height() - 10 - f.height(), f.width(), f.height());
    // The footer is light text: the background's dark band must reach above it.
    if (auto* cover = qobject_cast<CoverImage*>(_background))
        cover->setBandMinimum(10 + f.height() + 8);
}

LayoutMain::LayoutMain(QWidget* topbar, QWidget* sidebar, QWidget* page, QWidget* parent)
    : QWidget(parent), _page(page) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topbar->setFixedHeight(80);
    column->addWidget(topbar);
    _row = new QHBoxLayout;
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    sidebar->setFixedWidth(77);
    _row->addWidget(sidebar);
    _row->addWidget(page, 1);
    column->addLayout(_row, 1);
}

void LayoutMain::setPage(QWidget* page) {
    if (page == _page)
        return;
    if (_page) {
        _row->removeWidget(_page);
        _page->hide();
        _page->deleteLater();
    }
    _page = page;
    _row->addWidget(page, 1);
}

Layout2Columns::Layout2Columns(QWidget* left, QWidget* right, int leftWidth, QWidget* parent)
    : QWidget(parent), _leftWidth(leftWidth) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* leftBox = new QWidget;
    leftBox->setFixedWidth(leftWidth);
    auto* leftLayout = new QVBoxLayout(leftBox);
    leftLayout->setContentsMargins(0, 0, 2, 0);
    leftLayout->addWidget(left);
    row->addWidget(leftBox);
    row->addWidget(right, 1);
}

void Layout2Columns::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(_leftWidth - 2, 0, 2, height()), tw::kDividerGrey);
}

namespace {
QList<CoverImage*>& liveCovers() {
    static QList<CoverImage*> covers;
    return covers;
}
} // namespace

CoverImage::CoverImage(const QString& resource, QWidget* parent)
    : QWidget(parent), _resource(resource), _sourceSize(tw::imageSize(resource)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    tw::a11y::setDecorative(this);
    // A screen that replaces another (loading, then sign-in) takes over the image the old one
    // decoded instead of decoding it again; none is kept once no screen shows it.
    for (const CoverImage* other : liveCovers()) {
        if (other->_resource == _resource && !other->_scaled.isNull()) {
            _scaled = other->_scaled;
            _scaledFrom = other->_scaledFrom;
            _clip = other->_clip;
            break;
        }
    }
    liveCovers().append(this);
}

CoverImage::~CoverImage() {
    liveCovers().removeOne(this);
}

void CoverImage::setSmallVariant(const QString& resource) {
    _small = resource;
    _smallSize = tw::imageSize(resource);
}

void CoverImage::setBottomBand(qreal sourceHeight) {
    _bandSource = sourceHeight;
    update();
}

void CoverImage::setBandMinimum(int pixels) {
    if (pixels == _bandMinimum)
        return;
    _bandMinimum = pixels;
    update();
}

qreal CoverImage::scale(QSize size) const {
    return qMax(qreal(size.width()) / _sourceSize.width(), qreal(size.height()) / _sourceSize.height());
}

qreal CoverImage::bandHeightShown() const {
    if (_sourceSize.isEmpty() || _bandSource <= 0)
        return 0;
    return qMax(_bandSource * scale(size()), qreal(_bandMinimum));
}

std::optional<CoverImage::Placement> CoverImage::placement(QSize size, qreal ratio) const {
    if (_sourceSize.isEmpty() || size.isEmpty())
        return std::nullopt;
    // Cover: scale to fill both directions, anchored at the bottom centre.
    const qreal scale = this->scale(size);
    const QSizeF drawn(_sourceSize.width() * scale, _sourceSize.height() * scale);
    // Whole device pixels, placed on whole pixels: drawn as decoded, a plain copy with no filtering.
    Placement place;
    place.pixels = QSize(qCeil(drawn.width() * ratio), qCeil(drawn.height() * ratio)).boundedTo(_sourceSize);
    if (place.pixels.isEmpty())
        return std::nullopt;
    const QSizeF placed = place.pixels == _sourceSize ? drawn : QSizeF(place.pixels) / ratio;
    // Where the band would be thinner than asked, lift the picture and stretch its last row.
    place.lift = _bandSource > 0 ? qCeil(qMax<qreal>(0, _bandMinimum - _bandSource * scale)) : 0;
    place.target = QRectF(qRound((size.width() - placed.width()) / 2),
                          size.height() - place.lift - placed.height(), placed.width(), placed.height());
    // Only the part inside the widget is decoded: the sides of the picture are off screen in a
    // narrow window.
    place.perPoint = place.pixels.width() / place.target.width();
    const QRectF shown = place.target.intersected(QRectF(QPointF(0, 0), QSizeF(size)));
    place.needed = QRectF((shown.left() - place.target.left()) * place.perPoint,
                          (shown.top() - place.target.top()) * place.perPoint, shown.width() * place.perPoint,
                          shown.height() * place.perPoint)
                       .toAlignedRect() &
                   QRect(QPoint(0, 0), place.pixels);
    return place;
}

CoverImage::Decode CoverImage::decodeFor(const Placement& place) const {
    const QSize pixels = place.pixels;
    const QRect whole(QPoint(0, 0), pixels);
    // Exactly the part shown at first; once the window has been resized, with a margin, so
    // that a window widened a little more does not decode again.
    constexpr int kMargin = 64;
    const int margin = _scaled.isNull() ? 0 : kMargin;
    const QRect clip = place.needed.adjusted(-margin, -margin, margin, margin) & whole;
    // The small picture also serves a little above its size: decoding the large one at a
    // scale other than a half or a whole takes the decoder's slow path (about four times the
    // time at 1280 x 800), and stretching the small one by a fifth at most shows no seam.
    constexpr qreal kSmallStretch = 1.2;
    const bool small = !_smallSize.isEmpty() && pixels.width() <= _smallSize.width() * kSmallStretch &&
                       pixels.height() <= _smallSize.height() * kSmallStretch;
    Decode d;
    d.resource = small ? _small : _resource;
    d.decoded = clip;
    if (small && (pixels.width() > _smallSize.width() || pixels.height() > _smallSize.height())) {
        // Stretched: only the part of the small picture that shows is decoded, then scaled.
        // Asked for the whole picture scaled and clipped, the reader would hold the decoded
        // picture, its scaled copy and the clipped part at once, the peak of the start.
        const qreal kx = qreal(_smallSize.width()) / pixels.width();
        const qreal ky = qreal(_smallSize.height()) / pixels.height();
        const QRect source =
            QRectF(clip.x() * kx, clip.y() * ky, clip.width() * kx, clip.height() * ky).toAlignedRect() &
            QRect(QPoint(0, 0), _smallSize);
        d.decoded = QRectF(source.x() / kx, source.y() / ky, source.width() / kx, source.height() / ky)
                        .toAlignedRect() &
                    whole;
        d.clipRect = source;
        d.scaledSize = d.decoded.size();
    } else if (pixels != (small ? _smallSize : _sourceSize)) {
        d.scaledSize = pixels;
        d.scaledClipRect = clip;
    } else {
        d.clipRect = clip;
    }
    return d;
}

QImage CoverImage::decode(const Decode& d) {
    QImageReader reader(d.resource);
    if (!d.clipRect.isNull())
        reader.setClipRect(d.clipRect);
    if (d.scaledSize.isValid())
        reader.setScaledSize(d.scaledSize);
    if (!d.scaledClipRect.isNull())
        reader.setScaledClipRect(d.scaledClipRect);
    return reader.read();
}

void CoverImage::prepare(QSize size, qreal devicePixelRatio) {
    if (!_scaled.isNull() || _prepared.valid())
        return;
    const auto place = placement(size, devicePixelRatio);
    if (!place)
        return;
    // A reader of its own on the worker: nothing of this widget is touched there.
    _preparedFor = decodeFor(*place);
    _prepared = std::async(std::launch::async, [d = _preparedFor] { return decode(d); });
}

void CoverImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const auto place = placement(size(), devicePixelRatioF());
    if (!place)
        return;
    const QRectF target = place->target;
    const qreal perPoint = place->perPoint;
    const qreal lift = place->lift;
    const QRect whole(QPoint(0, 0), place->pixels);
    if (_scaledFrom != place->pixels || !_clip.contains(place->needed)) {
        const Decode wanted = decodeFor(*place);
        // The old picture is not needed while the new one is decoded.
        _scaled = QImage();
        if (_prepared.valid()) {
            QImage ready = _prepared.get();
            if (_preparedFor == wanted)
                _scaled = std::move(ready);
        }
        if (_scaled.isNull())
            _scaled = decode(wanted);
        _scaledFrom = place->pixels;
        _clip = wanted.decoded;
    }
    if (_scaled.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF part(target.left() + _clip.x() / perPoint, target.top() + _clip.y() / perPoint,
                      _clip.width() / perPoint, _clip.height() / perPoint);
    // The strip goes first and reaches under the picture, so that the seam blends into the band
    // rather than into the white behind it.
    if (lift > 0 && _clip.bottom() == whole.bottom())
        p.drawImage(QRectF(part.left(), target.bottom() - 2, part.width(), lift + 3), _scaled,
                    QRectF(0, _scaled.height() - 1, _scaled.width(), 1));
    p.drawImage(part, _scaled);
}
