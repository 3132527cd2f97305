/*
 * Builds the illustrated user manual and checks it from two sides: the texts caught while they are
 * painted, and the pictures counted in the finished file by an external tool. Small one-colour
 * pictures are written under a temporary asset root, so a case can leave some out or spoil them.
 * Expected texts are taken from the help sections themselves. The later tests call the builder
 * directly with their own picture reader, and one with its own chapters, to count reads and to pin
 * down the exact order of the texts.
 */
#include "core/pdf/user_manual_pdf.h"

#include "support/async_test.h"
#include "support/pdf_test_support.h"

#include <QSet>

using namespace nidora;
using namespace nidora::pdf;
using namespace nidora::test;

namespace {

// A set, so a picture used in several places is written and expected once. The cover is added by
// hand.
QSet<QString> allAssets() {
    QSet<QString> assets{QStringLiteral("assets/help/slide_01.jpg")};
    for (const auto& section : helpSections())
        for (const auto& visual : section.visuals) assets << visual.imageAsset;
    return assets;
}

// Counts the places a picture is used in, where the set above counts files.
int visualsShowing(const QString& asset) {
    int n = 0;
    for (const auto& section : helpSections())
        for (const auto& visual : section.visuals) n += visual.imageAsset == asset ? 1 : 0;
    return n;
}

class UserManualTest : public PdfFixture {
protected:
    // Writes a small picture for every asset under the temporary asset root.
    void installPictures(const QSet<QString>& skip = {}) {
        // The folder must be made each time, because the cases delete it; saving doesn't create
        // folders.
        QDir().mkpath(assets.path() + "/assets/help");
        for (const QString& asset : allAssets()) {
            if (skip.contains(asset)) continue;
            QImage picture(160, 90, QImage::Format_RGB32);
            picture.fill(QColor(0x15, 0x57, 0x8A));
            // The file format follows from the suffix. A failed ASSERT leaves only this helper,
            // not the calling test.
            ASSERT_TRUE(picture.save(assets.filePath(asset))) << asset.toStdString();
        }
    }
    QByteArray build() {
        // The capture has to exist before the build paints and ends with this call, so its results
        // are copied into the fields. The old texts are cleared, or a second build would be
        // checked against both.
        TextCapture capture;
        QByteArray bytes = runSync(NidoraPdfService::buildUserManualPdf(settings));
        texts.clear();
        for (const PaintedText& t : capture.texts()) texts << t.text;
        pages = capture.lastPageCount();
        pageOne = capture.pageTexts(1);
        return bytes;
    }
    int imageCount(const QByteArray& bytes) {
        const QStringList lines = run("pdfimages", {"-list", writePdf(bytes)}).split('\n', Qt::SkipEmptyParts);
        int n = 0;
        // The listing begins with two heading lines, which mid(2) skips. Only rows of type image
        // count, so masks are left out.
        for (const QString& line : lines.mid(2)) n += line.contains(QStringLiteral(" image ")) ? 1 : 0;
        return n;
    }

    SettingsMap settings;
    QStringList texts, pageOne;
    int pages = 0;
};

} // namespace

