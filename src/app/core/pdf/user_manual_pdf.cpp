/*
 * Builds the illustrated user manual as PDF bytes. buildUserManual() first loads the cover and
 * every section's pictures through a HelpImageCache, which reads them on the thread pool, and only
 * then assembles the page blocks and renders them. Loaded pictures are kept in a table with the
 * same indexes as the sections and their visuals. A picture that cannot be loaded is left out and
 * does not stop the build. The helper functions each turn one piece of help content into a block,
 * with the colour of a visual's kind tying its badge to its note numbers.
 */
#include "core/pdf/user_manual_pdf.h"

#include "core/pdf/pdf_style.h"
#include "core/utils/document_environment.h"
#include "core/utils/thread_pool_task.h"

#include <QFile>

namespace nidora {

using namespace pdf;

namespace {

const QString kCoverAsset = QStringLiteral("assets/help/slide_01.jpg");

// A picture file is a few hundred kilobytes; anything far larger is not one of ours.
constexpr qint64 kMaxPictureBytes = 32 * 1024 * 1024;

QColor badgeColor(HelpVisualKind kind) {
    switch (kind) {
    case HelpVisualKind::slide:
        return QColor(0x5B, 0x4B, 0xDB);
    case HelpVisualKind::screenshot:
        return QColor(0x15, 0x57, 0x8A);
    case HelpVisualKind::detailCrop:
        return QColor(0x0E, 0x7C, 0x7B);
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new kind is not handled.
    return Qt::gray;
}

BlockPtr badge(HelpVisualKind kind) {
    BoxSpec spec;
    spec.fill = badgeColor(kind);
    spec.padding = QMarginsF(6, 2, 6, 2);
    spec.radius = 3;
    return box(text(helpVisualKindLabel(kind).toUpper(), {.size = 6.8, .bold = true, .color = Qt::white}), spec);
}

// Radius 6 on a box 12 wide and 12 high gives a full circle. The note text takes the width left
// after the 12 for the circle and 5 for the gap.
BlockPtr noteLine(int number, const QString& note, const QColor& color) {
    BoxSpec circle;
    circle.fill = color;
    circle.radius = 6;
    circle.fixedWidth = 12;
    circle.minHeight = 12;
    circle.valign = VAlign::Center;
    BoxSpec line;
    line.padding = QMarginsF(0, 0, 0, 2);
    return box(row({RowChild::fixed(box(text(QString::number(number), {.size = 6.8, .bold = true, .color = Qt::white},
                                             Align::Center),
                                        circle),
                                    12),
                    RowChild::fixed(gap(0), 5), RowChild::flex(text(note, {.size = 7.8, .lineSpacing = 1.3}))},
                   Spread::Start, VAlign::Top),
               line);
}

// Without a picture the card still shows badge, title, caption and notes; only the framed image
// and the gap above it are dropped.
BlockPtr pictureBlock(const HelpVisualItem& visual, const std::optional<QImage>& picture) {
    const QColor color = badgeColor(visual.kind);
    std::vector<BlockPtr> inside{
        row({RowChild::natural(badge(visual.kind)), RowChild::fixed(gap(0), 6),
             RowChild::flex(text(visual.title, {.size = 8.6, .bold = true, .color = QColor(0x26, 0x32, 0x38)}))},
            Spread::Start, VAlign::Center)};
    if (picture) {
        BoxSpec frame;
        frame.fill = Qt::white;
        frame.borders = Borders::all({0.5, style::kGreyE0E0E0});
        frame.padding = QMarginsF(2, 2, 2, 2);
        inside.push_back(gap(5));
        // Fits the picture into 500 × 195 with its aspect kept, enlarging small ones too. 1600 ×
        // 900 is limited by the height and becomes about 346.7 × 195.
        const QSizeF shown = QSizeF(picture->size()).scaled(QSizeF(500, 195), Qt::KeepAspectRatio);
        // The 4 is the padding of 2 on the left and right, so it has to change along with
        // frame.padding.
        frame.fixedWidth = shown.width() + 4;
        inside.push_back(
            column({box(image(*picture, shown.width(), shown.height(), Align::Center), frame)}, Align::Center));
    }
    inside.push_back(gap(4));
    inside.push_back(text(visual.caption, {.size = 8, .italic = true, .color = QColor(0x37, 0x47, 0x4F)}));
    if (!visual.notes.isEmpty()) {
        inside.push_back(gap(4));
        // Notes are numbered from 1 in list order, so reordering them changes the numbers printed.
        for (int i = 0; i < visual.notes.size(); ++i) inside.push_back(noteLine(i + 1, visual.notes[i], color));
    }
    BoxSpec spec;
    spec.fill = style::kFillFAFAFA;
    spec.borders = Borders::all({0.7, style::kGreyE0E0E0});
    spec.radius = 5;
    spec.padding = QMarginsF(8, 8, 8, 8);
    spec.margin = QMarginsF(0, 4, 0, 8);
    spec.keepTogether = true;
    return box(column(std::move(inside)), spec);
}

BlockPtr tipBox(const QString& tip) {
    BoxSpec spec;
    spec.fill = QColor(0xE3, 0xF2, 0xFD);
    spec.borders = Borders::all({1, QColor(0x90, 0xCA, 0xF9)});
    spec.radius = 4;
    spec.padding = QMarginsF(6, 6, 6, 6);
    spec.margin = QMarginsF(0, 2, 0, 6);
    spec.keepTogether = true;
    return box(text(tip, {.size = 8.5, .bold = true, .color = QColor(0x0D, 0x47, 0xA1)}), spec);
}

BlockPtr coverPicture(const QImage& picture) {
    // The same fit as in pictureBlock() with a larger limit: 1600 × 900 becomes about 408.9 × 230,
    // and the frame adds its padding of 3 on each side for a width of about 414.9.
    const QSizeF shown = QSizeF(picture.size()).scaled(QSizeF(510, 230), Qt::KeepAspectRatio);
    BoxSpec frame;
    frame.borders = Borders::all({1, QColor(0xB0, 0xBE, 0xC5)});
    frame.radius = 6;
    frame.padding = QMarginsF(3, 3, 3, 3);
    frame.fixedWidth = shown.width() + 6;
    frame.margin = QMarginsF(0, 0, 0, 10);
    return column({box(image(picture, shown.width(), shown.height(), Align::Center), frame)}, Align::Center);
}

} // namespace

HelpImageCache::HelpImageCache(Reader reader) : reader_(std::move(reader)) {}

HelpImageCache::Reader HelpImageCache::assetReader() {
    // The root is looked up once, here, and captured by value, so the reader does not consult
    // DocumentEnvironment when it later runs on a pool thread.
    const QString root = DocumentEnvironment::assetRoot();
    return [root](const QString& imageAsset) {
        QFile file(root + imageAsset);
        // The size is checked before readAll(), so an oversized file never gets into memory. A
        // null image stands for every failure, including data that cannot be decoded.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureBytes) return QImage();
        return QImage::fromData(file.readAll());
    };
}

QCoro::Task<std::optional<QImage>> HelpImageCache::load(QString imageAsset) {
    // A hit is returned without going to the thread pool.
    if (const auto it = images_.constFind(imageAsset); it != images_.constEnd()) co_return *it;
    // The job owns copies of the reader and the name, so it touches no member of the cache from
    // the other thread.
    auto read = [reader = reader_, imageAsset] { return reader(imageAsset); };
    QImage picture = co_await runOnThreadPool(std::move(read));
    // Failures are not stored, so asking for the same asset again reads it again.
    if (picture.isNull()) co_return std::nullopt;
    images_.insert(imageAsset, picture);
    co_return picture;
}

QCoro::Task<QByteArray> buildUserManual(SettingsMap settings, NidoraPdfService::Theme theme,
                                        HelpImageCache::Reader reader, std::vector<HelpSection> sections) {
    // The cache lives for one build: a picture used in several sections is read once, but the next
    // build starts empty.
    HelpImageCache cache(std::move(reader));
    const std::optional<QImage> cover = co_await cache.load(kCoverAsset);
    std::vector<std::vector<std::optional<QImage>>> pictures;
    pictures.reserve(sections.size());
    for (const HelpSection& section : sections) {
        auto& loaded = pictures.emplace_back();
        // Pictures load one after another, so a repeated asset finds the earlier result. A failed
        // one is added as an empty entry, because pictures[s][v] must line up with
        // sections[s].visuals[v].
        for (const HelpVisualItem& visual : section.visuals) loaded.push_back(co_await cache.load(visual.imageAsset));
    }

    PageGroup group;
    group.margins = QMarginsF(32, 32, 32, 32);
    // The total is passed in with the page number, so page 3 of 12 ends in "3 / 12. oldal".
    group.footer = [](int page, int total) {
        return std::vector<BlockPtr>{text(QStringLiteral("ORMELA – Felhasználói kézikönyv  •  ") +
                                              QString::number(page) + QStringLiteral(" / ") + QString::number(total) +
                                              QStringLiteral(". oldal"),
                                          {.size = 8, .color = style::kGrey757575}, Align::Right)};
    };
    const QString today = DocumentEnvironment::today().toString(QStringLiteral("yyyy. MM. dd."));
    group.body.push_back(NidoraPdfService::_institutionHeader(
        settings, QStringLiteral("ORMELA – KÉPES FELHASZNÁLÓI KÉZIKÖNYV"), std::nullopt,
        QStringLiteral("BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER • ") + today));
    // Without a cover picture the first section follows the header directly.
    if (cover) group.body.push_back(coverPicture(*cover));
    for (size_t s = 0; s < sections.size(); ++s) {
        const HelpSection& section = sections[s];
        group.body.push_back(NidoraPdfService::_sectionTitle(section.title));
        group.body.push_back(
            box(text(section.summary, {.size = 8.5, .italic = true, .color = QColor(0x45, 0x5A, 0x64)}),
                BoxSpec{.padding = QMarginsF(0, 0, 0, 4)}));
        for (const QString& paragraph : section.paragraphs)
            group.body.push_back(box(text(paragraph, {.size = 9, .lineSpacing = 1.5}, Align::Justify),
                                     BoxSpec{.padding = QMarginsF(0, 0, 0, 4)}));
        for (size_t v = 0; v < section.visuals.size(); ++v)
            group.body.push_back(pictureBlock(section.visuals[v], pictures[s][v]));
        for (const QString& tip : section.tips) group.body.push_back(tipBox(tip));
    }

    PdfDocument doc(theme);
    // The group is moved into the document, so everything has to be added to its body before this
    // point.
    doc.addGroup(std::move(group));
    co_return doc.render();
}

QCoro::Task<QByteArray> NidoraPdfService::buildUserManualPdf(SettingsMap settings) {
    Theme theme = co_await _loadTheme();
    // No sections are passed, so the manual is built from the default of that parameter.
    co_return co_await buildUserManual(settings, theme, HelpImageCache::assetReader());
}

} // namespace nidora
