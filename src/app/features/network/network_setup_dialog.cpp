/*
 * Lets the user choose how this machine works: standalone, as the server, or as a workstation
 * paired with a server. mode_ decides which of three panels shows, and refresh() brings the
 * widgets in line with mode_, busy_ and selected_. A server gets into selected_ from the list the
 * LAN listener fills or from a probe of a typed address. apply() does the actual switch through
 * the controller and closes the dialog if nothing failed. check() and apply() are coroutines, so
 * after a wait they first test that the dialog still exists and is open.
 */
#include "features/network/network_setup_dialog.h"

#include "core/network/lan_network_controller.h"
#include "core/network/network_controller.h"
#include "core/network/tls_identity.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/segmented_selector.h"
#include "dialog_await.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nidora {

namespace {

// Plain text is set explicitly because some labels show names announced by other machines;
// QLabel's automatic detection could otherwise read such a name as markup.
QLabel* textLabel(const QString& text, QWidget* parent, int px = 13, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    return l;
}

QWidget* infoBox(const QString& title, const QString& text, QWidget* parent) {
    const ColorScheme& c = AppTheme::light().colors();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("infoBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    // The rule is tied to the object name so that the background and the rounded corners stay on
    // the box and do not repeat on the labels inside.
    box->setStyleSheet(
        QStringLiteral("QWidget#infoBox { background: %1; border-radius: 10px; }").arg(cssColor(c.secondaryContainer)));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(14, 12, 14, 12);
    l->setSpacing(4);
    l->addWidget(textLabel(title, box, 14, QFont::Bold));
    l->addWidget(textLabel(text, box));
    return box;
}

QLineEdit* field(const QString& objectName, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setMinimumHeight(36);
    return e;
}

// Removes the first occurrence of the 11-character prefix, wherever it stands: "Bad state: no
// server" becomes "no server". Text without it comes back unchanged.
QString stripBadState(QString text) {
    const qsizetype at = text.indexOf(QLatin1String("Bad state: "));
    if (at >= 0) text.remove(at, 11);
    return text;
}

} // namespace

// Reads decimal or 0x-prefixed hexadecimal: "0x1F90" gives 8080. Empty or unreadable text, or a
// number too large for an int, gives the default port and no error. A readable number is returned
// without a range check: "70000" comes back as 70000, and apply() is what refuses it.
int NetworkSetupDialog::readPort(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    int value = 0;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        const QString digits = t.mid(2);
        // toInt() would accept a sign after the prefix, so "0x-10" is filtered out here and falls
        // back to the default, as does a bare "0x".
        if (!digits.isEmpty() && !digits.startsWith(QLatin1Char('+')) && !digits.startsWith(QLatin1Char('-')))
            value = digits.toInt(&ok, 16);
    } else if (!t.isEmpty()) {
        value = t.toInt(&ok, 10);
    }
    return ok ? value : NetworkConfig::defaultServerPort;
}

// The length counts characters of the formatted fingerprint, not digits of the raw value. The
// result is for display; apply() compares the whole fingerprints.
QString NetworkSetupDialog::fingerprintPrefix(const QString& sha256, int length) {
    return TlsCertGenerator::formatFingerprint(sha256).left(length) + QStringLiteral("...");
}

