#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace nidora {

// The help's pictures, read from the resources. A decoded picture and each scaled copy are made
// once and kept, so filtering or reopening the page never decodes again; a missing or unreadable
// picture gives a null image, and the callers show their texts without it.
class HelpPictures {
public:
    HelpPictures() = delete;

    // The decoded picture (null when missing). The most recently used ones are kept in memory.
    static QImage image(const QString& imageAsset);
    // The picture's size in pixels, read from its header when it is not decoded (empty when
    // missing).
    static QSize size(const QString& imageAsset);
    // The picture scaled to fit inside `box` (logical pixels) on a screen of `ratio`, whole image
    // visible; null when missing.
    static QPixmap fitted(const QString& imageAsset, QSize box, qreal ratio);
    // The fitted copy when it is ready without decoding (kept, or scaled from a kept decoded
    // picture); null otherwise.
    static QPixmap fittedIfReady(const QString& imageAsset, QSize box, qreal ratio);
    // The fitted copy, decoded and scaled on a thread of the pool when it is not ready; kept as
    // fitted() keeps it. Null when missing.
    static QCoro::Task<QPixmap> fittedAsync(QString imageAsset, QSize box, qreal ratio);
    // The picture scaled to cover `box` and cut to it (centred); null when missing.
    static QPixmap covering(const QString& imageAsset, QSize box, qreal ratio);
    // The size `image` takes when fitted inside `box`.
    static QSize fittedSize(QSize image, QSize box);

    // Forgets everything decoded and scaled (benchmarks, tests that remove a picture).
    static void clear();
};

} // namespace nidora
