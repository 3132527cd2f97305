#pragma once

#include "core/network/network_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nidora {

class AppState;
class LanNetworkController;

// The network page of the settings: the three modes as cards, then the panel of the current mode.
// Everything it shows comes from the published network state and is redrawn at each publication.
class NetworkTab : public QWidget {
    Q_OBJECT
public:
    explicit NetworkTab(AppState& state, QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    QCoro::Task<void> switchTo(NetworkMode mode);
    QCoro::Task<void> openFirewall();
    QCoro::Task<void> removeClient(PairedClientInfo client);

    // Tests answer the removal confirmation and the setup dialog without showing them.
    std::function<QCoro::Task<bool>(const PairedClientInfo&)> confirmRemoval;
    std::function<QCoro::Task<bool>()> openSetupDialog;

    // "yyyy. MM. dd. HH:mm" in local time for an ISO-8601 text; anything else as it is.
    static QString formatStamp(const QString& text);
    // The address lines of the status card.
    static QStringList addressLines(const NetworkRuntimeState& state);

private:
    void rebuild();
    QWidget* modeArea();
    QWidget* serverPanel(const NetworkRuntimeState& s);
    QWidget* clientPanel(const NetworkRuntimeState& s);
    LanNetworkController* lan() const;

    AppState& state_;
    bool busy_ = false;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace nidora
