#include "core/window/app_entry.h"
#include "nidora_app.h"

#include <QCoroTask>
#include <QWidget>

// The one entry point the host calls. The start-up runs to its first screen inside a local event
// loop, so its dialogs work before the host's own loop starts; nothing may unwind into the host.
extern "C" NIDORA_APP_EXPORT int nidora_app_start(QWidget* hostWindow, nidora::WindowCloseChannel* channel, int,
                                                  char**) {
    if (hostWindow == nullptr) return 1;
    try {
        return QCoro::waitFor(nidora::startApplication(hostWindow, channel));
    } catch (...) {
        return 1;
    }
}
