#pragma once

// Host side of the window-close channel: the two flags and the replies. Qt-free and header-only
// so that the host and its tests compile the very same logic.

#include "core/window/window_close_channel.h"

#include <functional>
#include <string_view>
#include <utility>

namespace nidora::host {

class HostCloseChannel final : public WindowCloseChannel {
public:
    // Tears the host window down; called after the reply to "forceClose". Must cope with being
    // called while application code is still on the stack (the Qt host defers the close).
    using DestroyWindow = std::function<void()>;

    explicit HostCloseChannel(DestroyWindow destroyWindow = {}) : destroyWindow_(std::move(destroyWindow)) {}

    bool closeGuardEnabled() const { return closeGuardEnabled_; }
    bool forceClose() const { return forceClose_; }
    bool isOpen() const { return open_; }

    void invokeMethod(std::string_view method, ReplyHandler onReply) override {
        bool destroy = false;
        Reply reply = Reply::Success;
        if (method == kEnableCloseGuard) {
            closeGuardEnabled_ = true;
            forceClose_ = false;
        } else if (method == kDisableCloseGuard) {
            closeGuardEnabled_ = false;
        } else if (method == kForceClose) {
            forceClose_ = true;
            closeGuardEnabled_ = false;
            destroy = true;
        } else {
            reply = Reply::NotImplemented;
        }
        if (onReply) onReply(reply);
        // After the window is gone the flags still change and the reply is still sent.
        if (destroy && open_) {
            // A copy: destroying the window may detach this channel while the hook runs.
            if (DestroyWindow hook = destroyWindow_) hook();
        }
    }

    void setMethodCallHandler(CallHandler handler) override { appHandler_ = std::move(handler); }

    // The user asked to close the window (close button, Alt+F4, system menu).
    // Returns true when the close may go on; false keeps the window open.
    bool handleCloseRequest() {
        if (closeGuardEnabled_ && !forceClose_ && open_) {
            // No reply is awaited; the application answers later with "forceClose" or not at all.
            // A copy, because the handler may replace itself while it runs.
            if (CallHandler handler = appHandler_) handler(kOnCloseRequested);
            return false;
        }
        return true;
    }

    // The window is being destroyed: no further "onCloseRequested" and nothing left to destroy.
    void detach() {
        open_ = false;
        appHandler_ = {};
        destroyWindow_ = {};
    }

private:
    DestroyWindow destroyWindow_;
    CallHandler appHandler_;
    bool closeGuardEnabled_ = false;
    bool forceClose_ = false;
    bool open_ = true;
};

} // namespace nidora::host
