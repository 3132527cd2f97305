#pragma once

#include "core/window/window_close_channel.h"

#include <string>
#include <string_view>
#include <vector>

namespace nidora::test {

// The host side of the window-close channel as the tests see it: records every method the
// application sends, keeps the host's two flags and closes the "window" only on "forceClose"
// (or on a close request while unguarded).
class FakeWindowCloseChannel final : public WindowCloseChannel {
public:
    std::vector<std::string> sent;
    Reply reply = Reply::Success; // what every call is answered with
    bool guarded = false;
    bool closed = false;

    void invokeMethod(std::string_view method, ReplyHandler onReply) override {
        sent.emplace_back(method);
        if (reply == Reply::Success) {
            if (method == kEnableCloseGuard)
                guarded = true;
            else if (method == kDisableCloseGuard)
                guarded = false;
            else if (method == kForceClose) {
                guarded = false;
                closed = true;
            }
        }
        if (onReply) onReply(reply);
    }

    void setMethodCallHandler(CallHandler handler) override { handler_ = std::move(handler); }
    bool hasHandler() const { return bool(handler_); }

    // The user clicks the window's close box. Returns true when the window closes at once.
    bool requestClose() {
        if (guarded && !closed) {
            if (CallHandler handler = handler_) handler(kOnCloseRequested);
            return false;
        }
        closed = true;
        return true;
    }

    int count(std::string_view method) const {
        int n = 0;
        for (const std::string& m : sent)
            if (m == method) ++n;
        return n;
    }

private:
    CallHandler handler_;
};

} // namespace nidora::test
