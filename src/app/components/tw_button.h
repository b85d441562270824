#pragma once

#include "app/components/tw_focus.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPen>

#include <functional>
#include <optional>

class TWLoadingIcon;

enum class TWButtonType { primary, secondary, select, link };

// Overrides laid over a button type's own text style.
struct TWTextStyle {
    std::optional<qreal> size;
    std::optional<QFont::Weight> weight;
    std::optional<QColor> color;
};

// The application's button in its four looks. Painted by hand: Qt's styles cannot give
// the gradient pills, the busy icon beside the label or the underlined links.
class TWButton : public TWPressable {
    Q_OBJECT
public:
    TWButton(const QString& label, TWButtonType type, std::function<void()> onPressed = {},
             QWidget* parent = nullptr);

    TWButtonType type() const { return _type; }
    void setLabel(const QString& label);
    void setOnPressed(std::function<void()> onPressed) { _onPressed = std::move(onPressed); }
    // Unset width fills the space offered.
    void setButtonWidth(std::optional<int> width);
    void setButtonHeight(int height);
    void setDisabledState(bool disabled);
    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    bool isInactive() const { return _disabled || _loading; }
    void setIconResource(const QString& resource);
    void setTextAlignment(Qt::Alignment alignment);
    void setBackgroundColor(const QColor& color);
    void setBorder(const QPen& border);
    void setTextStyle(const TWTextStyle& style);

    // The resolved text font and the size of the busy icon (1.2 × the font size, or 25).
    QFont textFont() const;
    qreal textSize() const;
    qreal iconSize() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void paintPill(QPainter& p);
    void paintSelect(QPainter& p);
    void paintLink(QPainter& p);
    void syncState();
    void placeSpinner();
    QRect contentRect() const;

    TWButtonType _type;
    std::function<void()> _onPressed;
    std::optional<int> _width;
    int _height = 44;
    bool _disabled = false;
    bool _loading = false;
    bool _hovered = false;
    QString _icon;
    Qt::Alignment _alignment = Qt::AlignCenter;
    QColor _background; // secondary only; invalid: none
    QPen _border;       // secondary only
    TWTextStyle _style;
    TWLoadingIcon* _spinner = nullptr;
};
