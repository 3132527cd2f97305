#include "features/help/help_pictures.h"

#include "core/help/help_content.h"

#include <QHash>
#include <QImageReader>

#include <list>

namespace nidora {

namespace {

// Decoded pictures: a screen's worth of the largest help pictures; the scaled copies are small.
constexpr qsizetype kDecodedBudgetBytes = 48 * 1024 * 1024;
// Resizing the window leaves copies of sizes no longer shown; past this many they all go.
constexpr qsizetype kMaxScaledCopies = 400;

struct Decoded {
    QString asset;
    QImage image;
};

struct Cache {
    std::list<Decoded> decoded; // most recent first
    qsizetype decodedBytes = 0;
    QHash<QString, bool> missing;
    QHash<QString, QSize> sizes;
    QHash<QString, QPixmap> scaled; // key: kind, asset, device size
};

Cache& cache() {
    static Cache c;
    return c;
}

QString scaledKey(char kind, const QString& asset, QSize device) {
    return QLatin1Char(kind) + QString::number(device.width()) + QLatin1Char('x') + QString::number(device.height()) +
           QLatin1Char(' ') + asset;
}

QSize deviceSize(QSize box, qreal ratio) {
    return QSize(qRound(box.width() * ratio), qRound(box.height() * ratio));
}

const QImage* findDecoded(Cache& c, const QString& asset) {
    for (auto it = c.decoded.begin(); it != c.decoded.end(); ++it) {
        if (it->asset == asset) {
            c.decoded.splice(c.decoded.begin(), c.decoded, it);
            return &c.decoded.front().image;
        }
    }
    return nullptr;
}

} // namespace

QImage HelpPictures::image(const QString& imageAsset) {
    Cache& c = cache();
    if (const QImage* found = findDecoded(c, imageAsset)) return *found;
    if (c.missing.contains(imageAsset)) return {};
    QImageReader reader(helpAssetResourcePath(imageAsset));
    reader.setAutoTransform(true);
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        c.missing.insert(imageAsset, true);
        return {};
    }
    c.sizes.insert(imageAsset, decoded.size());
    c.decoded.push_front({imageAsset, decoded});
    c.decodedBytes += decoded.sizeInBytes();
    while (c.decoded.size() > 1 && c.decodedBytes > kDecodedBudgetBytes) {
        c.decodedBytes -= c.decoded.back().image.sizeInBytes();
        c.decoded.pop_back();
    }
    return decoded;
}

QSize HelpPictures::size(const QString& imageAsset) {
    Cache& c = cache();
    if (auto found = c.sizes.constFind(imageAsset); found != c.sizes.constEnd()) return *found;
    if (c.missing.contains(imageAsset)) return {};
    QImageReader reader(helpAssetResourcePath(imageAsset));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid()) size = image(imageAsset).size(); // a format that cannot tell without decoding
    if (size.isEmpty()) return {};
    c.sizes.insert(imageAsset, size);
    return size;
}

QSize HelpPictures::fittedSize(QSize image, QSize box) {
    if (image.isEmpty() || box.isEmpty()) return {};
    return image.scaled(box, Qt::KeepAspectRatio);
}

QPixmap HelpPictures::fitted(const QString& imageAsset, QSize box, qreal ratio) {
    const QSize device = deviceSize(box, ratio);
    if (device.isEmpty()) return {};
    Cache& c = cache();
    const QString key = scaledKey('f', imageAsset, device);
    if (auto found = c.scaled.constFind(key); found != c.scaled.constEnd()) return *found;
    // Decoded whole and then scaled: libjpeg's scaled decoding runs its slow odd-sized
    // transforms, and the lightbox needs the whole picture once zoomed anyway.
    const QImage source = image(imageAsset);
    if (source.isNull()) return {};
    const QImage scaled = source.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(ratio);
    if (c.scaled.size() >= kMaxScaledCopies) c.scaled.clear();
    c.scaled.insert(key, pixmap);
    return pixmap;
}

QPixmap HelpPictures::covering(const QString& imageAsset, QSize box, qreal ratio) {
    const QSize device = deviceSize(box, ratio);
    if (device.isEmpty()) return {};
    Cache& c = cache();
    const QString key = scaledKey('c', imageAsset, device);
    if (auto found = c.scaled.constFind(key); found != c.scaled.constEnd()) return *found;
    const QImage source = image(imageAsset);
    if (source.isNull()) return {};
    const QImage scaled = source.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect cut(QPoint((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 2), device);
    QPixmap pixmap = QPixmap::fromImage(scaled.copy(cut));
    pixmap.setDevicePixelRatio(ratio);
    if (c.scaled.size() >= kMaxScaledCopies) c.scaled.clear();
    c.scaled.insert(key, pixmap);
    return pixmap;
}

void HelpPictures::clear() {
    Cache& c = cache();
    c.decoded.clear();
    c.decodedBytes = 0;
    c.missing.clear();
    c.sizes.clear();
    c.scaled.clear();
}

} // namespace nidora
