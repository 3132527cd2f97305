#include "core/help/help_content.h"

#include <QDirIterator>
#include <QImageReader>
#include <QSet>

#include <gtest/gtest.h>

using namespace nidora;

TEST(HelpAssetsTest, EveryPictureTheHelpNamesIsACompiledInImage) {
    QSet<QString> named;
    for (const auto& slide : helpPresentationSlides()) named << slide.imageAsset;
    for (const auto& section : helpSections())
        for (const auto& visual : section.visuals) named << visual.imageAsset;
    ASSERT_EQ(named.size(), 12 + 27); // 28 screenshots and crops, one file shown twice

    for (const QString& asset : named) {
        SCOPED_TRACE(asset.toStdString());
        QImageReader reader(helpAssetResourcePath(asset));
        const QImage picture = reader.read();
        ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
        // Big enough for the lightbox, small enough to keep the program small.
        EXPECT_GE(picture.width(), 500);
        EXPECT_LE(picture.width(), 1280);
    }

    QSet<QString> compiled;
    for (QDirIterator it(QStringLiteral(":/assets/help"), QDir::Files); it.hasNext();) compiled << it.next().mid(2);
    EXPECT_EQ(compiled, named); // no picture left over that nothing shows
}
