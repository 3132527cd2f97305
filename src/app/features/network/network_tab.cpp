/*
 * Draws the network settings page from the published state and runs the actions started on it.
 * rebuild() discards the whole content and builds it again, at each stateChanged and around a mode
 * switch, so no label or button is updated in place. Clicks start coroutines through detach();
 * those that use the tab after a wait hold a QPointer to it and test that first, because the tab
 * can be destroyed meanwhile. LAN actions need lan(), which is null for another kind of
 * controller. switchTo() sets busy_ before rebuilding, and modeArea() reads it to disable the
 * cards.
 */
#include "features/network/network_tab.h"

#include "core/network/lan_network_controller.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/icons.h"
#include "core/widgets/snackbar.h"
#include "dialog_await.h"
#include "features/network/network_setup_dialog.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace nidora {

namespace {

// The default colour is an invalid QColor, which leaves the palette untouched, so such a label
// keeps the normal text colour of its parent.
QLabel* text(const QString& t, QWidget* parent, int px = 13, QFont::Weight w = QFont::Normal, QColor color = {}) {
    auto* l = new QLabel(t, parent);
    // QLabel guesses the format by default and would render a device name such as "<b>PC</b>" as
    // markup. Plain text shows it exactly as it was received.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(w);
    l->setFont(f);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    return l;
}

// Cuts the first "Bad state: " out of an error text, wherever it stands, and keeps the rest:
// "Hiba: Bad state: foglalt" becomes "Hiba: foglalt".
QString withoutBadState(QString t) {
    const qsizetype at = t.indexOf(QLatin1String("Bad state: "));
    // 11 is the length of the searched text including its final space; the two have to change
    // together.
    if (at >= 0) t.remove(at, 11);
    return t;
}

// The switch has no default label, so a compiler with switch warnings on points here when a mode
// is added. A value outside the enum gives an empty title.
QString modeTitle(NetworkMode m) {
    switch (m) {
    case NetworkMode::Standalone:
        return QStringLiteral("Önálló gép");
    case NetworkMode::Server:
        return QStringLiteral("Főgép (Szerver)");
    case NetworkMode::Client:
        return QStringLiteral("Munkaállomás (Kliens)");
    }
    return {};
}

QString modeDescription(NetworkMode m) {
    switch (m) {
    case NetworkMode::Standalone:
        return QStringLiteral("Helyi SQLite adatbázis egyetlen számítógépen, hálózati megosztás nélkül.");
    case NetworkMode::Server:
        return QStringLiteral("Beépített HTTPS + WebSocket szerver a központi adatbázissal");
    case NetworkMode::Client:
        return QStringLiteral("Csatlakozás egy másik gépen futó NIDORA Főgéphez helyi hálózaton.");
    }
    return {};
}

// A mode card that reports a click; Qt's buttons cannot hold wrapped two-line texts well.
class ModeCard : public QFrame {
public:
    // A disabled widget gets no mouse events from Qt, so while a switch runs the card cannot start
    // a second one.
    ModeCard(NetworkMode mode, bool current, bool busy, std::function<void()> onClick, QWidget* parent)
        : QFrame(parent), onClick_(std::move(onClick)) {
        const ColorScheme& c = AppTheme::light().colors();
        // The name is also the selector in the style sheet below. QLabel derives from QFrame, so a
        // rule for plain QFrame would draw the border around each text in the card as well.
        setObjectName(QStringLiteral("networkModeCard%1").arg(int(mode)));
        setEnabled(!busy);
        const QColor accent = AppTheme::light().seed();
        // While busy, the cards of the other modes turn grey; the current one keeps its highlight,
        // so the page still shows which mode is in force.
        const bool grey = busy && !current;
        setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: 12px; }")
                .arg(objectName(), cssColor(current ? c.primaryContainer : (grey ? c.surfaceVariant : c.surface)))
                .arg(current ? 2 : 1)
                .arg(cssColor(current ? accent : c.outlineVariant)));
        setCursor(Qt::PointingHandCursor);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(14, 12, 14, 12);
        l->setSpacing(4);
        auto* row = new QHBoxLayout;
        row->addWidget(text(modeTitle(mode), this, 14, QFont::Bold, current ? accent : QColor()), 1);
        if (current) {
            auto* check = new QLabel(this);
            check->setPixmap(Icons::pixmap(QStringLiteral("check_circle"), 18, accent, devicePixelRatioF()));
            row->addWidget(check);
        }
        l->addLayout(row);
        l->addWidget(text(modeDescription(mode), this, 12, QFont::Normal, AppTheme::light().mutedText()));
        l->addStretch(1);
    }

