#pragma once

// The window-close channel between the host program and the application library.
//
// The host owns the one implementation and hands a pointer to the library's entry point.
// The header is deliberately free of Qt and of QObject: neither binary links the other, and
// both are built by the same compiler and standard library, so std::function may cross.
// Everything runs on the UI thread; no method may be called from another thread.

#include <functional>
#include <string_view>

namespace nidora {

class WindowCloseChannel {
public:
    static constexpr std::string_view kName = "nidora/window_close";

    // Application -> host.
    static constexpr std::string_view kEnableCloseGuard = "enableCloseGuard";
    static constexpr std::string_view kDisableCloseGuard = "disableCloseGuard";
    static constexpr std::string_view kForceClose = "forceClose";
    // Host -> application; no reply is awaited.
    static constexpr std::string_view kOnCloseRequested = "onCloseRequested";

    enum class Reply {
        Success,        // handled, no value
        NotImplemented, // unknown method name, nothing changed
        Error,          // the receiver could not be reached or failed
    };

    using ReplyHandler = std::function<void(Reply)>;
    using CallHandler = std::function<void(std::string_view method)>;

    virtual ~WindowCloseChannel() = default;

    // Sends a call without arguments to the host. The reply handler (may be empty) runs exactly
    // once, before any effect that tears the window down ("forceClose" replies first, then closes).
    virtual void invokeMethod(std::string_view method, ReplyHandler onReply) = 0;

    // Installs the application's handler for calls from the host; an empty handler removes it.
    virtual void setMethodCallHandler(CallHandler handler) = 0;
};

} // namespace nidora
