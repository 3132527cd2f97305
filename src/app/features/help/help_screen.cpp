/*
 * Builds the help page and drives it: a header, a banner that starts the slide show, a search
 * field and a scrolling list of chapter cards. The constructor makes one search text and one card
 * per section in content order, so an index means the same chapter in searchTexts_, cards_ and
 * shown_. Typing runs applyQuery, which shows or hides cards and lets applyKey decide which ones
 * start open. Clicks on the banner or on a card's picture end in openLightbox, which starts a
 * detached coroutine around the dialog. The manual button starts printManual detached as well and
 * reports a failure in a snackbar.
 */
#include "features/help/help_screen.h"

#include "core/pdf/document_services.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "dialog_await.h"
#include "features/help/help_lightbox_dialog.h"
#include "features/help/help_pictures.h"
#include "features/help/help_section_card.h"
#include "features/help/logic/help_logic.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nidora {

namespace {

// fromRgba reads the value as 0xAARRGGBB, so the leading FF makes these colours opaque.
const QColor kBannerStart = QColor::fromRgba(0xFF1E3A8A);
const QColor kBannerEnd = QColor::fromRgba(0xFF0E7490);
const QColor kBannerButtonText = QColor::fromRgba(0xFF1E3A8A);

// The banner's surface: a diagonal gradient from dark blue to blue-teal.
class GradientCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // Paints the whole surface itself and does not call QFrame's painting. The gradient runs over
    // the current rect, so it stretches with the banner, and outside the 16 px corners the parent
    // shows through.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, kBannerStart);
        gradient.setColorAt(1, kBannerEnd);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// The first slide covering 196 × 110 with the slide count; a click starts the presentation.
class BannerThumbnail : public QWidget {
public:
    // The click goes out through a plain callback, so the class needs no signal of its own. The
    // fixed size means that covering() is asked for the same box at each paint as long as the
    // screen ratio stays the same.
    BannerThumbnail(QString asset, int slides, std::function<void()> open, QWidget* parent)
        : QWidget(parent), asset_(std::move(asset)), slides_(slides), open_(std::move(open)) {
        setObjectName(QStringLiteral("helpBannerThumbnail"));
        setFixedSize(196, 110);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Bemutató indítása"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        // The clip rounds the corners of the picture. The faint white fill under it remains as the
        // placeholder when covering() returns a null pixmap.
        painter.setClipPath(clip);
        painter.fillRect(rect(), QColor(255, 255, 255, 0x22));
        const QPixmap picture = HelpPictures::covering(asset_, size(), devicePixelRatioF());
        if (!picture.isNull()) painter.drawPixmap(rect(), picture);
        painter.setClipping(false);
        // The border is drawn without the clip; moving its path in by 1 px keeps the whole 2 px
        // stroke inside the widget.
        painter.setPen(QPen(QColor(255, 255, 255, 0x8C), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);

        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        const QString text = QString::number(slides_) + QStringLiteral(" dia");
        // Left padding, icon, gap, text and right padding. A text 40 px wide gives 6 + 14 + 3 + 40
        // + 8 = 71, so the badge starts at x = 196 - 71 - 6 = 119 and y = 110 - 22 - 6 = 82, which
        // leaves 6 px to the right and bottom edges. The text is measured in the bold 11 px font
        // set on the painter further down; the two must stay the same.
        const int width = 6 + 14 + 3 + QFontMetrics(font).horizontalAdvance(text) + 8;
        const QRect badge(this->width() - width - 6, height() - 22 - 6, width, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(15, 23, 42, 0xC8));
        painter.drawRoundedRect(badge, 11, 11);
        Icons::paint(painter, QRect(badge.left() + 6, badge.top() + 4, 14, 14), QStringLiteral("play_arrow"),
                     Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The offset repeats the padding, icon and gap from the width sum; changing one without
        // the other shifts the text out of the badge.
        painter.drawText(badge.adjusted(6 + 14 + 3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that got the press even when the pointer has left it,
        // so the rect test lets the user cancel by dragging away. Calling an empty std::function
        // would throw, hence the last test.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_) open_();
    }

private:
    QString asset_;
    int slides_;
    std::function<void()> open_;
};

// The brand is read as UTF-8. "ORMELA" with 12 slides gives "ORMELA – Vizuális Kalandtúra (12
// dia)".
QString presentationTitle(const char* brand, int slides) {
    return QString::fromUtf8(brand) + QStringLiteral(" – Vizuális Kalandtúra (") + QString::number(slides) +
           QStringLiteral(" dia)");
}

} // namespace

// The order matters: the build methods set expandButton_, banner_ and search_, and the cards and
// the no-results label must exist before applyQuery touches them. The search field is therefore
// connected near the end.
HelpScreen::HelpScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("helpScreen"));
    const std::vector<HelpSection>& sections = helpSections();
    searchTexts_.reserve(sections.size());
    // The search texts are put together once, so a keystroke matches against ready strings.
    for (const HelpSection& section : sections) searchTexts_.push_back(helpSectionSearchText(section));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(buildHeader());
    banner_ = buildPresentationBanner();
    layout->addWidget(banner_);
    layout->addWidget(buildSearchCard());

    list_ = new QScrollArea(this);
    list_->setObjectName(QStringLiteral("helpChapterList"));
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selector names this one scroll area, so the transparent background does not spread to
    // the cards inside it.
    list_->setStyleSheet(QStringLiteral("QScrollArea#helpChapterList { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("helpChapterContent"));
    auto* listLayout = new QVBoxLayout(content);
    listLayout->setContentsMargins(0, 0, 6, 0);
    listLayout->setSpacing(10);
    for (int i = 0; i < int(sections.size()); ++i) {
        auto* card = new HelpSectionCard(sections[size_t(i)], i, content);
        // The card reports its own position, which is looked up in the content again. The visuals
        // are passed by value, so the lightbox works on its own copy.
        connect(card, &HelpSectionCard::visualActivated, this, [this](int position, int visual) {
            const HelpSection& section = helpSections()[size_t(position)];
            openLightbox(section.title, visual, section.visuals);
        });
        cards_.push_back(card);
        listLayout->addWidget(card);
    }
    // Sits in the same scrolled column as the cards; applyQuery shows it when no chapter matches.
    noResults_ = plainLabel(QStringLiteral("Nincs a keresésnek megfelelő súgófejezet."), content, 15, QFont::Normal,
                            AppTheme::light().mutedText());
    noResults_->setObjectName(QStringLiteral("helpNoResults"));
    noResults_->setAlignment(Qt::AlignCenter);
    noResults_->setContentsMargins(0, 40, 0, 40);
    listLayout->addWidget(noResults_);
    // Takes the spare height, so a few closed cards stay together at the top.
    listLayout->addStretch(1);
    content->setStyleSheet(QStringLiteral("#helpChapterContent { background: transparent; }"));
    list_->setWidget(content);
    layout->addWidget(list_, 1);

    connect(search_, &QLineEdit::textChanged, this, &HelpScreen::applyQuery);
    // The manual needs the settings; start reading them with the page.
    (void)state_.appSettings().value();
    // Fills shown_ and sets the visibility of the cards, but the applyKey(false) inside it returns
    // early when the query is empty: the flags are still false and equal to the applied ones. The
    // forced call after it gives the cards their first open or closed state.
    applyQuery(QString());
    applyKey(true);
}

// The texts take the stretch, so the two buttons keep their width and the title and subtitle wrap
// on a narrow page.
QWidget* HelpScreen::buildHeader() {
    const AppTheme& theme = AppTheme::light();
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = plainLabel(QStringLiteral("Súgó és Képes Felhasználói Kézikönyv"), header, 22, QFont::Bold,
                             theme.colors().onSurface);
    title->setObjectName(QStringLiteral("helpTitle"));
    title->setWordWrap(true);
    auto* subtitle = plainLabel(QStringLiteral("Lépésről lépésre vizuális útmutató infografikákkal, képernyőfotókkal "
                                               "és kinagyított képrészletekkel"),
                                header, 13, QFont::Normal, theme.mutedText());
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    expandButton_ = new Button(QStringLiteral("unfold_more"), QStringLiteral("Összes kinyitása"),
                               Button::Variant::Outlined, header);
    expandButton_->setObjectName(QStringLiteral("helpExpandAll"));
    connect(expandButton_, &QPushButton::clicked, this, &HelpScreen::toggleExpandAll);
    auto* manual = new Button(QStringLiteral("picture_as_pdf"), QStringLiteral("Képes kézikönyv (PDF)"),
                              Button::Variant::Filled, header);
    manual->setObjectName(QStringLiteral("helpManualButton"));
    connect(manual, &QPushButton::clicked, this, [this] {
        // The work may fail after the page is gone. The guarded pointer is null then, and the
        // handler shows nothing instead of using a deleted widget.
        QPointer<HelpScreen> self(this);
        startDetached([this] { return printManual(); },
                      [self](std::exception_ptr error) {
                          if (self)
                              Snackbar::show(self, QStringLiteral("Hiba: ") + errorMessage(error), SnackbarKind::Error);
                      });
    });
    row->addWidget(expandButton_, 0, Qt::AlignVCenter);
    row->addWidget(manual, 0, Qt::AlignVCenter);
    return header;
}

// The counts are taken once and written into the labels as fixed texts. applyQuery hides the
// returned widget while a search is active.
QWidget* HelpScreen::buildPresentationBanner() {
    const std::vector<HelpVisualItem>& slides = helpPresentationSlides();
    const HelpVisualCounts counts = helpVisualCounts(helpSections(), slides);
    const int slideCount = counts.slides;

    auto* banner = new GradientCard(this);
    banner->setObjectName(QStringLiteral("helpBanner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(18, 16, 20, 16);
    row->setSpacing(18);

    // front() needs at least one slide, hence the test. Without slides the thumbnail still
    // appears, but openLightbox ignores the click.
    auto* thumbnail = new BannerThumbnail(
        slides.empty() ? QString() : slides.front().imageAsset, slideCount,
        [this, slideCount] { openLightbox(presentationTitle("ORMELA", slideCount), 0, helpPresentationSlides()); },
        banner);
    row->addWidget(thumbnail, 0, Qt::AlignVCenter);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(6);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(10);
    auto* chip = plainLabel(QStringLiteral("KÉPES ÚTMUTATÓ"), banner, 11, QFont::Bold, Qt::white);
    chip->setObjectName(QStringLiteral("helpBannerChip"));
    chip->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 0.2); border-radius: 9px; padding: 2px 9px;"));
    auto* countLine =
        plainLabel(QString::number(counts.slides) + QStringLiteral(" infografika") + QStringLiteral("  •  ") +
                       QString::number(counts.screenshots) + QStringLiteral(" képernyőkép") + QStringLiteral("  •  ") +
                       QString::number(counts.detailCrops) + QStringLiteral(" kinagyított képrészlet"),
                   banner, 12, QFont::Medium, QColor(255, 255, 255, 0xE6));
    countLine->setObjectName(QStringLiteral("helpBannerCounts"));
    countLine->setWordWrap(true);
    chipRow->addWidget(chip, 0, Qt::AlignVCenter);
    chipRow->addWidget(countLine, 1, Qt::AlignVCenter);
    middle->addLayout(chipRow);
    auto* title = plainLabel(QStringLiteral("ORMELA – Kalandtúra"), banner, 17, QFont::Bold, Qt::white);
    middle->addWidget(title);
    auto* text = plainLabel(
        QStringLiteral("Nézd végig a teljes ") + QString::number(slideCount) +
            QStringLiteral(" diás bemutatót nagy képernyőn, vagy nyisd le az alábbi fejezeteket a valódi ORMELA "
                           "képernyőfotókért és magyarázott képrészletekért. Bármelyik ábrára kattintva nagyítható!"),
        banner, 13, QFont::Normal, QColor(255, 255, 255, 0xD9));
    text->setObjectName(QStringLiteral("helpBannerText"));
    text->setWordWrap(true);
    middle->addWidget(text);
    row->addLayout(middle, 1);

    auto* start = new QPushButton(Icons::icon(QStringLiteral("slideshow"), kBannerButtonText),
                                  QStringLiteral("Kalandtúra indítása"), banner);
    start->setObjectName(QStringLiteral("helpStartTour"));
    start->setCursor(Qt::PointingHandCursor);
    start->setIconSize(QSize(20, 20));
    QFont font = start->font();
    font.setBold(true);
    font.setPixelSize(14);
    start->setFont(font);
    // The rules are tied to the object name and leave other buttons alone. name() gives the colour
    // as #rrggbb, so %1 becomes #1e3a8a.
    start->setStyleSheet(QStringLiteral("QPushButton#helpStartTour { background: white; color: %1; border: none; "
                                        "border-radius: 20px; padding: 9px 18px; }"
                                        "QPushButton#helpStartTour:hover { background: #E0F2FE; }")
                             .arg(kBannerButtonText.name()));
    connect(start, &QPushButton::clicked, this,
            [this, slideCount] { openLightbox(presentationTitle("NIDORA", slideCount), 0, helpPresentationSlides()); });
    row->addWidget(start, 0, Qt::AlignVCenter);
    return banner;
}

// Creates the field without connecting it; the constructor does that once everything the filter
// touches exists.
QWidget* HelpScreen::buildSearchCard() {
    auto* card = new Card(this);
    card->contentLayout()->setContentsMargins(12, 10, 12, 10);
    search_ = new QLineEdit(card);
    search_->setObjectName(QStringLiteral("helpSearch"));
    search_->setPlaceholderText(QStringLiteral("Keresés a súgóban és képmagyarázatokban (pl. KSH, OSAP, TAJ, "
                                               "térítési díj, felhős mentés)"));
    search_->setAccessibleName(QStringLiteral("Keresés a súgóban és képmagyarázatokban"));
    search_->addAction(Icons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    // Bounds the text that applyQuery has to normalize and match at each change.
    search_->setMaxLength(500);
    card->contentLayout()->addWidget(search_);
    return card;
}

// The steps depend on each other: query_ and shown_ are set first because applyKey reads both, and
// visibility comes before the bodies because ensureBody skips a hidden card.
void HelpScreen::applyQuery(const QString& text) {
    query_ = normalizedHelpQuery(text);
    shown_ = filterHelpSections(searchTexts_, query_);
    const bool active = !query_.isEmpty();
    banner_->setVisible(!active);
    // Walks the cards and the matches side by side, which needs shown_ in ascending order. With
    // five cards and shown_ = {1, 3}, next becomes 1 at card 1 and 2 at card 3, and cards 0, 2 and
    // 4 are hidden. An index out of order would stop the walk and hide the matches after it.
    size_t next = 0;
    for (int i = 0; i < int(cards_.size()); ++i) {
        const bool visible = next < shown_.size() && shown_[next] == i;
        if (visible) ++next;
        cards_[size_t(i)]->setVisible(visible);
    }
    noResults_->setVisible(shown_.empty());
    // Unforced, so refining a query keeps the cards as the reader opened or closed them by hand.
    applyKey(false);
    // A chapter shown again that was opened meanwhile gets its body now.
    for (int i : shown_) cards_[size_t(i)]->ensureBody();
}

// Flipping the flag makes it differ from the applied one, so the unforced applyKey goes through
// and also resets cards toggled by hand. The label and icon name what the next click will do.
void HelpScreen::toggleExpandAll() {
    expandAll_ = !expandAll_;
    expandButton_->setText(expandAll_ ? QStringLiteral("Összecsukás") : QStringLiteral("Összes kinyitása"));
    expandButton_->setIconName(expandAll_ ? QStringLiteral("unfold_less") : QStringLiteral("unfold_more"));
    applyKey(false);
}

// The key is the pair of expand-all and whether a query is active, not the query text. The first
// letter that makes the query non-empty resets the cards, further letters do not, and clearing the
// field resets them again. force skips the comparison for the first run, when nothing has been
// applied yet.
void HelpScreen::applyKey(bool force) {
    const bool active = !query_.isEmpty();
    if (!force && expandAll_ == appliedExpandAll_ && active == appliedQueryActive_) return;
    appliedExpandAll_ = expandAll_;
    appliedQueryActive_ = active;
    // Inverts shown_ into a list position per card: shown_ = {2, 5} gives 0 for card 2, 1 for card
    // 5 and -1 for the rest. Hidden cards get their state too, so they are right when a later
    // query shows them.
    std::vector<int> shownPosition(cards_.size(), -1);
    for (int p = 0; p < int(shown_.size()); ++p) shownPosition[size_t(shown_[size_t(p)])] = p;
    for (size_t i = 0; i < cards_.size(); ++i)
        cards_[i]->setExpanded(helpSectionInitiallyOpen(expandAll_, active, shownPosition[i]));
    // The cards may have changed height, so the old offset could point into another chapter.
    list_->verticalScrollBar()->setValue(0);
}

// Takes its arguments by value so that they can be moved on into the coroutine. An empty list
// opens nothing.
void HelpScreen::openLightbox(QString title, int index, std::vector<HelpVisualItem> visuals) {
    if (visuals.empty()) return;
    startDetached(showLightbox(std::move(title), index, std::move(visuals)));
}

// The page is the dialog's parent, so the dialog cannot outlive it. The coroutine stays suspended
// until awaitDialog is done.
QCoro::Task<void> HelpScreen::showLightbox(QString title, int index, std::vector<HelpVisualItem> visuals) {
    auto* dialog = new HelpVisualLightboxDialog(std::move(visuals), index, std::move(title), this);
    co_await awaitDialog(dialog);
}

// Hands the preview an operation that builds the PDF instead of a finished document. An error
// thrown on the way leaves through the task and reaches the handler given to startDetached in
// buildHeader.
QCoro::Task<void> HelpScreen::printManual() {
    DocumentServices& services = state_.documentServices();
    const auto& stored = state_.appSettings().value();
    // The settings are copied before the coroutine first suspends, and the operation holds its own
    // copy, so a later change does not affect this manual. When no settings are loaded yet, an
    // empty map is used.
    const SettingsMap settings = stored ? *stored : SettingsMap();
    DocumentServices::BuildOperation build = [&services, settings] { return services.buildUserManualPdf(settings); };
    co_await services.showPdfPreview(std::move(build), this, QStringLiteral("ormela_felhasznaloi_kezikonyv.pdf"),
                                     QStringLiteral("ORMELA – Képes Felhasználói Kézikönyv"));
}

} // namespace nidora
