#pragma once

#include <functional>

class QApplication;

namespace nidora::host {

class HostWindow;

// The whole host: the window, the close channel, loading the `app` library and the message loop.
// `beforeLoop` runs after the window is shown, just before the loop starts (measuring tools use it).
int runHost(int argc, char** argv, const std::function<void(QApplication&, HostWindow&)>& beforeLoop = {});

} // namespace nidora::host
