#pragma once

#include "host_close_channel.h"

#include <QWidget>

namespace nidora::host {

// The program's one top-level window. The application library fills it; the window itself only
// carries the close guard and keeps the title bar in step with the system's light/dark setting.
class HostWindow final : public QWidget {
public:
    HostWindow();
    ~HostWindow() override;

    HostCloseChannel& closeChannel() { return channel_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    HostCloseChannel channel_;
};

} // namespace nidora::host