TEST_F(UserManualTest, BuildsWithWhateverPicturesAreInstalled) {
    const QString shared = QStringLiteral("assets/help/settings_general.png");
    const QString cover = QStringLiteral("assets/help/slide_01.jpg");
    // The cover and 39 pictures in the chapters, a shared one counted at each use. This number is
    // fixed by hand and must follow the help sections. With the shared picture spoiled, 40 - 2 =
    // 38 remain.
    const int all = 1 + 39;
    const struct {
        const char* name;
        bool install;
        QSet<QString> missing;
        QSet<QString> corrupt;
        int images;
    } cases[] = {
        {"every picture", true, {}, {}, all},
        {"none installed", false, {}, {}, 0},
        {"cover missing", true, {cover}, {}, all - 1},
        {"shared picture unreadable", true, {}, {shared}, all - visualsShowing(shared)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one asset root; without this, "none installed" would find the pictures
        // of the case before it.
        QDir(assets.path() + "/assets/help").removeRecursively();
        if (c.install) installPictures(c.missing);
        // Overwrites a picture that was just installed, so the file is present but can't be
        // decoded, unlike a missing one.
        for (const QString& asset : c.corrupt) {
            QFile f(assets.filePath(asset));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("not a picture");
        }
        const QByteArray bytes = build();
        ASSERT_TRUE(bytes.startsWith("%PDF"));
        EXPECT_EQ(imageCount(bytes), c.images);

        // Every chapter, every picture's texts and every tip, pictures or not.
        for (const auto& section : helpSections()) {
            EXPECT_TRUE(texts.contains(section.title)) << section.title.toStdString();
            for (const QString& tip : section.tips) EXPECT_TRUE(texts.contains(tip)) << tip.toStdString();
            for (const auto& visual : section.visuals) {
                EXPECT_TRUE(texts.contains(visual.title)) << visual.title.toStdString();
                EXPECT_TRUE(texts.contains(helpVisualKindLabel(visual.kind).toUpper()));
                for (const QString& note : visual.notes) EXPECT_TRUE(texts.contains(note)) << note.toStdString();
            }
        }
        // With a single page the footer check below would say little about the numbering.
        ASSERT_GT(pages, 1);
        for (int page = 1; page <= pages; ++page)
            EXPECT_TRUE(texts.contains(
                QStringLiteral("ORMELA – Felhasználói kézikönyv  •  %1 / %2. oldal").arg(page).arg(pages)))
                << page;
    }
}

TEST_F(UserManualTest, HeaderCarriesTitleAndDateWithoutADocumentNumber) {
    settings.insert(QStringLiteral("institution_name"), QStringLiteral("Napsugár Bölcsőde"));
    build();
    // Taking a slice instead of the first element lets an empty page fail the comparison rather
    // than crash.
    EXPECT_EQ(pageOne.mid(0, 1), QStringList{QStringLiteral("Napsugár Bölcsőde")});
    EXPECT_TRUE(pageOne.contains(QStringLiteral("ORMELA – KÉPES FELHASZNÁLÓI KÉZIKÖNYV")));
    EXPECT_TRUE(pageOne.contains(QStringLiteral("BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER • 2025. 09. 01.")));
    for (const QString& t : texts) EXPECT_FALSE(t.startsWith(QStringLiteral("Nyilv. sz."))) << t.toStdString();
    // One match in the whole document: the title is not repeated on later pages.
    EXPECT_EQ(texts.count(QStringLiteral("ORMELA – KÉPES FELHASZNÁLÓI KÉZIKÖNYV")), 1);
}

TEST_F(UserManualTest, PicturesAreReadOncePerBuildAndFailuresTriedAtEachUse) {
    const QString shared = QStringLiteral("assets/help/settings_general.png");
    const struct {
        const char* name;
        QString failing;
        int sharedReads;
    } cases[] = {
        {"all load", {}, 1},
        {"the shared one fails", shared, visualsShowing(shared)},
    };
    // Makes sure that the two cases differ: one read when the picture loads, two when it fails at
    // both uses.
    ASSERT_EQ(visualsShowing(shared), 2);
    auto theme = runSync(NidoraPdfService::_loadTheme());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QHash<QString, int> reads;
        auto reader = [&reads, failing = c.failing](const QString& asset) {
            // Counted before the failure is decided, so failed attempts are included.
            ++reads[asset]; // the loads run one after another
            if (asset == failing) return QImage();
            QImage picture(40, 30, QImage::Format_RGB32);
            picture.fill(Qt::white);
            return picture;
        };
        // The second build must read everything again, which shows that no picture is kept from
        // one build to the next.
        for (int build = 0; build < 2; ++build) {
            reads.clear();
            ASSERT_TRUE(runSync(buildUserManual(settings, theme, reader)).startsWith("%PDF"));
            EXPECT_EQ(reads.value(shared), c.sharedReads) << "build " << build;
            // The number of different assets asked for; together with the counts below, no picture
            // is left out or read twice except the failing one.
            EXPECT_EQ(reads.size(), allAssets().size());
            for (auto it = reads.begin(); it != reads.end(); ++it)
                if (it.key() != shared) EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        }
    }
}

TEST_F(UserManualTest, ABareChapterPrintsItsBandAndSummaryOnly) {
    HelpSection bare{
        QStringLiteral("x"), QStringLiteral("1. Üres fejezet"), QStringLiteral("Csak összefoglaló"), {}, {}, {}};
    HelpSection tipOnly{QStringLiteral("y"),
                        QStringLiteral("2. Tipp"),
                        QStringLiteral("Egy tipp"),
                        {},
                        {QStringLiteral("FONTOS: <b>maradjon</b> így!")},
                        {}};
    TextCapture capture;
    auto theme = runSync(NidoraPdfService::_loadTheme());
    runSync(buildUserManual(settings, theme, [](const QString&) { return QImage(); }, {bare, tipOnly}));
    QStringList all;
    for (const PaintedText& t : capture.texts()) all << t.text;
    const QStringList expected = {QStringLiteral("1. Üres fejezet"), QStringLiteral("Csak összefoglaló"),
                                  QStringLiteral("2. Tipp"), QStringLiteral("Egy tipp"),
                                  QStringLiteral("FONTOS: <b>maradjon</b> így!")};
    // Whatever is painted before the first chapter is skipped here, and from there on the texts
    // must follow without a gap.
    const qsizetype first = all.indexOf(expected.front());
    ASSERT_GE(first, 0);
    EXPECT_EQ(all.mid(first, expected.size()), expected);
    // Five chapter texts and one more. An empty heading for tips or pictures, or a second page
    // with its own footer, would raise the count.
    EXPECT_EQ(all.size(), first + expected.size() + 1); // and the footer
}
