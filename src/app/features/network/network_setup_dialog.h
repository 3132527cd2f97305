#pragma once

#include "core/network/lan_discovery_listener.h"
#include "core/network/network_models.h"
#include "core/network/nidora_http_client.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nidora {

class Button;
class NetworkController;
class SegmentedSelector;

// Where this machine stands on the LAN: standalone, main machine or paired workstation. Changes
// nothing until Apply; only a successful Apply closes it with "accepted".
class NetworkSetupDialog : public QDialog {
    Q_OBJECT
public:
    NetworkSetupDialog(NetworkController& controller, std::optional<NetworkMode> initialTab,
                       LanDiscoveryListener::Options listenerOptions = LanDiscoveryListener::defaultOptions(),
                       QWidget* parent = nullptr);
    ~NetworkSetupDialog() override;

    NetworkMode selectedMode() const { return mode_; }
    const std::optional<ServerProbeResult>& selectedServer() const { return selected_; }
    bool isBusy() const { return busy_; }
    QString errorText() const;

    void selectMode(NetworkMode mode);
    void chooseServer(const DiscoveredServer& server);
    void showServers(const std::vector<DiscoveredServer>& servers);
    QCoro::Task<void> check();
    QCoro::Task<void> apply();

    // Decimal with an optional sign, or hexadecimal after "0x"; 8765 for anything else.
    static int readPort(const QString& text);
    // The first `length` characters of the colon-grouped fingerprint, then "...".
    static QString fingerprintPrefix(const QString& sha256, int length);

    // Refused while busy: a switch under way must finish and answer its caller (Esc and the window's
    // close button come here too).
    void reject() override;

private:
    void setBusy(bool busy);
    void setError(const std::optional<QString>& text);
    void refresh();
    void rebuildServerList();

    QPointer<NetworkController> controller_;
    NetworkMode mode_ = NetworkMode::Standalone;
    std::optional<ServerProbeResult> selected_;
    std::vector<DiscoveredServer> discovered_;
    bool busy_ = false;
    bool closed_ = false;
    std::unique_ptr<LanDiscoveryListener> listener_;

    SegmentedSelector* segments_ = nullptr;
    QWidget* standalonePanel_ = nullptr;
    QWidget* serverPanel_ = nullptr;
    QWidget* clientPanel_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QWidget* serverList_ = nullptr;
    QVBoxLayout* serverListLayout_ = nullptr;
    QLabel* selectedBox_ = nullptr;
    QLabel* error_ = nullptr;
    Button* check_ = nullptr;
    Button* cancel_ = nullptr;
    Button* apply_ = nullptr;
};

// Opens the dialog; true when a mode was applied.
QCoro::Task<bool> showNetworkSetupDialog(QWidget* parent, NetworkController& controller,
                                         std::optional<NetworkMode> initialTab = std::nullopt);

} // namespace nidora
