// The help page and its picture viewer. A keystroke in the search field (narrowing "ta" to "taj"
// and widening back in turn) to the repainted chapter list, against a plain repaint of the same
// list; the lightbox's Right arrow to the next slide painted, with nothing decoded beforehand and
// after the slide before was viewed (the next one prepared meanwhile), against decoding that slide
// and scaling it to the viewer alone.
#include "core/database/app_database.h"
#include "core/help/help_content.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "features/help/help_lightbox_dialog.h"
#include "features/help/help_pictures.h"
#include "features/help/help_screen.h"

#include <QApplication>
#include <QEventLoop>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace nidora;

namespace {

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<NetworkController> controller = std::make_shared<StandaloneNetworkController>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<HelpScreen> screen;

    Fixture() {
        db = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("nidora.sqlite")),
                                           [] { return std::optional<QString>(QStringLiteral("Bench-Admin-1")); });
        state = std::make_unique<AppState>(db, controller);
        screen = std::make_unique<HelpScreen>(*state);
        screen->resize(1070, 820);
        screen->show();
        QCoreApplication::processEvents();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

void typeKey(QWidget* target, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void BM_HelpListRepaint(benchmark::State& state) {
    Fixture& f = fixture();
    f.screen->searchField()->setText(QStringLiteral("ta"));
    settle();
    for (auto _ : state) {
        f.screen->chapterList()->viewport()->repaint();
        settle();
    }
}
BENCHMARK(BM_HelpListRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HelpSearchKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    QLineEdit* search = f.screen->searchField();
    search->setText(QStringLiteral("ta"));
    search->setCursorPosition(2);
    settle();
    int n = 0;
    for (auto _ : state) {
        const bool add = (n++ % 2) == 0;
        typeKey(search, add ? Qt::Key_J : Qt::Key_Backspace, add ? QStringLiteral("j") : QString());
        // The layout and the repaint the change asked for, as the event loop runs them.
        settle();
    }
}
BENCHMARK(BM_HelpSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// The size the viewer fits a slide into, from a lightbox laid out like the one measured.
QSize viewerSize() {
    HelpVisualLightboxDialog box(helpPresentationSlides(), 0, QStringLiteral("Bemutató"), nullptr);
    box.show();
    settle();
    return box.view()->viewport()->size();
}

void BM_SlideDecodeAndScale(benchmark::State& state) {
    const QSize box = viewerSize();
    const auto& slides = helpPresentationSlides();
    int n = 0;
    for (auto _ : state) {
        QImageReader reader(helpAssetResourcePath(slides[size_t(1 + n++ % 11)].imageAsset));
        const QImage image = reader.read();
        const QImage scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}
BENCHMARK(BM_SlideDecodeAndScale)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the event loop until the lightbox's prefetch has started and ended and what its threads
// posted is handled.
void drainBackground() {
    QEventLoop wait;
    QTimer::singleShot(60, &wait, &QEventLoop::quit);
    wait.exec();
    do {
        QThreadPool::globalInstance()->waitForDone();
        settle();
    } while (QThreadPool::globalInstance()->activeThreadCount() > 0);
}

// Right, and the repaint it asked for.
void pressRightUntilPainted(HelpVisualLightboxDialog& box) {
    typeKey(&box, Qt::Key_Right, QString());
    settle();
}

// Nothing decoded beforehand: the slide is decoded and scaled after the press.
void BM_LightboxNextSlideCold(benchmark::State& state) {
    HelpVisualLightboxDialog box(helpPresentationSlides(), 0, QStringLiteral("Bemutató"), nullptr);
    box.show();
    drainBackground();
    for (auto _ : state) {
        state.PauseTiming();
        if (box.index() == box.count() - 1) box.goTo(0);
        drainBackground();
        HelpPictures::clear();
        state.ResumeTiming();
        pressRightUntilPainted(box);
    }
}
BENCHMARK(BM_LightboxNextSlideCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// As a user pages: the next slide was prepared while the current one was shown.
void BM_LightboxNextSlideAfterViewing(benchmark::State& state) {
    HelpVisualLightboxDialog box(helpPresentationSlides(), 0, QStringLiteral("Bemutató"), nullptr);
    box.show();
    drainBackground();
    for (auto _ : state) {
        state.PauseTiming();
        if (box.index() == box.count() - 1) {
            HelpPictures::clear();
            box.goTo(0);
        }
        drainBackground();
        state.ResumeTiming();
        pressRightUntilPainted(box);
    }
}
BENCHMARK(BM_LightboxNextSlideAfterViewing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture().screen.reset();
    return 0;
}
