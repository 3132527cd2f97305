#pragma once

#include "core/window/window_close_channel.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace nidora {

// The application side of the window-close channel. While enabled, the host does not close its
// window on the user's request but reports it here; the handler asks the user and ends the
// program with forceClose(). All calls run on the UI thread.
class WindowCloseGuard {
public:
    // Runs the exit flow when the host reports "onCloseRequested". An exception escaping it is
    // swallowed: the window simply stays open.
    using CloseRequestHandler = std::function<QCoro::Task<>()>;

    WindowCloseGuard() = delete;

    // The host's channel, handed over by the entry point; null detaches (tests, shutdown).
    static void setChannel(WindowCloseChannel* channel);
    static WindowCloseChannel* channel();

    // Installs the handler first, then asks the host to intercept closing. Errors are ignored:
    // without a host the program only loses its protection against closing.
    static void enable(CloseRequestHandler onCloseRequested);

    // Removes the handler and asks the host to close normally again; errors are ignored.
    static void disable();

    // Asks the host to close the window for good; when that fails the event loop is ended
    // with exit code 0 instead, so a confirmed exit always ends the program.
    static void forceClose();
};

} // namespace nidora
