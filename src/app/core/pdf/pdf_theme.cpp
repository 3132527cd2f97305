/*
 * Loads the font files of the documents from an asset root, registers them with Qt and hands out
 * fonts by size and style. load() has to come first, since font() builds on the family name that
 * load() stores in the theme.
 */
#include "core/pdf/pdf_theme.h"

#include "core/utils/app_error.h"

#include <QFile>
#include <QFontDatabase>

namespace nidora::pdf {

namespace {
AppError missingFace(const char* path) {
    return AppError(QStringLiteral("Hiányzik a dokumentum betűkészlete (") + QLatin1String(path) +
                    QStringLiteral(")."));
}
} // namespace

std::shared_ptr<const DocumentTheme> DocumentTheme::load(const QString& assetRoot) {
    // Read all four before registering any, so a missing face leaves the font database as it was.
    std::array<QByteArray, 4> data;
    for (std::size_t i = 0; i < kAssetPaths.size(); ++i) {
        QFile file(assetRoot + QLatin1String(kAssetPaths[i]));
        if (!file.open(QIODevice::ReadOnly)) throw missingFace(kAssetPaths[i]);
        data[i] = file.readAll();
        if (data[i].isEmpty()) throw missingFace(kAssetPaths[i]);
    }
    auto theme = std::make_shared<DocumentTheme>();
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A negative id means Qt could not use the data as a font, so it is treated like a file
        // that cannot be read.
        const int id = QFontDatabase::addApplicationFontFromData(data[i]);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) throw missingFace(kAssetPaths[i]);
        // Only the regular face names the family. font() asks for bold and italic through weight
        // and style, so the other files must report that same family.
        if (i == Regular) theme->family_ = families.first();
    }
    return theme;
}

QFont DocumentTheme::font(qreal pointSize, bool bold, bool italic, bool underline) const {
    QFont f(family_);
    f.setPointSizeF(pointSize);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    f.setLetterSpacing(QFont::PercentageSpacing, 100);
    return f;
}

} // namespace nidora::pdf
