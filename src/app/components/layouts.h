#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>

class TWLabelButton;

#include <functional>
#include <future>
#include <optional>

// A background filling the window, the content centred, and a footer line at the bottom:
// footer text, "   |   ", and "Change language", which alone reacts to a tap.
class LayoutCentered : public QWidget {
    Q_OBJECT
public:
    LayoutCentered(QWidget* content, QWidget* background, QWidget* parent = nullptr);
    void setFooterText(const QString& text);
    void setOnLanguage(std::function<void()> action) { _onLanguage = std::move(action); }
    QWidget* content() const { return _content; }
    QWidget* background() const { return _background; }
    QWidget* footerRow() const { return _footerRow; }
    QLabel* footer() const { return _footer; }
    TWLabelButton* languageLink() const { return _language; }
    void retranslate();

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void place();
    QWidget* _background;
    QWidget* _content;
    QWidget* _footerRow;
    QLabel* _footer;
    TWLabelButton* _language;
    std::function<void()> _onLanguage;
};

// The signed-in page: the top bar across the top (80 high), then the sidebar (77 wide)
// and the page area side by side.
class LayoutMain : public QWidget {
    Q_OBJECT
public:
    LayoutMain(QWidget* topbar, QWidget* sidebar, QWidget* page, QWidget* parent = nullptr);
    void setPage(QWidget* page);
    QWidget* page() const { return _page; }

private:
    class QHBoxLayout* _row;
    QWidget* _page;
};

// Two columns: the left one of a given width with a 2-pixel light grey line on its right.
class Layout2Columns : public QWidget {
    Q_OBJECT
public:
    Layout2Columns(QWidget* left, QWidget* right, int leftWidth = 380, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int _leftWidth;
};

// An image that covers its widget, aligned to the bottom centre.
class CoverImage : public QWidget {
    Q_OBJECT
public:
    explicit CoverImage(const QString& resource, QWidget* parent = nullptr);
    ~CoverImage() override;
    // The same picture at a smaller size, decoded instead whenever it is large enough for the
    // screen, or nearly (cheaper than scaling the large one).
    void setSmallVariant(const QString& resource);
    // The image ends in a dark band `sourceHeight` image pixels tall (at its thinnest) that text
    // is laid on.
    void setBottomBand(qreal sourceHeight);
    // Keeps that band at least this tall on screen, at any window size: the picture moves up
    // and its bottom row continues below it.
    void setBandMinimum(int pixels);
    // How tall the band is on screen now; 0 without a band.
    qreal bandHeightShown() const;

    // Starts decoding, on a worker thread, the part of the picture that shows at `size`: the
    // first paint of a screen built before its window shows takes it instead of decoding then.
    // The paint decodes anew if the widget turns out to have another size.
    void prepare(QSize size, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Where the picture goes at a widget size, and which of its pixels show.
    struct Placement {
        QSize pixels;   // the whole picture as drawn, in device pixels
        QRectF target;  // where the whole picture is drawn
        QRect needed;   // the part of `pixels` inside the widget
        qreal lift = 0; // how far the picture is lifted above the widget's bottom
        qreal perPoint = 1;
    };
    // What the decoder is asked for, and the part of the picture (at `pixels`) it gives.
    struct Decode {
        QString resource;
        QRect clipRect;
        QSize scaledSize;
        QRect scaledClipRect;
        QRect decoded;
        bool operator==(const Decode&) const = default;
    };
    std::optional<Placement> placement(QSize size, qreal ratio) const;
    Decode decodeFor(const Placement& placement) const;
    static QImage decode(const Decode& decode);
    // The image decoded at the size it covers, not at its full size (it is large).
    qreal scale(QSize size) const;
    QString _resource;
    QSize _sourceSize;
    QString _small;
    QSize _smallSize;
    qreal _bandSource = 0;
    int _bandMinimum = 0;
    // The part `_clip` of the picture decoded at the size `_scaledFrom`.
    QImage _scaled;
    QSize _scaledFrom;
    QRect _clip;
    // Decoding ahead of the first paint, and what it was asked for.
    std::future<QImage> _prepared;
    Decode _preparedFor;
};
