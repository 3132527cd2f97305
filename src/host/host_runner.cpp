#include "host_runner.h"

#include "host_window.h"
#include "platform/com_apartment.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/title_bar_theme.h"
#include "window_placement.h"

#include "core/window/app_entry.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "nidora_app: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
    return 1;
}

} // namespace

namespace nidora::host {

int runHost(int argc, char** argv, const std::function<void(QApplication&, HostWindow&)>& beforeLoop) {
    prepareConsole();
    const bool comEntered = enterComApartment();
    std::vector<std::string> arguments = readCommandLineArguments(argc, argv);

    QApplication application(argc, argv);
    // The program ends when its window closes, whatever else the application has opened.
    application.setQuitOnLastWindowClosed(false);

    // Declared before the window: the window's content comes from the library, so the window
    // goes first. The library is never unloaded; objects parented to the application may
    // still run its code until the very end.
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app")));

    HostWindow window;
    window.setWindowTitle(QStringLiteral("ORMELA | BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER"));
    window.move(kFirstWindowPosition);
    window.resize(kFirstWindowSize);
    applySystemTheme(reinterpret_cast<void*>(window.winId()));

    if (!library.load())
        return fail(QStringLiteral("az alkalmazás könyvtára nem tölthető be: %1").arg(library.errorString()));
    const auto start = reinterpret_cast<NidoraAppStartFn>(library.resolve(NIDORA_APP_ENTRY_SYMBOL));
    if (start == nullptr)
        return fail(QStringLiteral("az alkalmazás könyvtárában nincs „%1” belépési pont (%2).")
                        .arg(QLatin1String(NIDORA_APP_ENTRY_SYMBOL), library.fileName()));

    std::vector<char*> appArgv;
    for (std::string& argument : arguments) appArgv.push_back(argument.data());
    appArgv.push_back(nullptr);
    const int started = start(&window, &window.closeChannel(), static_cast<int>(arguments.size()), appArgv.data());
    if (started != 0) return fail(QStringLiteral("az alkalmazás nem indult el (kód: %1).").arg(started));

    // Placed once the application has filled it: its content sets the minimum size.
    placeFirstWindow(window);
    window.show();
    if (beforeLoop) beforeLoop(application, window);
    const int exitCode = application.exec();
    if (comEntered) leaveComApartment();
    return exitCode;
}

} // namespace nidora::host
