#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

// The look of the application: one navy for text, borders and titles, Manrope for text.
namespace tw {

inline const QColor kNavy{0x14, 0x22, 0x55};
inline const QColor kInactiveGrey{0x82, 0x8A, 0xA5};
inline const QColor kLinkBlue{0x29, 0x7D, 0xC8};
inline const QColor kGradientStart{0x13, 0xBE, 0xE5};
inline const QColor kGradientEnd{0x28, 0x7C, 0xC7};
inline const QColor kErrorRed{0xD3, 0x2F, 0x2F};
inline const QColor kDisabledLabel{0x9E, 0x9E, 0x9E};
inline const QColor kSidebarGrey{0xF3, 0xF4, 0xF6};
inline const QColor kFooterGrey{0xCE, 0xCD, 0xCD};
inline const QColor kDividerGrey{0xE3, 0xE4, 0xEB};

inline constexpr const char* kFontFamily = "Manrope";

// A Manrope font of the given pixel size and weight.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Loads the bundled font files and sets the application's font and palette.
void installTheme();

// A bundled image. A PNG is read by the toolkit's own reader at once: asked by its file name
// alone, the toolkit first loads every image plugin to ask each whether it reads PNG.
QImage readImage(const QString& resource);

// The pixel size of a bundled image, from its header alone (a PNG by the toolkit's own reader,
// as readImage() reads it; a JPEG from its frame header, without the toolkit's JPEG plug-in).
QSize imageSize(const QString& resource);

// Starts reading a bundled image on a worker, once per resource and process, for the first
// readImage() of it to take: a screen asks while it is built, and its first paint finds the
// picture decoded. A paint that comes before the worker has begun reads the image itself.
void prefetchImage(const QString& resource);

// The bundled application icon at one of the sizes it is drawn in (assets/hicolor/NxN).
QImage appIconImage(int size);

} // namespace tw
