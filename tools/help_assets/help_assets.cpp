// Makes the pictures of the built-in help: the twelve slides as title cards, screenshots of our
// own screens over a small made-up register, crops cut from them, and a title card where a
// picture's screen or control cannot be shown. Run through scripts/make-help-assets (offscreen platform):
//   help_assets <output folder, e.g. assets/help>

#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/help/help_content.h"
#include "core/pdf/nidora_pdf_service.h"
#include "core/pdf/ui/pdf_preview_dialog.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "features/agreement/agreement_screen.h"
#include "features/auth/login_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/enrollment/enrollment_application_screen.h"
#include "features/enrollment_book/enrollment_book_screen.h"
#include "features/group_journal/group_journal_screen.h"
#include "features/group_journal/tabs/journal_children_tab.h"
#include "features/ksh/ksh_report_screen.h"
#include "features/search/search_screen.h"
#include "features/settings/settings_screen.h"

#include "support/async_test.h"
#include "support/document_samples.h"
#include "support/fake_auth_repository.h"
#include "support/fake_group_journal_repository.h"
#include "support/fake_network_controller.h"
#include "support/fake_nidora_repository.h"
#include "support/ksh_register.h"
#include "support/sample_register.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextOption>

#include <cstdio>
#include <functional>
#include <map>

using namespace nidora;
using namespace nidora::test;

namespace {

// Draws or grabs the pictures of the help and writes them to the output folder, scaling PNGs down
// to the width below. main paints the slides first, then opens the real screens one after another
// over a seeded temporary register, waits for each to load, and hands the grabs and their crops to
// one Generator. The Generator remembers the file names it was given and whether a write failed.
// At the end main compares those names with the pictures the help sections ask for; a failed write
// or a missing picture makes the run exit with 1.
constexpr int kShotWidth = 1000;        // screenshots are stored at most this wide
// titleCard places its parts at fixed pixel positions made for this size (its text runs from x 90
// to 1190), so a new size needs new coordinates there too.
constexpr QSize kSlideSize(1280, 720);  // slides and title cards
const QColor kNavy(0x0B, 0x25, 0x45);   // the help banner's dark blue
const QColor kTeal(0x0E, 0x74, 0x90);   // the theme colour
const QColor kViolet(0x5B, 0x4B, 0xDB); // the slide kind
const QColor kGold(0xF5, 0xB9, 0x42);

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

// The slide and placeholder picture: gradient, logo, a chip, the title and the caption.
QImage titleCard(const QString& chip, const QString& title, const QString& caption, const QString& corner) {
    QImage card(kSlideSize, QImage::Format_RGB32);
    QPainter p(&card);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, kSlideSize.width(), kSlideSize.height());
    bg.setColorAt(0, kNavy);
    bg.setColorAt(1, kTeal);
    p.fillRect(card.rect(), bg);
    // A soft circle and a gold rule as the brand's ornament.
    p.setPen(Qt::NoPen);
    // The pen is off, so only the faint fill shows. The circle reaches x 1430 and y -180, past the
    // right and top edges, and the painter clips it to an arc in the corner.
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawEllipse(QPointF(1130, 120), 300, 300);
    p.setBrush(kGold);
    p.drawRoundedRect(QRectF(90, 250, 120, 8), 4, 4);

