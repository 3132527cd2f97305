#include "core/window/window_close_guard.h"

#include "core/utils/detached_task.h"

#include <QCoreApplication>

#include <utility>

namespace nidora {
namespace {

WindowCloseChannel* g_channel = nullptr;

} // namespace

void WindowCloseGuard::setChannel(WindowCloseChannel* channel) {
    g_channel = channel;
}

WindowCloseChannel* WindowCloseGuard::channel() {
    return g_channel;
}

void WindowCloseGuard::enable(CloseRequestHandler onCloseRequested) {
    if (g_channel == nullptr) return;
    g_channel->setMethodCallHandler([handler = std::move(onCloseRequested)](std::string_view method) {
        // Other calls from the host have no meaning here and no reply is expected.
        if (method != WindowCloseChannel::kOnCloseRequested || !handler) return;
        startDetached(handler); // never awaited; an exit flow that fails leaves the window open
    });
    g_channel->invokeMethod(WindowCloseChannel::kEnableCloseGuard, {});
}

void WindowCloseGuard::disable() {
    if (g_channel == nullptr) return;
    g_channel->setMethodCallHandler({});
    g_channel->invokeMethod(WindowCloseChannel::kDisableCloseGuard, {});
}

void WindowCloseGuard::forceClose() {
    if (g_channel == nullptr) {
        QCoreApplication::exit(0);
        return;
    }
    g_channel->invokeMethod(WindowCloseChannel::kForceClose, [](WindowCloseChannel::Reply reply) {
        if (reply != WindowCloseChannel::Reply::Success) QCoreApplication::exit(0);
    });
}

} // namespace nidora
