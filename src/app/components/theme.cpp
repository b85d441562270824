#include "app/components/theme.h"

#include "config/config.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QPalette>
#include <QResource>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

namespace tw {

QFont font(qreal pixelSize, QFont::Weight weight) {
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void installTheme() {
    // The bundled faces are read where they lie in the program's resources: FreeType then
    // touches only the tables it needs, instead of a heap copy of every face. (No name filter
    // on the listing: it would compile a regular expression on every start.)
    const QDir fonts(QStringLiteral(":/assets/fonts"));
    for (const QString& file : fonts.entryList(QDir::Files)) {
        if (!file.endsWith(QLatin1String(".ttf")))
            continue;
        const QResource face(fonts.filePath(file));
        if (face.isValid() && face.compressionAlgorithm() == QResource::NoCompression)
            QFontDatabase::addApplicationFontFromData(
                QByteArray::fromRawData(reinterpret_cast<const char*>(face.data()), face.size()));
        else
            QFontDatabase::addApplicationFont(fonts.filePath(file));
    }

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

namespace {
void hintFormat(QImageReader& reader, const QString& resource) {
    if (resource.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
    }
}

QImage decodeImage(const QString& resource) {
    QImageReader reader(resource);
    hintFormat(reader, resource);
    return reader.read();
}

// A read begun on a worker. Whoever claims it first decodes: the worker, or a paint that
// comes before the worker has begun (which then need not wait for a busy pool).
struct Prefetch {
    std::atomic<bool> claimed{false};
    std::promise<QImage> promise;
    std::shared_future<QImage> image = promise.get_future().share();
};

std::mutex prefetchLock;
QHash<QString, std::shared_ptr<Prefetch>> pending; // begun and not yet taken
QSet<QString> everPrefetched;
} // namespace

namespace {
// A JPEG's size from its frame header. The toolkit reads JPEG through a plug-in, and loading
// it is left to the worker that decodes the picture.
QSize jpegSize(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64 * 1024);
    const auto byte = [&head](qsizetype i) { return quint8(head.at(i)); };
    if (head.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return {};
    qsizetype at = 2;
    while (at + 4 <= head.size()) {
        if (byte(at) != 0xFF)
            return {};
        const quint8 marker = byte(at + 1);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const qsizetype length = (byte(at + 2) << 8) | byte(at + 3);
        // Start of frame, of any kind but the define-huffman-table (C4), JPEG-extension (C8) and
        // arithmetic-conditioning (CC) markers that share the range.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || at + 9 > head.size())
                return {};
            const int height = (byte(at + 5) << 8) | byte(at + 6);
            const int width = (byte(at + 7) << 8) | byte(at + 8);
            return width > 0 && height > 0 ? QSize(width, height) : QSize();
        }
        if (length < 2)
            return {};
        at += 2 + length;
    }
    return {};
}
} // namespace

QSize imageSize(const QString& resource) {
    if (resource.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
        resource.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive)) {
        const QSize size = jpegSize(resource);
        if (size.isValid())
            return size;
    }
    QImageReader reader(resource);
    hintFormat(reader, resource);
    return reader.size();
}

void prefetchImage(const QString& resource) {
    // Drawings are rendered at their size, not read.
    if (resource.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return;
    auto prefetch = std::make_shared<Prefetch>();
    {
        const std::lock_guard lock(prefetchLock);
        if (everPrefetched.contains(resource))
            return;
        everPrefetched.insert(resource);
        pending.insert(resource, prefetch);
    }
    QThreadPool::globalInstance()->start([prefetch, resource] {
        if (!prefetch->claimed.exchange(true))
            prefetch->promise.set_value(decodeImage(resource));
    });
}

QImage readImage(const QString& resource) {
    std::shared_ptr<Prefetch> prefetch;
    {
        const std::lock_guard lock(prefetchLock);
        prefetch = pending.take(resource);
    }
    if (!prefetch || !prefetch->claimed.exchange(true))
        return decodeImage(resource);
    return prefetch->image.get();
}

QImage appIconImage(int size) {
    return readImage(QStringLiteral(":/assets/hicolor/%1x%1/apps/%2.png")
                         .arg(size)
                         .arg(QString::fromUtf8(Config::ICON_NAME)));
}

} // namespace tw
