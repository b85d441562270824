#include "app/components/theme.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPalette>

namespace tw {

QFont font(qreal pixelSize, QFont::Weight weight) {
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void installTheme() {
    const QDir fonts(QStringLiteral(":/assets/fonts"));
    for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}))
        QFontDatabase::addApplicationFont(fonts.filePath(file));

    QApplication::setFont(font(14));
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::WindowText, kNavy);
    p.setColor(QPalette::Text, kNavy);
    p.setColor(QPalette::ButtonText, kNavy);
    p.setColor(QPalette::Highlight, kGradientEnd);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, kDisabledLabel);
    p.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledLabel);
    QApplication::setPalette(p);
}

} // namespace tw
