/*
 * Loads the help's pictures and hands them out whole, fitted inside a box or cropped to cover it,
 * keeping results in one process-wide cache that the functions here share. A request looks for a
 * finished scaled copy first, then for a decoded picture, and only then reads the file; a failed
 * read is remembered so that it is not repeated. Boxes are given in logical pixels and turned into
 * device pixels for scaling and for the cache keys. The asynchronous path reads and scales on a
 * pool thread, but touches the cache only outside that work.
 */
#include "features/help/help_pictures.h"

#include "core/help/help_content.h"
#include "core/utils/thread_pool_task.h"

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

// decodedBytes must equal the summed sizeInBytes of the list, so both change together. missing
// serves as a set: only the presence of a key counts. A size stays known after its decoded picture
// has been dropped.
struct Cache {
    std::list<Decoded> decoded; // most recent first
    qsizetype decodedBytes = 0;
    QHash<QString, bool> missing;
    QHash<QString, QSize> sizes;
    QHash<QString, QPixmap> scaled; // key: kind, asset, device size
};

// There is no lock, so work handed to a pool thread must not call this.
Cache& cache() {
    static Cache c;
    return c;
}

// For kind f, 800 by 600 and a.png the key is "f800x600 a.png"; the kind keeps fitted and covering
// copies of one size apart.
QString scaledKey(char kind, const QString& asset, QSize device) {
    return QLatin1Char(kind) + QString::number(device.width()) + QLatin1Char('x') + QString::number(device.height()) +
           QLatin1Char(' ') + asset;
}

QSize deviceSize(QSize box, qreal ratio) {
    return QSize(qRound(box.width() * ratio), qRound(box.height() * ratio));
}

// Keeps a decoded picture, dropping the least recently used ones past the budget.
void keepDecoded(Cache& c, const QString& asset, const QImage& decoded) {
    c.sizes.insert(asset, decoded.size());
    // Nothing here checks for an existing entry, so callers look first; a duplicate would be
    // counted twice against the budget.
    c.decoded.push_front({asset, decoded});
    c.decodedBytes += decoded.sizeInBytes();
    // The newest picture stays even when it alone exceeds the budget. At 4 bytes a pixel, 4000 by
    // 3000 takes 48,000,000 of 50,331,648 bytes, so a second one pushes out the first.
    while (c.decoded.size() > 1 && c.decodedBytes > kDecodedBudgetBytes) {
        c.decodedBytes -= c.decoded.back().image.sizeInBytes();
        c.decoded.pop_back();
    }
}

QPixmap keepScaled(Cache& c, const QString& key, const QImage& scaled, qreal ratio) {
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(ratio);
    // Pixmaps already handed out survive this, since they share their data by reference count.
    if (c.scaled.size() >= kMaxScaledCopies) c.scaled.clear();
    c.scaled.insert(key, pixmap);
    return pixmap;
}

// A hit moves to the front, which makes the list's order the order of use. The pointer is good
// only until that entry is dropped, so copy the image before keeping another.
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
    keepDecoded(c, imageAsset, decoded);
    return decoded;
}

QSize HelpPictures::size(const QString& imageAsset) {
    Cache& c = cache();
    if (auto found = c.sizes.constFind(imageAsset); found != c.sizes.constEnd()) return *found;
    if (c.missing.contains(imageAsset)) return {};
    QImageReader reader(helpAssetResourcePath(imageAsset));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // image() also records the outcome, as a size or as missing.
    if (!size.isValid()) size = image(imageAsset).size(); // a format that cannot tell without decoding
    if (size.isEmpty()) return {};
    c.sizes.insert(imageAsset, size);
    return size;
}

// Small pictures grow too: 1600 by 900 in 800 by 800 gives 800 by 450, and 100 by 50 in 400 by 400
// gives 400 by 200.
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
    return keepScaled(c, key, source.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation), ratio);
}

// Never reads a file, though it may scale on the calling thread. A null result can mean not loaded
// yet as well as missing.
QPixmap HelpPictures::fittedIfReady(const QString& imageAsset, QSize box, qreal ratio) {
    const QSize device = deviceSize(box, ratio);
    if (device.isEmpty()) return {};
    Cache& c = cache();
    if (auto found = c.scaled.constFind(scaledKey('f', imageAsset, device)); found != c.scaled.constEnd())
        return *found;
    if (findDecoded(c, imageAsset) == nullptr) return {};
    return fitted(imageAsset, box, ratio);
}

// The parameters are taken by value because they are used again after the suspension, when a
// caller's references could be gone.
QCoro::Task<QPixmap> HelpPictures::fittedAsync(QString imageAsset, QSize box, qreal ratio) {
    if (QPixmap ready = fittedIfReady(imageAsset, box, ratio); !ready.isNull()) co_return ready;
    const QSize device = deviceSize(box, ratio);
    if (device.isEmpty() || cache().missing.contains(imageAsset)) co_return QPixmap();
    struct DecodedPair {
        QImage full;
        QImage scaled;
    };
    const QString path = helpAssetResourcePath(imageAsset);
    // Works on its own copies and on QImage, as QPixmap belongs to the GUI thread.
    auto work = [path, device] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        DecodedPair out;
        out.full = reader.read();
        if (!out.full.isNull()) out.scaled = out.full.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return out;
    };
    const DecodedPair decoded = co_await runOnThreadPool(std::move(work));
    Cache& c = cache();
    const QString key = scaledKey('f', imageAsset, device);
    // Another load may have landed meanwhile; keep one copy.
    if (auto found = c.scaled.constFind(key); found != c.scaled.constEnd()) co_return *found;
    if (decoded.full.isNull()) {
        c.missing.insert(imageAsset, true);
        co_return QPixmap();
    }
    // A request for another box size may have stored the same whole picture during the wait.
    if (findDecoded(c, imageAsset) == nullptr) keepDecoded(c, imageAsset, decoded.full);
    co_return keepScaled(c, key, decoded.scaled, ratio);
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
    // Centres the cut: 1600 by 900 covering 400 by 400 scales to 711 by 400, and the cut starts at
    // x = 155.
    const QRect cut(QPoint((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 2), device);
    QPixmap pixmap = QPixmap::fromImage(scaled.copy(cut));
    pixmap.setDevicePixelRatio(ratio);
    if (c.scaled.size() >= kMaxScaledCopies) c.scaled.clear();
    c.scaled.insert(key, pixmap);
    return pixmap;
}

// Forgets failures too, so missing pictures are tried again.
void HelpPictures::clear() {
    Cache& c = cache();
    c.decoded.clear();
    c.decodedBytes = 0;
    c.missing.clear();
    c.sizes.clear();
    c.scaled.clear();
}

} // namespace nidora
