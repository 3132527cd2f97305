#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>

#include <array>
#include <memory>

namespace nidora::pdf {

// The four faces of the documents, registered with Qt's font database. Fonts made here never fall
// back to another family (a missing glyph stays missing instead of embedding a system font) and use
// 100 % letter spacing, which keeps Qt from forming ligatures ("fi" stays two searchable letters).
class DocumentTheme {
public:
    enum Face { Regular, Bold, Italic, BoldItalic };
    static constexpr std::array<const char*, 4> kAssetPaths{
        "assets/fonts/roboto-regular.ttf", "assets/fonts/roboto-bold.ttf", "assets/fonts/roboto-italic.ttf",
        "assets/fonts/roboto-bolditalic.ttf"};

    // Reads the four faces under `assetRoot` (":/" or a folder ending in "/"). Throws AppError
    // "Hiányzik a dokumentum betűkészlete (<asset path>)." for a face that cannot be read or used.
    static std::shared_ptr<const DocumentTheme> load(const QString& assetRoot);

    const QString& family() const { return family_; }
    QFont font(qreal pointSize, bool bold, bool italic, bool underline = false) const;

private:
    QString family_;
};

} // namespace nidora::pdf