protected:
    // Acts on release, and only inside the card, so dragging off before letting go cancels the
    // click. The handler may rebuild the tab; rebuild() deletes this card later, which keeps
    // onClick_ alive until it returns.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Starts a coroutine that nobody awaits. It runs at once up to its first suspension, then control
// returns to the signal handler.
template <class Make>
void detach(Make make) {
    // make is a parameter and not a capture because parameters are moved into the coroutine frame,
    // while captures stay in the closure, a temporary that is gone after the first suspension.
    // Held in the frame, make also keeps its own captures (self, m, copy) valid for as long as its
    // coroutine runs. Exceptions end here, since no caller is left to receive them; an action that
    // wants to report one has to catch it itself.
    [](Make make) -> QCoro::Task<void> {
        try {
            co_await make();
        } catch (...) {}
    }(std::move(make));
}

} // namespace

// state is kept as a reference, so it has to outlive the tab.
NetworkTab::NetworkTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("networkTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The server panel with its lists is taller than a laptop's window: the tab scrolls as one.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("networkScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll_);
    layout_ = new QVBoxLayout(page);
    layout_->setContentsMargins(0, 0, 8, 8);
    scroll_->setWidget(page);
    outer->addWidget(scroll_);
    // With this as context the connection ends with the tab, so a later publication cannot reach a
    // destroyed page.
    connect(&state_.networkController(), &NetworkController::stateChanged, this, [this] { rebuild(); });
    rebuild();
    const QPointer<NetworkTab> self(this);
    // Zero delay puts the first statistics request into the event loop, after the constructor has
    // returned. Mode and controller are therefore tested when it fires, not when it is set up.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->state_.networkState().config.mode != NetworkMode::Server || !self->lan()) return;
        // The request needs only the controller, so that is what is guarded; it can go on after
        // the tab has closed.
        QPointer<LanNetworkController> c(self->lan());
        detach([c]() -> QCoro::Task<void> {
            if (c) co_await c->refreshServerStats();
        });
    });
}

// Cast anew at each use instead of stored. Callers either do nothing on null or throw an AppError
// that ends up in a snackbar.
LanNetworkController* NetworkTab::lan() const {
    return qobject_cast<LanNetworkController*>(&state_.networkController());
}

// Tries the form with milliseconds, then the one without. A time marked as UTC is shifted, so
// 08:15 reads 10:15 on a machine two hours ahead; one without a zone is taken as local. Unreadable
// text comes back unchanged instead of leaving a gap in the line.
QString NetworkTab::formatStamp(const QString& t) {
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid()) d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) return t;
    return d.toLocalTime().toString(QStringLiteral("yyyy. MM. dd. HH:mm"));
}

QStringList NetworkTab::addressLines(const NetworkRuntimeState& s) {
    QStringList out;
    for (const QString& ip : s.localIps) out << QStringLiteral("https://%1:%2").arg(ip, QString::number(s.serverPort));
    // Without a known local address the loopback line stands in, so the result has at least one
    // entry and the status card has something to show and copy.
    if (out.isEmpty()) out << QStringLiteral("https://127.0.0.1:%1").arg(s.serverPort);
    return out;
}