    const QPixmap logo(QStringLiteral(":/assets/brand/ormela_logo.png"));
    // A null pixmap means the resource is not built into the program; the card is then drawn
    // without a logo instead of failing.
    if (!logo.isNull())
        p.drawPixmap(QRect(90, 70, 96, 96), logo.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    QFont font(AppTheme::fontFamily());
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    // The chip is as wide as its text: measured in the font set just above, then padded by 18 px
    // left and right and 8 px above and below. Changing the font after this line would leave the
    // box the wrong size.
    const QRectF chipText = QFontMetricsF(font).boundingRect(chip).adjusted(-18, -8, 18, 8);
    // Centred on y 118, the middle of the logo (70 + 96 / 2), whatever height the font gives the
    // chip.
    const QRectF chipRect(210, 118 - chipText.height() / 2, chipText.width(), chipText.height());
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawRoundedRect(chipRect, chipRect.height() / 2, chipRect.height() / 2);
    p.setPen(Qt::white);
    p.drawText(chipRect, Qt::AlignCenter, chip);

    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    // A title of more than 40 characters gets the smaller size so that it wraps into the 200 px
    // reserved for it; the caption starts at a fixed y 500 and does not move down for a longer
    // title.
    font.setPixelSize(title.size() > 40 ? 54 : 66);
    p.setFont(font);
    p.drawText(QRectF(90, 290, 1100, 200), title, wrap);
    font.setBold(false);
    font.setPixelSize(30);
    p.setFont(font);
    p.setPen(QColor(0xE0, 0xF2, 0xF7));
    p.drawText(QRectF(90, 500, 1100, 150), caption, wrap);
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 170));
    p.drawText(QRectF(90, 650, 1100, 40), Qt::AlignRight | Qt::AlignVCenter, corner);
    return card;
}