// Opens on the requested tab, or on the mode in the current configuration if none is given. The
// panels and the server list must exist before the listener starts and before the closing
// refresh() and rebuildServerList(), which write to them.
NetworkSetupDialog::NetworkSetupDialog(NetworkController& controller, std::optional<NetworkMode> initialTab,
                                       LanDiscoveryListener::Options listenerOptions, QWidget* parent)
    : QDialog(parent), controller_(&controller), mode_(initialTab.value_or(controller.state().config.mode)) {
    setObjectName(QStringLiteral("networkSetupDialog"));
    setWindowTitle(QStringLiteral("Üzemmód és Hálózati beállítás"));
    setModal(true);
    const ColorScheme& c = AppTheme::light().colors();
    const NetworkConfig& config = controller.state().config;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    outer->addWidget(textLabel(QStringLiteral("Üzemmód és Hálózati beállítás"), this, 20, QFont::Bold));

    // The shared selector: the chosen mode carries the theme's selected look, not only a checked flag.
    segments_ = new SegmentedSelector(
        {QStringLiteral("Önálló gép"), QStringLiteral("Főgép (Szerver)"), QStringLiteral("Munkaállomás")}, this);
    segments_->setObjectName(QStringLiteral("networkSegments"));
    for (int i = 0; i < segments_->count(); ++i) {
        QPushButton* b = segments_->segment(i);
        b->setObjectName(QStringLiteral("networkSegment%1").arg(i));
        // Enter in a text field of a QDialog presses an auto-default button. It is switched off
        // here, and on the check, cancel and pick buttons, so that Enter does not trigger one of
        // them by surprise.
        b->setAutoDefault(false);
    }
    // The segment's index is used directly as an index into network_mode::all, and refresh() maps
    // back the same way. The order of the captions above must therefore match that array.
    connect(segments_, &SegmentedSelector::chosen, this,
            [this](int i) { selectMode(network_mode::all[std::size_t(i)]); });
    outer->addWidget(segments_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);

    // The three panels are built once and later just shown or hidden, so a port, address or code
    // already typed survives a look at another mode.
    standalonePanel_ =
        infoBox(QStringLiteral("Önálló (egy gépes) mód"),
                QStringLiteral("A program a saját helyi adatbázisát (nidora.sqlite) használja hálózati "
                               "kiszolgálás nélkül. Meglévő egygépes telepítéseknél ez az alapértelmezett."),
                content);
    body->addWidget(standalonePanel_);

    serverPanel_ = new QWidget(content);
    auto* sp = new QVBoxLayout(serverPanel_);
    sp->setContentsMargins(0, 0, 0, 0);
    sp->setSpacing(8);
    sp->addWidget(
        infoBox(QStringLiteral("Főgép (ORMELA Szerver) mód"),
                QStringLiteral("Ez a gép tárolja a központi adatbázist és a sablonokat, és titkosított (HTTPS + "
                               "WebSocket) csatornán kiszolgálja a helyi hálózaton lévő munkaállomásokat. A 6 "
                               "jegyű párosító kódot bejelentkezés után a Beállítások → Hálózat fülön találod."),
                serverPanel_));
    sp->addWidget(textLabel(QStringLiteral("Szerver port (alapértelmezett: 8765)"), serverPanel_, 12));
    port_ = field(QStringLiteral("networkPort"), serverPanel_);
    // A hint for on-screen keyboards and no filter: other characters can still be typed, which is
    // why readPort() has to cope with any text.
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    port_->setText(QString::number(config.serverPort));
    sp->addWidget(port_);
    body->addWidget(serverPanel_);

    clientPanel_ = new QWidget(content);
    auto* cp = new QVBoxLayout(clientPanel_);
    cp->setContentsMargins(0, 0, 0, 0);
    cp->setSpacing(8);
    cp->addWidget(infoBox(QStringLiteral("Munkaállomás (Kliens) csatlakoztatása"),
                          QStringLiteral("Ez a gép a Főgép központi adatbázisához csatlakozik titkosított HTTPS + "
                                         "WebSocket kapcsolaton."),
                          clientPanel_));
    cp->addWidget(textLabel(QStringLiteral("Automatikusan talált ORMELA Főgépek a helyi hálózaton:"), clientPanel_, 13,
                            QFont::Bold));
    serverList_ = new QWidget(clientPanel_);
    serverListLayout_ = new QVBoxLayout(serverList_);
    serverListLayout_->setContentsMargins(0, 0, 0, 0);
    serverListLayout_->setSpacing(6);
    cp->addWidget(serverList_);
    auto* addressRow = new QHBoxLayout;
    auto* addressColumn = new QVBoxLayout;
    addressColumn->setSpacing(4);
    addressColumn->addWidget(textLabel(QStringLiteral("Főgép címe (pl. https://192.168.1.10:8765)"), clientPanel_, 12));
    address_ = field(QStringLiteral("networkAddress"), clientPanel_);
    // Filling in the saved address does not set selected_; that takes a check, a pick from the
    // list or a probe in apply().
    address_->setText(config.pairedServerUrl.value_or(QString()));
    addressColumn->addWidget(address_);
    addressRow->addLayout(addressColumn, 1);
    check_ = new Button(QStringLiteral("Ellenőrzés"), Button::Variant::Tonal, clientPanel_);
    check_->setObjectName(QStringLiteral("networkCheck"));
    check_->setAutoDefault(false);
    addressRow->addWidget(check_, 0, Qt::AlignBottom);
    cp->addLayout(addressRow);
    selectedBox_ = new QLabel(clientPanel_);
    selectedBox_->setObjectName(QStringLiteral("networkSelected"));
    // Rich text is needed for the bold first line, so refresh() must escape each value it puts
    // into this label.
    selectedBox_->setTextFormat(Qt::RichText);
    selectedBox_->setWordWrap(true);
    selectedBox_->setStyleSheet(QStringLiteral("QLabel#networkSelected { background: #E3F4E6; color: #1B5E20;"
                                               " border: 1px solid #7BC47F; border-radius: 8px; padding: 8px 10px; }"));
    cp->addWidget(selectedBox_);
    cp->addWidget(
        textLabel(QStringLiteral("6 jegyű Hálózati párosító kód (a Főgép Hálózat füléről)"), clientPanel_, 12));
    pin_ = field(QStringLiteral("networkPin"), clientPanel_);
    pin_->setMaxLength(6);
    pin_->setInputMethodHints(Qt::ImhDigitsOnly);
    cp->addWidget(pin_);
    body->addWidget(clientPanel_);

    error_ = new QLabel(content);
    error_->setObjectName(QStringLiteral("networkError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("QLabel#networkError { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 8px; padding: 8px 10px; }")
                              .arg(cssColor(c.errorContainer), cssColor(c.onErrorContainer), cssColor(c.error)));
    error_->hide();
    body->addWidget(error_);
    body->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new Button(QStringLiteral("Mégse"), Button::Variant::Text, this);
    cancel_->setObjectName(QStringLiteral("networkCancel"));
    cancel_->setAutoDefault(false);
    apply_ = new Button(QStringLiteral("check"), QString(), Button::Variant::Filled, this);
    apply_->setObjectName(QStringLiteral("networkApply"));
    buttons->addWidget(cancel_);
    buttons->addWidget(apply_);
    outer->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    const QPointer<NetworkSetupDialog> self(this);
    // The dialog is passed to the inner coroutine as a parameter, not captured: a parameter is
    // copied into the coroutine frame, while captures live in the lambda object, which is gone
    // once the click handler returns. The catch-all is there because nobody awaits this task and
    // could receive an exception.
    connect(check_, &QPushButton::clicked, this, [self] {
        [](QPointer<NetworkSetupDialog> d) -> QCoro::Task<void> {
            try {
                if (d) co_await d->check();
            } catch (...) {}
        }(self);
    });
    connect(apply_, &QPushButton::clicked, this, [self] {
        [](QPointer<NetworkSetupDialog> d) -> QCoro::Task<void> {
            try {
                if (d) co_await d->apply();
            } catch (...) {}
        }(self);
    });
    // Emitted for accept and reject alike. The object can outlive its closing, so closed_ tells
    // pending coroutines and late server lists to leave it alone. The null test is needed because
    // the listener is created after this connection.
    connect(this, &QDialog::finished, this, [this] {
        closed_ = true;
        if (listener_) listener_->dispose();
    });

    listener_ = std::make_unique<LanDiscoveryListener>(listenerOptions);
    // Connected before start(), so that no list the listener reports is missed.
    connect(listener_.get(), &LanDiscoveryListener::serversChanged, this, &NetworkSetupDialog::showServers);
    listener_->start();

    setFixedWidth(600);
    resize(600, 640);
    refresh();
    rebuildServerList();
}

NetworkSetupDialog::~NetworkSetupDialog() = default;

QString NetworkSetupDialog::errorText() const {
    // isHidden() reflects the explicit hide or show of the label itself. isVisible() would also be
    // false while the dialog or a parent is not on screen, and an error would then read as empty.
    return error_->isHidden() ? QString() : error_->text();
}

void NetworkSetupDialog::selectMode(NetworkMode mode) {
    mode_ = mode;
    // The message belonged to the mode just left, for example a port out of range, and would
    // mislead on another panel.
    setError(std::nullopt);
    refresh();
}

// Escape and the window's close button arrive here without going through cancel_, so disabling
// that button alone would not keep the dialog open while a switch is running.
void NetworkSetupDialog::reject() {
    if (busy_) return;
    QDialog::reject();
}

void NetworkSetupDialog::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

// nullopt hides the box; a text, even an empty one, shows it.
void NetworkSetupDialog::setError(const std::optional<QString>& text) {
    error_->setText(text.value_or(QString()));
    error_->setVisible(text.has_value());
}

void NetworkSetupDialog::refresh() {
    for (int i = 0; i < segments_->count(); ++i)
        if (network_mode::all[std::size_t(i)] == mode_) segments_->setCurrentIndex(i);
    segments_->setEnabled(!busy_);
    standalonePanel_->setVisible(mode_ == NetworkMode::Standalone);
    serverPanel_->setVisible(mode_ == NetworkMode::Server);
    clientPanel_->setVisible(mode_ == NetworkMode::Client);
    check_->setEnabled(!busy_);
    cancel_->setEnabled(!busy_);
    apply_->setEnabled(!busy_);
    apply_->setText(mode_ == NetworkMode::Client ? QStringLiteral("Párosítás és csatlakozás")
                                                 : QStringLiteral("Beállítás mentése"));
    apply_->setIconName(busy_ ? QStringLiteral("hourglass_empty") : QStringLiteral("check"));
    if (selected_) {
        // Institution and host name come from the other machine and go into a rich text label, so
        // they are escaped; a name such as "A & B <C>" appears literally.
        selectedBox_->setText(QStringLiteral("<b>Elérhető Főgép: %1 (%2)</b><br>TLS SHA-256: %3")
                                  .arg(selected_->institutionName.toHtmlEscaped(), selected_->hostName.toHtmlEscaped(),
                                       fingerprintPrefix(selected_->certSha256, 35).toHtmlEscaped()));
        selectedBox_->show();
    } else {
        selectedBox_->hide();
    }
}

void NetworkSetupDialog::showServers(const std::vector<DiscoveredServer>& servers) {
    if (closed_) return;
    discovered_ = servers;
    rebuildServerList();
}

void NetworkSetupDialog::rebuildServerList() {
    // takeAt() hands over the layout item, which has to be deleted here, but the item does not own
    // its widget. The widget goes through deleteLater() because a click on a pick button leads
    // here via chooseServer(): deleting that button at once would destroy the sender during its
    // own signal.
    while (QLayoutItem* item = serverListLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const ColorScheme& c = AppTheme::light().colors();
    if (discovered_.empty()) {
        auto* box = new QWidget(serverList_);
        box->setObjectName(QStringLiteral("networkSearching"));
        box->setAttribute(Qt::WA_StyledBackground, true);
        box->setStyleSheet(QStringLiteral("QWidget#networkSearching { background: %1; border-radius: 8px; }")
                               .arg(cssColor(c.surfaceVariant)));
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(box);
        icon->setPixmap(Icons::pixmap(QStringLiteral("wifi_find"), 18, c.onSurfaceVariant, devicePixelRatioF()));
        l->addWidget(icon, 0, Qt::AlignTop);
        l->addWidget(textLabel(QStringLiteral("Főgép keresése a helyi hálózaton (UDP 8766)... Ha nem jelenik meg, add "
                                              "meg kézzel az IP-címet alább."),
                               box, 12),
                     1);
        serverListLayout_->addWidget(box);
        return;
    }
    for (const DiscoveredServer& s : discovered_) {
        // Matched by server id, not by address, so a server found by typing its address and
        // pressing check is also marked in the list.
        const bool chosen = selected_ && selected_->serverId == s.serverId;
        auto* card = new QWidget(serverList_);
        card->setObjectName(QStringLiteral("networkServerCard"));
        card->setAttribute(Qt::WA_StyledBackground, true);
        card->setStyleSheet(QStringLiteral("QWidget#networkServerCard { background: %1; border: 1px solid %2;"
                                           " border-radius: 10px; }")
                                .arg(cssColor(chosen ? c.primaryContainer : c.surface), cssColor(c.outlineVariant)));
        auto* l = new QHBoxLayout(card);
        l->setContentsMargins(12, 8, 12, 8);
        auto* icon = new QLabel(card);
        icon->setPixmap(Icons::pixmap(chosen ? QStringLiteral("check_circle") : QStringLiteral("dns"), 22,
                                      chosen ? c.primary : c.onSurfaceVariant, devicePixelRatioF()));
        l->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(s.institutionName + QStringLiteral("  •  ") + s.hostName, card, 13, QFont::Bold));
        texts->addWidget(
            textLabel(s.httpsUrl() + QStringLiteral("  •  TLS: ") + fingerprintPrefix(s.certSha256, 23), card, 12));
        l->addLayout(texts, 1);
        auto* pick = new Button(chosen ? QStringLiteral("Kiválasztva") : QStringLiteral("Kiválaszt"),
                                chosen ? Button::Variant::Filled : Button::Variant::Outlined, card);
        pick->setObjectName(QStringLiteral("networkPick"));
        pick->setAutoDefault(false);
        // Each handler keeps its own copy, because discovered_ is replaced whenever the listener
        // reports a new list and a reference into it would dangle by the time of the click.
        const DiscoveredServer copy = s;
        connect(pick, &QPushButton::clicked, this, [this, copy] { chooseServer(copy); });
        l->addWidget(pick);
        serverListLayout_->addWidget(card);
    }
}

// Builds the selection from the announcement alone, without contacting the server. The fingerprint
// stored here is what apply() later holds against the certificate that really answers. Both
// redraws are needed: refresh() updates the summary box, rebuildServerList() the mark on the card.
void NetworkSetupDialog::chooseServer(const DiscoveredServer& server) {
    address_->setText(server.httpsUrl());
    ServerProbeResult r;
    r.serverId = server.serverId;
    r.institutionName = server.institutionName;
    r.hostName = server.hostName;
    r.certSha256 = server.certSha256;
    r.baseUrl = server.httpsUrl();
    selected_ = r;
    setError(std::nullopt);
    refresh();
    rebuildServerList();
}

QCoro::Task<void> NetworkSetupDialog::check() {
    const QString address = address_->text().trimmed();
    if (address.isEmpty()) {
        setError(QStringLiteral("Add meg a Főgép címét (pl. https://192.168.1.10:8765)."));
        co_return;
    }
    // The probe suspends this coroutine, and the dialog may be destroyed meanwhile. The pointer
    // then turns null, and no member may be touched before it has been tested.
    QPointer<NetworkSetupDialog> self(this);
    setBusy(true);
    setError(std::nullopt);
    std::optional<ServerProbeResult> result;
    QString failure;
    try {
        result = co_await NidoraHttpClient::probeServer(address);
    } catch (...) {
        // The failure is just noted here and shown further down, so that success and failure both
        // pass the test for a closed dialog first.
        failure = errorMessage(std::current_exception());
    }
    if (!self || closed_) co_return; // a result after closing is dropped
    if (result) {
        selected_ = result;
        // The field takes over the address in the form the probe returned, which may differ from
        // what was typed.
        address_->setText(result->baseUrl);
    } else {
        // An earlier selection must not survive a failed check, or its fingerprint would still be
        // displayed and compared in apply().
        selected_.reset();
        setError(QStringLiteral("A Főgép nem érhető el ezen a címen: ") + failure);
    }
    setBusy(false);
    rebuildServerList();
}

// Carries out the chosen mode. Failed input checks are thrown as AppError like the controller's
// own failures, so they all end in the one catch block and the same error box. A failure leaves
// the dialog open with its input intact for another try.
QCoro::Task<void> NetworkSetupDialog::apply() {
    QPointer<NetworkSetupDialog> self(this);
    // The cast gives null for any other kind of controller; the throw below turns that into a
    // message for the user.
    auto* controller = qobject_cast<LanNetworkController*>(controller_.data());
    setBusy(true);
    setError(std::nullopt);
    QString failure;
    try {
        if (!controller) throw AppError(QStringLiteral("Ezen a gépen az üzemmód nem módosítható."));
        switch (mode_) {
        case NetworkMode::Standalone:
            co_await controller->switchToStandalone();
            break;
        case NetworkMode::Server: {
            const int port = readPort(port_->text());
            // "80" and "70000" are refused here, while unreadable text has already become the
            // default port in readPort().
            if (port < 1024 || port > 65535) throw AppError(QStringLiteral("A portszám 1024 és 65535 között lehet."));
            co_await controller->switchToServer(port);
            // A start that failed can also be reported in the controller's state without an
            // exception; rethrowing it keeps the dialog from closing as if the switch had worked.
            if (self && controller->state().serverError) throw AppError(*controller->state().serverError);
            break;
        }
        case NetworkMode::Client: {
            const QString address = address_->text().trimmed();
            const QString pin = pin_->text().trimmed();
            if (address.isEmpty())
                throw AppError(QStringLiteral("Válassz Főgépet a listából vagy adj meg egy IP-címet!"));
            // The field already stops at six characters, so this catches codes that are too short,
            // also after trimming: "12345 " fills the field but counts as five.
            if (pin.size() != 6)
                throw AppError(QStringLiteral("Add meg a Főgépen látható 6 jegyű hálózati párosító kódot (PIN)!"));
            // Copied before the wait, since other events run meanwhile and could change selected_.
            // The comparison has to use the choice as it stood when the button was pressed.
            // Editing the address does not clear that choice, so another server's address is
            // refused until it has been checked.
            const std::optional<ServerProbeResult> chosen = selected_;
            const ServerProbeResult probe = co_await NidoraHttpClient::probeServer(address);
            if (!self || closed_) co_return;
            // The certificate that answers now must be the one the user checked or chose.
            if (chosen && chosen->certSha256.toUpper() != probe.certSha256.toUpper())
                throw AppError(
                    QStringLiteral("A Főgép tanúsítványa eltér a kiválasztott Főgépétől. Ellenőrizd újra a címet!"));
            selected_ = probe;
            // Pairing gets the fingerprint and address from the probe just made, not the typed
            // text.
            co_await controller->pairAndSwitchToClient(probe.certSha256, pin, probe.baseUrl);
            break;
        }
        }
    } catch (...) {
        failure = stripBadState(errorMessage(std::current_exception()));
    }
    if (!self || closed_) co_return;
    // failure starts as a null string and is assigned in the catch block alone, so null, and not
    // merely empty, means that nothing was thrown.
    if (failure.isNull()) {
        // busy_ is still set at this point, which does no harm: reject() looks at it, accept()
        // does not.
        accept();
        co_return;
    }
    setError(failure);
    setBusy(false);
}

// Resolves to true when the dialog was accepted, which happens at the end of a successful apply();
// cancelling or closing it gives false.
QCoro::Task<bool> showNetworkSetupDialog(QWidget* parent, NetworkController& controller,
                                         std::optional<NetworkMode> initialTab) {
    auto* dialog = new NetworkSetupDialog(controller, initialTab, LanDiscoveryListener::defaultOptions(), parent);
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

} // namespace nidora