void NetworkTab::rebuild() {
    // Read before the old content leaves: without it the scroll range shrinks and the bar would
    // cut its value down.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // The old content may hold the card or button whose click led here: it goes once that returns.
    if (content_) {
        // deleteLater() acts only when control is back in the event loop. Until then the old
        // content must be out of the layout and hidden, or both versions would take up space on
        // the page.
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // content_ has to point to the new widget before modeArea() and the panels run, because they
    // use it as the parent of what they create.
    content_ = new QWidget(layout_->parentWidget());
    auto* l = new QVBoxLayout(content_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    l->addWidget(modeArea());
    const NetworkRuntimeState& s = state_.networkState();
    if (s.config.mode == NetworkMode::Server) l->addWidget(serverPanel(s));
    if (s.config.mode == NetworkMode::Client) l->addWidget(clientPanel(s));
    l->addStretch(1);
    layout_->addWidget(content_);
    // A republished state (a workstation connects, a new PIN) keeps the reader where they were: the
    // new content is shown now, not at the layout's next turn, so the scroll range already holds it.
    if (isVisible()) content_->show();
    // The bar limits the value to its range, so if the new content is shorter the page ends up at
    // its bottom.
    scroll_->verticalScrollBar()->setValue(scrolled);
}

// One card for each entry of network_mode::all. busy_ is handed over at construction, so a change
// of it shows only after the next rebuild().
QWidget* NetworkTab::modeArea() {
    auto* card = new Card(QStringLiteral("Üzemmód kiválasztása (Egygépes vagy Többgépes LAN hálózat)"), content_);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    const NetworkMode current = state_.networkState().config.mode;
    const QPointer<NetworkTab> self(this);
    for (NetworkMode m : network_mode::all) {
        auto* mc = new ModeCard(
            m, m == current, busy_,
            [self, m] {
                if (!self) return;
                detach([self, m]() -> QCoro::Task<void> {
                    if (self) co_await self->switchTo(m);
                });
            },
            card);
        row->addWidget(mc, 1);
    }
    card->contentLayout()->addLayout(row);
    return card;
}

// Client mode goes through the setup dialog, which applies the mode itself; the other two call the
// controller directly with the cards disabled. Choosing the mode already in force does nothing.
QCoro::Task<void> NetworkTab::switchTo(NetworkMode mode) {
    const NetworkMode previous = state_.networkState().config.mode;
    if (mode == previous) co_return;
    QPointer<NetworkTab> self(this);
    if (mode == NetworkMode::Client) {
        bool applied = false;
        if (openSetupDialog) {
            // Called through a local copy because a coroutine lambda reads its captures from the
            // function object. The member would disappear with the tab while the dialog is still
            // awaited.
            auto open = openSetupDialog;
            applied = co_await open();
        } else {
            applied = co_await showNetworkSetupDialog(this, state_.networkController(), NetworkMode::Client);
        }
        // A successful pairing clears the current user; a cancelled dialog leaves the user as it
        // was.
        if (self && applied) state_.setCurrentUser(std::nullopt);
        co_return;
    }
    LanNetworkController* c = lan();
    // Set before rebuild(), which creates the cards disabled. The catch below takes every
    // exception, so the reset at the end is reached on failure too, unless the tab is gone.
    busy_ = true;
    rebuild();
    try {
        // Thrown inside the try so that a missing LAN controller takes the same way out as a
        // failed switch: error snackbar, busy_ reset, cards enabled again.
        if (!c) throw AppError(QStringLiteral("Ezen a gépen az üzemmód nem módosítható."));
        if (mode == NetworkMode::Standalone)
            co_await c->switchToStandalone();
        else
            co_await c->switchToServer();
        if (self) {
            // Going from Client to Standalone clears the current user without a message. The other
            // switches handled here leave the user alone and report success.
            if (mode == NetworkMode::Standalone && previous == NetworkMode::Client) {
                state_.setCurrentUser(std::nullopt);
            } else {
                Snackbar::show(this, QStringLiteral("Üzemmód átállítva: ") + network_mode::label(mode),
                               SnackbarKind::Success);
            }
        }
    } catch (...) {
        // errorMessage() gets the exception through current_exception(), which is set only while
        // this handler runs.
        if (self) Snackbar::show(this, withoutBadState(errorMessage(std::current_exception())), SnackbarKind::Error);
    }
    // this may already be destroyed here, so members may be touched only after the test.
    if (!self) co_return;
    busy_ = false;
    rebuild();
}

QCoro::Task<void> NetworkTab::openFirewall() {
    QPointer<NetworkTab> self(this);
    // Read before the wait, so the message names the port configured at the time of the click even
    // if the state changes meanwhile.
    const int port = state_.networkState().config.serverPort;
    try {
        LanNetworkController* c = lan();
        if (!c) throw AppError(QStringLiteral("A tűzfalszabályok beállítása csak Windows alatt lehetséges."));
        co_await c->openWindowsFirewallPorts();
        // The message says only that creating the rules was started, not that they are in place.
        if (self)
            Snackbar::show(
                this, QStringLiteral("Windows Tűzfal szabályok (TCP %1 / UDP 8766) létrehozása elindítva.").arg(port));
    } catch (...) {
        if (self)
            Snackbar::show(this, QStringLiteral("Tűzfal parancs hiba: ") + errorMessage(std::current_exception()),
                           SnackbarKind::Error);
    }
}

// client is taken by value so that the coroutine owns it. A reference into the published list
// could dangle once a new state arrives while the question is open.
QCoro::Task<void> NetworkTab::removeClient(PairedClientInfo client) {
    QPointer<NetworkTab> self(this);
    bool yes = false;
    if (confirmRemoval) {
        // A local copy for the same reason as in switchTo(): it has to survive the tab.
        auto confirm = confirmRemoval;
        yes = co_await confirm(client);
    } else {
        // The dialog is a child of the tab, so it cannot outlive the page it was opened from.
        auto* d = new QDialog(this);
        d->setObjectName(QStringLiteral("removeClientDialog"));
        d->setWindowTitle(QStringLiteral("Munkaállomás eltávolítása"));
        auto* l = new QVBoxLayout(d);
        l->setContentsMargins(24, 20, 24, 16);
        l->addWidget(text(QStringLiteral("Munkaállomás eltávolítása"), d, 18, QFont::Bold));
        l->addWidget(text(QStringLiteral("Biztosan eltávolítod a(z) \"%1\" munkaállomást?\n\nA gép kapcsolata azonnal "
                                         "megszakad.")
                              .arg(client.deviceName),
                          d));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* no = new Button(QStringLiteral("Mégse"), Button::Variant::Text, d);
        auto* ok = new Button(QStringLiteral("Eltávolítás"), Button::Variant::Filled, d);
        ok->setObjectName(QStringLiteral("removeClientConfirm"));
        ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                              .arg(cssColor(AppTheme::light().colors().error)));
        row->addWidget(no);
        row->addWidget(ok);
        l->addLayout(row);
        connect(no, &QPushButton::clicked, d, &QDialog::reject);
        connect(ok, &QPushButton::clicked, d, &QDialog::accept);
        fitDialog(d, 420);
        // Only the confirm button ends in Accepted; "Mégse" and Esc both reject, which counts as
        // no.
        yes = co_await awaitDialog(d) == QDialog::Accepted;
    }
    // self is tested first because lan() reads a member.
    if (!self || !yes) co_return;
    // The list on the page is not edited here; it changes with the next state the controller
    // publishes.
    if (LanNetworkController* c = lan()) co_await c->revokePairedClient(client.clientId);
}

// Stacks three cards: server status with addresses and PIN, live sessions, paired machines. s
// refers to the published state, which can change later, so the click handlers capture copies of
// what they need (line, pinText, copy) and not s.
QWidget* NetworkTab::serverPanel(const NetworkRuntimeState& s) {
    const ColorScheme& c = AppTheme::light().colors();
    const QPointer<NetworkTab> self(this);
    auto* panel = new QWidget(content_);
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(16);

    auto* status = new Card(panel);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(status);
    icon->setPixmap(Icons::pixmap(s.serverRunning ? QStringLiteral("check_circle") : QStringLiteral("error"), 22,
                                  s.serverRunning ? c.success : c.error, devicePixelRatioF()));
    header->addWidget(icon);
    auto* title = text(s.serverRunning ? QStringLiteral("ORMELA Főgép (HTTPS + WebSocket Szerver) AKTÍV")
                                       : QStringLiteral("A Főgép szerver nem fut"),
                       status, 15, QFont::Bold);
    title->setObjectName(QStringLiteral("networkServerStatus"));
    header->addWidget(title, 1);
    auto* firewall = new Button(QStringLiteral("security"), QStringLiteral("Tűzfal engedélyezése (Admin)"),
                                Button::Variant::Outlined, status);
    firewall->setObjectName(QStringLiteral("networkFirewall"));
    connect(firewall, &QPushButton::clicked, this, [self] {
        detach([self]() -> QCoro::Task<void> {
            if (self) co_await self->openFirewall();
        });
    });
    header->addWidget(firewall);
    auto* refresh = new IconButton(QStringLiteral("refresh"), QStringLiteral("Frissítés"), status);
    connect(refresh, &QToolButton::clicked, this, [self] {
        if (!self || !self->lan()) return;
        // Guards the controller and not the tab, as in the constructor, so leaving the page does
        // not cut the request short.
        QPointer<LanNetworkController> lc(self->lan());
        detach([lc]() -> QCoro::Task<void> {
            if (lc) co_await lc->refreshServerStats();
        });
    });
    header->addWidget(refresh);
    status->contentLayout()->addLayout(header);
    // Tested apart from serverRunning, so an error can also appear under the title of a running
    // server.
    if (s.serverError) {
        auto* err = text(*s.serverError, status, 13, QFont::Normal, c.error);
        err->setObjectName(QStringLiteral("networkServerError"));
        status->contentLayout()->addWidget(err);
    }
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->addWidget(text(QStringLiteral("Helyi hálózati elérhetőség (HTTPS):"), status, 13));
    for (const QString& line : addressLines(s)) {
        auto* row = new QHBoxLayout;
        auto* a = text(line, status, 14, QFont::Bold);
        a->setObjectName(QStringLiteral("networkAddressLine"));
        a->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(a, 1);
        auto* copy = new IconButton(QStringLiteral("content_copy"), QStringLiteral("Cím másolása"), status);
        // Plain this is enough here: it is also the connection's context, and the handler finishes
        // without waiting. line is copied because the loop variable is gone by the time of the
        // click.
        connect(copy, &QToolButton::clicked, this, [this, line] {
            QGuiApplication::clipboard()->setText(line);
            Snackbar::show(this, QStringLiteral("Másolva: ") + line);
        });
        row->addWidget(copy);
        left->addLayout(row);
    }
    // 35 characters are twelve whole bytes of the colon-grouped text: 24 hex digits and 11 colons.
    // The cut therefore falls at the end of a byte.
    if (!s.certSha256.isEmpty())
        left->addWidget(
            text(QStringLiteral("TLS tanúsítvány SHA-256: ") + NetworkSetupDialog::fingerprintPrefix(s.certSha256, 35),
                 status, 12, QFont::Normal, AppTheme::light().mutedText()));
    left->addStretch(1);
    columns->addLayout(left, 3);
    auto* pinBox = new QFrame(status);
    pinBox->setObjectName(QStringLiteral("networkPinBox"));
    pinBox->setStyleSheet(QStringLiteral("QFrame#networkPinBox { background: #E3F2FD; border-radius: 10px; }"));
    auto* pb = new QVBoxLayout(pinBox);
    pb->addWidget(text(QStringLiteral("6 jegyű Hálózati párosító kód (PIN)"), pinBox, 12, QFont::DemiBold));
    auto* pinRow = new QHBoxLayout;
    auto* pin = text(s.config.pairingPin, pinBox, 28, QFont::Black);
    pin->setObjectName(QStringLiteral("networkPin"));
    // Starts from the label's own font, so the size and weight set by text() stay and only the
    // spacing between the digits is added.
    QFont pf = pin->font();
    pf.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    pin->setFont(pf);
    pin->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pinRow->addWidget(pin, 1);
    auto* copyPin = new IconButton(QStringLiteral("content_copy"), QStringLiteral("PIN másolása"), pinBox);
    // The button copies the PIN of the state it was built from; a new PIN is published and brings
    // a rebuilt button with it.
    const QString pinText = s.config.pairingPin;
    connect(copyPin, &QToolButton::clicked, this, [pinText] { QGuiApplication::clipboard()->setText(pinText); });
    pinRow->addWidget(copyPin);
    auto* newPin = new IconButton(QStringLiteral("autorenew"), QStringLiteral("Új PIN kód generálása"), pinBox);
    newPin->setObjectName(QStringLiteral("networkNewPin"));
    connect(newPin, &QToolButton::clicked, this, [self] {
        if (!self || !self->lan()) return;
        QPointer<LanNetworkController> lc(self->lan());
        detach([lc]() -> QCoro::Task<void> {
            if (lc) co_await lc->regeneratePairingPin();
        });
    });
    pinRow->addWidget(newPin);
    pb->addLayout(pinRow);
    pb->addWidget(text(QStringLiteral("Új munkaállomás első csatlakozásakor ezt a kódot add meg."), pinBox, 12));
    columns->addWidget(pinBox, 2);
    status->contentLayout()->addLayout(columns);
    pl->addWidget(status);

    auto* live =
        new Card(QStringLiteral("Aktív online munkaállomások (%1 csatlakozva)").arg(s.activeSessions.size()), panel);
    if (s.activeSessions.empty())
        live->contentLayout()->addWidget(text(QStringLiteral("Jelenleg nincs élő munkaállomás-kapcsolat."), live));
    for (const ConnectedClientSession& cs : s.activeSessions) {
        // Joined with + and not with arg(), so a "%1" inside a name stays ordinary text.
        live->contentLayout()->addWidget(
            text(cs.userFullName + QStringLiteral(" (") + cs.username + QStringLiteral(")  •  ") + cs.deviceName, live,
                 13, QFont::Bold));
        QString line = QStringLiteral("IP: ") + cs.remoteIp + QStringLiteral("  •  Csatlakozott: ") +
                       cs.connectedAt.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
        // Only whether the optional is set counts; the card says that a record is being edited,
        // not which one.
        if (cs.editingChildId) line += QStringLiteral("  •  Gyermek adatlapot szerkeszt");
        live->contentLayout()->addWidget(text(line, live, 12, QFont::Normal, AppTheme::light().mutedText()));
    }
    pl->addWidget(live);

    auto* paired = new Card(QStringLiteral("Párosított munkaállomások (%1)").arg(s.pairedClients.size()), panel);
    if (s.pairedClients.empty())
        paired->contentLayout()->addWidget(text(
            QStringLiteral("Még nincs párosított munkaállomás. Telepítsd a ORMELA programot a másik gépre, válaszd a "
                           "„Munkaállomás” módot, és add meg a fenti 6 jegyű PIN kódot!"),
            paired));
    for (const PairedClientInfo& p : s.pairedClients) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->addWidget(text(p.deviceName, paired, 13, QFont::Bold));
        QString line = QStringLiteral("Párosítva: ") + formatStamp(p.pairedAt) +
                       QStringLiteral("  •  Utoljára aktív: ") + formatStamp(p.lastSeenAt);
        // Without a recorded address the brackets are left out altogether.
        if (!p.lastIp.isEmpty()) line += QStringLiteral(" (") + p.lastIp + QStringLiteral(")");
        auto* detail = text(line, paired, 12, QFont::Normal, AppTheme::light().mutedText());
        detail->setObjectName(QStringLiteral("networkPairedLine"));
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto* remove = new Button(QStringLiteral("Eltávolítás"), Button::Variant::Outlined, paired);
        remove->setObjectName(QStringLiteral("networkRemove"));
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColor(c.error)));
        // The dialog opened by removeClient() can stay up while a new state rebuilds the page and
        // deletes this button with its handler. The copy captured again by the inner lambda lives
        // in the frame of detach() and survives that.
        const PairedClientInfo copy = p;
        connect(remove, &QPushButton::clicked, this, [self, copy] {
            detach([self, copy]() -> QCoro::Task<void> {
                if (self) co_await self->removeClient(copy);
            });
        });
        row->addWidget(remove);
        paired->contentLayout()->addLayout(row);
    }
    pl->addWidget(paired);
    return panel;
}