// The picture of a page not built yet: the page's look (light ground, white card) with the
// picture's title and caption. Flat colours keep the PNG small.
QImage pageCard(const QString& kind, const QString& title, const QString& caption) {
    // Wider than kShotWidth, so save() shrinks the PNG from 1100×619 to 1000 px wide, about 563 px
    // high. The positions below are in the unscaled size.
    const QSize size(1100, 619);
    QImage card(size, QImage::Format_RGB32);
    card.fill(QColor(AppTheme::kScaffoldBackground));
    QPainter p(&card);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(60, 60, size.width() - 120, size.height() - 120);
    p.setPen(QPen(QColor(0xCF, 0xD8, 0xDC), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(panel, AppTheme::kCardRadius * 2, AppTheme::kCardRadius * 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    p.drawRoundedRect(QRectF(panel.left(), panel.top(), panel.width(), 14), 7, 7);

    const QPixmap logo(QStringLiteral(":/assets/brand/ormela_logo.png"));
    if (!logo.isNull())
        p.drawPixmap(QRect(110, 120, 80, 80), logo.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    QFont font(AppTheme::fontFamily());
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    const QRectF chipText = QFontMetricsF(font).boundingRect(kind).adjusted(-16, -7, 16, 7);
    // Centred on y 160, the middle of the 80 px logo that starts at y 120.
    const QRectF chipRect(215, 160 - chipText.height() / 2, chipText.width(), chipText.height());
    p.setBrush(kTeal);
    p.drawRoundedRect(chipRect, chipRect.height() / 2, chipRect.height() / 2);
    p.setPen(Qt::white);
    p.drawText(chipRect, Qt::AlignCenter, kind);

    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    font.setPixelSize(44);
    p.setFont(font);
    p.setPen(QColor(0x26, 0x32, 0x38));
    p.drawText(QRectF(110, 240, 880, 130), title, wrap);
    font.setBold(false);
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(QColor(0x54, 0x6E, 0x7A));
    p.drawText(QRectF(110, 390, 880, 120), caption, wrap);
    return card;
}

// Gives up after `ms` and returns false. The callers here ignore the result and test what they
// waited for, or grab what is there.
bool waitFor(const std::function<bool()>& pred, int ms = 20000) {
    return waitUntil(pred, ms);
}

// Lets queued reads land and the widgets repaint.
void settle(int ms = 400) {
    // A condition that never holds turns the wait into a fixed pause of `ms`.
    waitUntil([] { return false; }, ms);
}

// The pause before the grab is built in, so a caller that has just changed something gets at least
// 400 ms for it to show. The result is in device pixels, which is why crops are computed from the
// picture's size and not from the widget's.
QImage grabWidget(QWidget* w) {
    settle();
    return w->grab().toImage();
}

// An empty name accepts whichever visible dialog comes first; otherwise the object name must match
// exactly.
QDialog* visibleDialog(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w);
            d && d->isVisible() && (objectName.isEmpty() || d->objectName() == objectName))
            return d;
    return nullptr;
}

// Writes the pictures and keeps the account of them. Every picture goes through save(), also the
// cards and the crops, so made() and failed() cover the whole run.
class Generator {
public:
    explicit Generator(QString out) : out_(std::move(out)) {}

    // The visual of the help content stored under this asset path, for its texts.
    static const HelpVisualItem* visualOf(const QString& file) {
        // Compares the full asset path, so `file` is a bare file name such as "search.png". Null
        // when no section of the help uses it.
        for (const auto& section : helpSections())
            for (const auto& visual : section.visuals)
                if (visual.imageAsset == QStringLiteral("assets/help/") + file) return &visual;
        return nullptr;
    }

    // Takes the picture by value because it may be scaled and is converted before writing. Only
    // .png names are limited in width; a .jpg slide keeps its 1280 px. A 1320×820 screen is stored
    // as 1000×621.
    void save(const QString& file, QImage picture) {
        if (file.endsWith(QStringLiteral(".png")) && picture.width() > kShotWidth)
            picture = picture.scaledToWidth(kShotWidth, Qt::SmoothTransformation);
        picture = picture.convertToFormat(QImage::Format_RGB888); // no alpha channel in the file
        const QString path = out_ + QLatin1Char('/') + file;
        // The last argument means something different for each format: JPEG quality 72 loses
        // detail to save space, while for PNG 0 asks for the strongest compression and loses
        // nothing.
        const bool ok =
            file.endsWith(QStringLiteral(".jpg")) ? picture.save(path, "JPG", 72) : picture.save(path, "PNG", 0);
        say((ok ? QStringLiteral("  ") : QStringLiteral("  HIBA ")) + path +
            QStringLiteral(" %1×%2").arg(picture.width()).arg(picture.height()));
        if (!ok) failed_ = true;
        // Recorded even when the write failed: that case is already held in failed_, and the
        // missing list in main is left for pictures that were never attempted.
        made_.insert(file);
    }

    // A title card in place of a screen or control that cannot be shown.
    void saveCard(const QString& file) {
        // A file that no help section names still gets a card, with the file name as its title and
        // no caption.
        const HelpVisualItem* v = visualOf(file);
        const QString title = v ? v->title : file;
        const QString caption = v ? v->caption : QString();
        save(file, pageCard(v ? helpVisualKindLabel(v->kind).toUpper() : QStringLiteral("ORMELA"), title, caption));
    }

    // The screen grabbed at `size`; crops cut from the grab by fractions of its size.
    void saveScreen(QWidget* screen, const QString& file, const std::vector<std::pair<QString, QRectF>>& crops = {},
                    QSize size = QSize(1320, 820)) {
        // Crops are cut from the full-size grab before save() scales anything. On a grab 820 px
        // high a crop height of 0.58 is 475.6, cut down to 475 rows. An empty `file` writes the
        // crops alone, which lets a caller use a taller window just for them.
        screen->resize(size);
        screen->show();
        const QImage shot = grabWidget(screen);
        if (!file.isEmpty()) save(file, shot);
        for (const auto& [name, f] : crops)
            save(name, shot.copy(QRect(int(f.x() * shot.width()), int(f.y() * shot.height()),
                                       int(f.width() * shot.width()), int(f.height() * shot.height()))));
        // Hidden but not destroyed, so the same screen can be passed in again at another size or
        // after a click.
        screen->hide();
    }

    bool failed() const { return failed_; }
    // Bare file names, without the output folder; main compares them with the last part of each
    // asset path.
    const QSet<QString>& made() const { return made_; }

private:
    // The folder must exist before the first save(), which does not create it; main does so before
    // it builds the Generator.
    QString out_;
    bool failed_ = false;
    QSet<QString> made_;
};

// A register whose statistics agree, so the check band is green: admitted children of every age
// column on both sites, one waiting and one finished.
std::vector<ChildSummary> cleanRegister() {
    // These strings are data the statistics count by, not labels: the site names have to match the
    // nurseries that main puts into the fake repository.
    const QString admitted = QStringLiteral("Felvételt nyert");
    const QString a = QStringLiteral("Napsugár Bölcsőde");
    const QString b = QStringLiteral("Mókus Bölcsőde");
    const struct {
        const char* name;
        const char* gender;
        const char* birth;
        QString site;
    } rows[] = {
        {"Kiss Bence", "fiú", "2024-08-01", a},    {"Nagy Zoé", "lány", "2024-10-05", b},
        {"Tóth Levente", "fiú", "2024-03-10", a},  {"Szabó Hanna", "lány", "2023-11-20", a},
        {"Horváth Máté", "fiú", "2023-04-15", b},  {"Farkas Emma", "lány", "2022-12-01", a},
        {"Papp Luca", "lány", "2022-06-10", b},    {"Molnár Dominik", "fiú", "2022-03-01", a},
        {"Balogh Olivér", "fiú", "2023-07-22", b}, {"Varga Lili", "lány", "2024-01-18", a},
    };
    std::vector<ChildSummary> out;
    // Numbers the rows from 1, giving ids k1 to k10. The child on the waiting list is added by
    // hand as k11 below, so an extra row here needs that id and number moved on.
    qint64 n = 0;
    for (const auto& r : rows) {
        ++n;
        out.push_back(kshChild({QStringLiteral("k%1").arg(n),
                                QString::fromUtf8(r.name),
                                n,
                                QString::fromUtf8(r.gender),
                                QString::fromLatin1(r.birth),
                                admitted,
                                QStringLiteral("2024-06-01"),
                                QStringLiteral("2024-09-02"),
                                {},
                                {},
                                r.site}));
    }
    // The one child who is not admitted.
    out.push_back(kshChild({"k11", "Fekete Noel", 11, "fiú", "2024-05-02", "Várólistás", "2025-02-01", {}, {}, {}, a}));
    return out;
}

// A preview dialog over a window-sized host, showing the bytes; its box is the picture.
QImage previewOf(QByteArray bytes, const QString& title) {
    // The host lives on the stack and is the dialog's parent, so it has to outlast the dialog; it
    // also gives the dialog a window to lie over.
    QWidget host;
    host.resize(1320, 900);
    host.show();
    // The dialog asks for its document through a coroutine. The bytes are already made, so this
    // one only hands out a copy of them, as often as it is called.
    auto build = [bytes]() -> QCoro::Task<QByteArray> { co_return QByteArray(bytes); };
    auto* dialog = new PdfPreviewDialog(build, QStringLiteral("minta.pdf"), title, &host);
    bool shown = false;
    // Connected before show(), so that a signal sent while the dialog is being shown is not lost.
    QObject::connect(dialog, &PdfPreviewDialog::pagesShown, [&shown] { shown = true; });
    dialog->show();
    // Pages appear some time after the dialog does; a grab taken at once could catch the box
    // without them. After 20 seconds the grab is taken anyway.
    waitFor([&] { return shown; });
    const QImage picture = grabWidget(dialog->box());
    // Deleted while `shown` still exists, because the connected lambda writes to it by reference.
    // Left to the host, the dialog would go only after `shown` was gone.
    delete dialog;
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    // Comes before the argument check because QApplication takes Qt's own options, such as
    // -platform, out of argc and argv; what is left in argv[1] is the folder.
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    AppTheme::install(app);
    if (argc < 2) {
        say(QStringLiteral("Használat: help_assets <kimeneti mappa>"));
        // 2 stands for wrong usage; a run that started but did not make every picture ends with 1.
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    Generator gen(out);

    // Slides.
    const auto& slides = helpPresentationSlides();
    for (size_t i = 0; i < slides.size(); ++i) {
        const HelpVisualItem& s = slides[i];
        // Keeps what follows the first " – " of the title: "A – B – C" gives "B – C". A title
        // without that separator gives an empty text.
        const QString text = s.title.section(QStringLiteral(" – "), 1);
        // The last path part is the file name: "assets/help/x.jpg" becomes "x.jpg", written
        // straight into the output folder.
        gen.save(s.imageAsset.section(QLatin1Char('/'), -1),
                 titleCard(QStringLiteral("KÉPES ÚTMUTATÓ"), text, s.caption,
                           QStringLiteral("%1 / %2").arg(i + 1).arg(slides.size())));
    }

    // Our screens over a made-up register in a temporary folder, signed in as the director.
    QTemporaryDir folder;
    // One value for both the database callback below and the admin's sign-in after the login
    // picture.
    const QString password = QStringLiteral("Minta-Igazgato-1");
    auto db = std::make_shared<AppDatabase>(folder.filePath(QStringLiteral("nidora.sqlite")),
                                            [password] { return std::optional<QString>(password); });
    auto controller = std::make_shared<FakeNetworkController>();
    auto state = std::make_unique<AppState>(db, controller);
    seedRegister(*state, *db);
    seedJournal(db);
    // Two accounts with other roles, made before the settings screen is opened for its users
    // picture.
    runSync(state->authRepository()->createUser(QStringLiteral("kata"), QStringLiteral("Kiss Katalin"),
                                                QStringLiteral("Minta-Ugyintezo-1"), UserRole(UserRole::Clerk)));
    runSync(state->authRepository()->createUser(QStringLiteral("olvaso"), QStringLiteral("Fekete Péter"),
                                                QStringLiteral("Minta-Olvaso-1"), UserRole(UserRole::Viewer)));

    {
        LoginScreen login(*state);
        login.resize(1320, 820);
        login.show();
        // Taken before anyone is signed in. On a 1320×820 grab the crop starts at (264, 136) and
        // is 792×546, narrow enough to be stored unscaled.
        const QImage shot = grabWidget(&login);
        // The sign-in card with some of the page around it.
        gen.save(QStringLiteral("login.png"),
                 shot.copy(QRect(shot.width() / 5, shot.height() / 6, shot.width() * 3 / 5, shot.height() * 2 / 3)));
    }
    // Has to come after the login picture and before the screens below, which are built on this
    // state; the statistics state copies the same user from here.
    state->setCurrentUser(runSync(state->authRepository()->signIn(QStringLiteral("admin"), password)));

    {
        SettingsScreen settings(*state);
        settings.resize(1320, 900);
        settings.show();
        const std::pair<int, const char*> tabs[] = {
            {SettingsScreen::Templates, "settings_templates.png"}, {SettingsScreen::General, "settings_general.png"},
            {SettingsScreen::Reasons, "settings_reasons.png"},     {SettingsScreen::Users, "settings_users.png"},
            {SettingsScreen::AuditLog, "settings_audit.png"},      {SettingsScreen::Network, "settings_network.png"},
        };
        for (const auto& [tab, file] : tabs) {
            settings.selectTab(tab);
            // Each tab gets 800 ms, and grabWidget adds its own 400, before its picture is taken.
            settle(800);
            const QImage shot = grabWidget(&settings);
            gen.save(QString::fromLatin1(file), shot);
            // The three mode cards under the tab strip.
            if (tab == SettingsScreen::Network)
                gen.save(QStringLiteral("network_mode_crop.png"),
                         shot.copy(QRect(0, shot.height() * 14 / 100, shot.width(), shot.height() * 19 / 100)));
        }
    }

    {
        GroupJournalScreen journal(*state);
        journal.resize(1320, 900);
        journal.show();
        // The journal loads its parts after it is shown. Until then there may be no current tab,
        // and the tab changes below would come too early.
        waitFor([&] { return journal.partsReady() && journal.currentTab() != nullptr; });
        journal.tabBar()->setCurrentIndex(GroupJournalScreen::DailyTab);
        settle(1000);
        gen.save(QStringLiteral("journal_daily.png"), grabWidget(&journal));
        journal.tabBar()->setCurrentIndex(GroupJournalScreen::ChildrenTab);
        settle(1000);
        gen.save(QStringLiteral("journal_children.png"), grabWidget(&journal));

        // Clicks the button, grabs the dialog it opens and closes it again. A missing button, or a
        // dialog that has not appeared in 5 seconds, gives a title card under the same file name,
        // so the help still has its picture. The click has to return while the dialog is open; a
        // dialog run in its own event loop would block here.
        const auto dialogShot = [&](QAbstractButton* button, const QString& name, const QString& file) {
            if (!button) return gen.saveCard(file);
            button->click();
            QDialog* dialog = nullptr;
            waitFor([&] { return (dialog = visibleDialog(name)) != nullptr; }, 5000);
            if (!dialog) return gen.saveCard(file);
            gen.save(file, grabWidget(dialog));
            dialog->reject();
            settle();
        };
        // Relies on the children tab having been selected last. On another tab the cast gives null
        // and dialogShot falls back to the card.
        auto* children = qobject_cast<JournalChildrenTab*>(journal.currentTab());
        dialogShot(children ? static_cast<QAbstractButton*>(children->addButton()) : nullptr,
                   QStringLiteral("addChildDialog"), QStringLiteral("journal_import.png"));
        dialogShot(journal.newJournalButton(), QStringLiteral("newJournalDialog"), QStringLiteral("journal_new.png"));
    }

    // The statistics page over the hand-counted register of the tests, as a workstation sees it.
    std::shared_ptr<const KshReportData> report;
    // Declared outside the block, like the report, because the screen and its state are destroyed
    // at the end of it while the PDF further down still needs both.
    QString reportSummary;
    {
        auto kshController = std::make_shared<FakeNetworkController>(NetworkMode::Client);
        // Builds the repositories this state gets as a workstation: in-memory fakes holding
        // cleanRegister(), so these figures do not depend on the seeded database.
        kshController->setRemoteFactory([](const ClientSessionHooks& hooks) {
            auto main = std::make_shared<FakeNidoraRepository>();
            main->children = cleanRegister();
            main->settings.insert(QStringLiteral("institution_name"), QStringLiteral("Napsugár Városi Bölcsőde"));
            for (const char* name : {"Napsugár Bölcsőde", "Mókus Bölcsőde"}) {
                db::Nursery n;
                // Id and name are the same text, equal to the site names in cleanRegister().
                n.id = n.name = QString::fromUtf8(name);
                main->nurseryRows.push_back(n);
            }
            return RemoteRepositories{main, std::make_shared<FakeAuthRepository>(hooks),
                                      std::make_shared<FakeGroupJournalRepository>()};
        });
        kshController->setHttpClientPresent(true);
        AppState kshState(db, kshController);
        kshState.setCurrentUser(state->currentUser());
        KshReportScreen ksh(kshState);
        ksh.resize(1320, 900);
        ksh.show();
        // The first report has to be there before the year is changed; the pause after the change
        // leaves time for the new one, which is read only after the grab.
        waitFor([&] { return ksh.report() != nullptr; });
        ksh.setTargetYear(2025);
        settle(1000);
        const QImage shot = grabWidget(&ksh);
        gen.save(QStringLiteral("ksh_check_crop.png"), shot.copy(QRect(0, 0, shot.width(), shot.height() * 3 / 5)));
        report = ksh.report();
        reportSummary = ksh.filterSummary();
    }

    // Documents in the preview dialog.
    const SettingsMap settings = runSync(state->nidoraRepository()->getSettings());
    gen.save(QStringLiteral("agreement_preview.png"),
             previewOf(runSync(NidoraPdfService::buildAgreementPdf(sampleChild(), sampleNurseries(), settings)),
                       QStringLiteral("Megállapodás 1–2. oldal")));
    {
        std::vector<EnrollmentBookEntry> entries;
        const char* names[] = {"Kiss Bence", "Nagy Zoé", "Szabó Hanna", "Horváth Máté", "Farkas Emma", "Papp Luca"};
        const char* births[] = {"2023-03-14", "2023-07-02", "2022-11-30", "2023-09-09", "2023-05-27", "2023-10-03"};
        // `names` and `births` are read by the same index, so a name added to one needs a birth
        // date in the other. Everything else in an entry is the same sample child with the same
        // guardians.
        for (size_t i = 0; i < std::size(names); ++i) {
            EnrollmentBookEntry e;
            const ChildAggregate sample = sampleChild();
            e.child = sample.child;
            e.child.fullName = QString::fromUtf8(names[i]);
            e.child.birthDate = QString::fromLatin1(births[i]);
            e.guardians = sample.guardians;
            e.assignedNurseryName = QStringLiteral("Napsugár Bölcsőde");
            e.admissionDate = QStringLiteral("2025-09-01");
            entries.push_back(e);
        }
        gen.save(QStringLiteral("enrollment_book_preview.png"),
                 previewOf(runSync(NidoraPdfService::buildEnrollmentBookPdf(entries, std::nullopt, settings, 2025)),
                           QStringLiteral("Felvételi könyv – 2025")));
    }
    // Null when the statistics page produced no report in time; the card then stands in for the
    // picture.
    if (report)
        gen.save(QStringLiteral("ksh_pdf_preview.png"),
                 previewOf(runSync(NidoraPdfService::buildKshAgeGroupReportPdf(reportSummary, report, settings)),
                           QStringLiteral("KSH – OSAP 1203")));
    else
        gen.saveCard(QStringLiteral("ksh_pdf_preview.png"));

    {
        DashboardScreen dashboard(*state);
        // The same screen twice: the ordinary window first, then one 1500 px high only for the
        // crops. There the charts run from y 555 to 840 and the lower cards from 832 to 1282, so
        // the two overlap by a few rows.
        gen.saveScreen(&dashboard, QStringLiteral("dashboard_top.png"));
        // Tall enough for the whole page: the charts and the lower cards cut from it.
        gen.saveScreen(&dashboard, QString(),
                       {{QStringLiteral("dashboard_charts_crop.png"), QRectF(0, 0.37, 1, 0.19)},
                        {QStringLiteral("dashboard_bottom.png"), QRectF(0, 0.555, 1, 0.3)}},
                       QSize(1320, 1500));
        SearchScreen search(*state);
        gen.saveScreen(&search, QStringLiteral("search.png"));
        // Set before the application and agreement screens are built, so that both open with this
        // child.
        state->setSelectedChildId(QStringLiteral("c1"));
        EnrollmentApplicationScreen application(*state);
        gen.saveScreen(&application, QStringLiteral("application.png"),
                       {{QStringLiteral("application_basics_crop.png"), QRectF(0, 0, 1, 0.58)}});
        AgreementScreen agreement(*state);
        gen.saveScreen(&agreement, QStringLiteral("agreement.png"),
                       {{QStringLiteral("agreement_header_crop.png"), QRectF(0, 0, 1, 0.42)}}, QSize(1320, 1100));
        gen.saveScreen(&agreement, QString(),
                       {{QStringLiteral("agreement_documents_crop.png"), QRectF(0, 0.8, 1, 0.2)}}, QSize(1320, 1100));
        EnrollmentBookScreen book(*state);
        gen.saveScreen(&book, QStringLiteral("enrollment_book_year.png"));
        // saveScreen() has hidden the book, so it is shown again before the year's button is
        // clicked. Without such a button the second picture is of the page as it stands.
        book.resize(1320, 820);
        book.show();
        settle();
        if (auto* open = book.findChild<QAbstractButton*>(QStringLiteral("openYear2025"))) open->click();
        settle();
        gen.saveScreen(&book, QStringLiteral("enrollment_book_list.png"));
    }

    // Every picture the help names must exist.
    QStringList missing;
    // Only the pictures of the help sections are checked; the slides come from their own list
    // above.
    for (const auto& section : helpSections())
        for (const auto& visual : section.visuals)
            if (!gen.made().contains(visual.imageAsset.section(QLatin1Char('/'), -1))) missing << visual.imageAsset;
    // Several sections may use the same picture; it is reported once.
    missing.removeDuplicates();
    for (const QString& m : missing) say(QStringLiteral("HIÁNYZIK: ") + m);
    state.reset();
    return gen.failed() || !missing.isEmpty() ? 1 : 0;
}
