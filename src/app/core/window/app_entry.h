#pragma once

// The one C entry point of the application library, resolved by the host with QLibrary.

class QWidget;

namespace nidora {
class WindowCloseChannel;
}

#if defined(_WIN32)
#if defined(NIDORA_APP_LIBRARY)
#define NIDORA_APP_EXPORT __declspec(dllexport)
#else
#define NIDORA_APP_EXPORT __declspec(dllimport)
#endif
#else
#define NIDORA_APP_EXPORT __attribute__((visibility("default")))
#endif

#define NIDORA_APP_ENTRY_SYMBOL "nidora_app_start"

// Called once by the host on the UI thread after QApplication exists and before its event loop runs.
//   hostWindow: the host's top-level window; the library fills it (layout, central content) and may
//               show dialogs over it. It stays owned by the host and outlives every call into the library.
//   channel:    the window-close channel; owned by the host, valid as long as hostWindow.
//   argc, argv: the host's command-line arguments as UTF-8, the program path dropped; unused for now.
// Returns 0 when the UI was started; any other value makes the host end with exit code 1.
// The host then shows the window and runs the event loop; the library has no shutdown step.
extern "C" NIDORA_APP_EXPORT int nidora_app_start(QWidget* hostWindow, nidora::WindowCloseChannel* channel, int argc,
                                                  char** argv);

using NidoraAppStartFn = int (*)(QWidget*, nidora::WindowCloseChannel*, int, char**);