// Every status other than Connected gets the offline icon in orange; the title text tells them
// apart.
QWidget* NetworkTab::clientPanel(const NetworkRuntimeState& s) {
    const ColorScheme& c = AppTheme::light().colors();
    const QPointer<NetworkTab> self(this);
    auto* card = new Card(content_);
    auto* header = new QHBoxLayout;
    const bool online = s.clientSyncStatus == ClientSyncConnectionStatus::Connected;
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::pixmap(online ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"), 22,
                                  online ? c.success : QColor(0xE6, 0x51, 0x00), devicePixelRatioF()));
    header->addWidget(icon);
    auto* title = text(QStringLiteral("Munkaállomás kapcsolat: ") + clientSyncStatusLabel(s.clientSyncStatus), card, 15,
                       QFont::Bold);
    title->setObjectName(QStringLiteral("networkClientStatus"));
    header->addWidget(title, 1);
    auto* again = new Button(QStringLiteral("Másik Főgép / Újrapárosítás"), Button::Variant::Outlined, card);
    again->setObjectName(QStringLiteral("networkRepair"));
    // Opens the dialog directly because switchTo(Client) returns at once when the mode is already
    // Client, as it is on this panel.
    connect(again, &QPushButton::clicked, this, [self] {
        detach([self]() -> QCoro::Task<void> {
            if (!self) co_return;
            bool applied = false;
            if (self->openSetupDialog) {
                // Copied before the call, as in switchTo(), so that it outlives the tab.
                auto open = self->openSetupDialog;
                applied = co_await open();
            } else {
                applied = co_await showNetworkSetupDialog(self, self->state_.networkController(), NetworkMode::Client);
            }
            if (self && applied) self->state_.setCurrentUser(std::nullopt);
        });
    });
    header->addWidget(again);
    card->contentLayout()->addLayout(header);
    // A name or address not stored yet shows as "-", so the line keeps its place.
    card->contentLayout()->addWidget(text(
        QStringLiteral("Csatlakoztatott Főgép: ") + s.config.pairedServerName.value_or(QStringLiteral("-")), card));
    card->contentLayout()->addWidget(
        text(QStringLiteral("Cím: ") + s.config.pairedServerUrl.value_or(QStringLiteral("-")), card));
    // A missing fingerprint and an empty one are treated alike: no line is shown.
    const QString pinned = s.config.pinnedCertSha256.value_or(QString());
    if (!pinned.isEmpty())
        card->contentLayout()->addWidget(
            text(QStringLiteral("Rögzített TLS ujjlenyomat: ") + NetworkSetupDialog::fingerprintPrefix(pinned, 35),
                 card, 12, QFont::Normal, AppTheme::light().mutedText()));
    return card;
}

} // namespace nidora
