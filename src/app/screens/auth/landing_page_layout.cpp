#include "app/screens/auth/landing_page_layout.h"

#include "app/components/accessibility.h"
#include "app/components/layouts.h"
#include "app/components/theme.h"
#include "app/components/tw_containers.h"
#include "app/providers/auth_provider.h"
#include "app/screens/main_page/dialogs.h"
#include "config/config.h"
#include "i18n/messages.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The logo at its display size, crisp on high-density screens.
class LogoImage : public QWidget {
public:
    explicit LogoImage(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(350, 100);
        tw::a11y::setRole(this, QAccessible::Graphic);
        setAccessibleName(QString::fromUtf8(Config::APP_DISPLAY_NAME));
        // Decoding takes about half a millisecond: the first screen with the logo is built a few
        // milliseconds before its first paint, and a worker reads the logo meanwhile.
        tw::prefetchImage(logoResource(qGuiApp->devicePixelRatio()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Decoded once for every screen that shows it, scaled once per size rather than at each
        // paint. At one device pixel per point the small rendering is drawn as it is.
        const qreal ratio = devicePixelRatioF();
        const QImage& source = logoFor(ratio);
        if (source.isNull())
            return;
        const QSizeF fitted = QSizeF(source.size()).scaled(size(), Qt::KeepAspectRatio);
        const QSize pixels = (fitted * ratio).toSize();
        if (_scaled.size() != pixels) {
            _scaled = pixels == source.size()
                          ? source
                          : source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            _scaled.setDevicePixelRatio(ratio);
        }
        QPainter p(this);
        p.drawImage(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), _scaled);
    }

private:
    // In the format the window's pixels are blended in, so that drawing it is a plain blend
    // rather than a conversion row by row.
    static QImage premultiplied(const QString& resource) {
        return tw::readImage(resource).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // At one device pixel per point the small rendering.
    static QString logoResource(qreal ratio) {
        return ratio <= 1 ? QStringLiteral(":/assets/tarnwick_logo@1x.png")
                          : QStringLiteral(":/assets/tarnwick_logo.png");
    }
    // Each decoded at its first use only.
    static const QImage& logoFor(qreal ratio) {
        if (ratio <= 1) {
            static const QImage small = premultiplied(logoResource(ratio));
            return small;
        }
        static const QImage large = premultiplied(logoResource(ratio));
        return large;
    }
    QImage _scaled;
};
} // namespace

LandingPageLayout::LandingPageLayout(QWidget* body, QWidget* parent) : TWView(parent) {
    auto* content = new QWidget;
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(new LogoImage, 0, Qt::AlignHCenter);
    // The same English words in every language.
    _column->addWidget(twText(QStringLiteral("Become Invisible"), 22, QFont::Bold, Qt::AlignHCenter));
    _column->addSpacing(30);
    _column->addSpacing(80);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* background = new CoverImage(QStringLiteral(":/assets/tarnwick_background.jpg"));
    background->setSmallVariant(QStringLiteral(":/assets/tarnwick_background@1x.jpg"));
    // The navy swell at the picture's bottom, where it is thinnest (assets/src/background.svg).
    background->setBottomBand(39);
    _layout = new LayoutCentered(content, background);
    _layout->setOnLanguage([this] { showChangeLanguageDialog(this); });
    layout->addWidget(_layout);
    setBody(body);
    follow(AuthProvider::instance());
    rebuild();
}

void LandingPageLayout::setBody(QWidget* body) {
    if (body == _body)
        return;
    if (_body) {
        _column->removeWidget(_body);
        _body->hide();
        _body->deleteLater();
    }
    _body = body;
    if (body) {
        _column->insertWidget(3, body, 0, Qt::AlignHCenter);
        body->show();
    }
    _layout->content()->adjustSize();
    _layout->retranslate();
}

void LandingPageLayout::rebuild() {
    const auto& version = AuthProvider::instance().currentVersion();
    _layout->setFooterText(msg::common::version_version(version ? version->version : QStringLiteral("...")));
    _layout->retranslate();
}
