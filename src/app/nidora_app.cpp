#include "nidora_app.h"

#include "app_shell.h"
#include "core/backup/database_snapshot.h"
#include "core/config/initial_admin_password.h"
#include "core/config/instance_lock.h"
#include "core/database/app_database.h"
#include "core/database/migration.h"
#include "core/database/sqlite.h"
#include "core/network/lan_network_controller.h"
#include "core/network/network_config_store.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/templates/document_template_registry.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/window/window_close_guard.h"
#include "dialog_await.h"
#include "features/auth/first_start_dialog.h"
#include "features/auth/login_screen.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <optional>

namespace nidora {

namespace {

QString failureText(const std::exception_ptr& error) {
    return errorMessage(error, QStringLiteral("ismeretlen hiba."));
}

// The box's lines for a failed open: the cause and what to do in Hungarian, SQLite's own text only
// as a detail, then the file.
struct OpenFailure {
    QString headline = QStringLiteral("Az adatbázis nem nyitható meg.");
    QString details;
};

OpenFailure describeOpenFailure(const std::exception_ptr& error, const QString& databasePath) {
    OpenFailure out;
    const QString file = QDir::toNativeSeparators(databasePath);
    try {
        std::rethrow_exception(error);
    } catch (const db::SqlError& e) {
        const QString cause = db::SqlError::cause(e.code());
        if ((e.code() & 0xFF) == SQLITE_READONLY && !databasePath.isEmpty())
            out.headline = QStringLiteral("Az adatbázisfájl nem írható: ") + file;
        out.details = cause.isEmpty()
                          ? QStringLiteral("Ok: ") + e.message()
                          : QStringLiteral("Ok: ") + cause + QStringLiteral(".\n") + db::SqlError::advice(e.code());
        if (!e.details().isEmpty()) out.details += QStringLiteral("\nRészletek: ") + e.details();
    } catch (...) {
        out.details = QStringLiteral("Ok: ") + failureText(error);
    }
    if (!databasePath.isEmpty()) out.details += QStringLiteral("\nFájl: ") + file;
    return out;
}

// A start-up that cannot go on: told on stderr and in a box, and the window stays unused.
QCoro::Task<void> reportStartupFailure(const QString& headline, const QString& details) {
    std::fprintf(stderr, "nidora: %s %s\n", qUtf8Printable(headline), qUtf8Printable(details));
    std::fflush(stderr);
    auto* box =
        new QMessageBox(QMessageBox::Critical, QStringLiteral("ORMELA – indítási hiba"), headline, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("startupErrorBox"));
    box->setTextFormat(Qt::PlainText);
    // Wide enough that a path and a cause do not break after every other word.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 440px; }"));
    box->setInformativeText(details + QStringLiteral("\n\nA program most bezárul. Ha a hiba újra jelentkezik, kérj "
                                                     "segítséget a rendszergazdától."));
    co_await awaitDialog(box);
}

void placeInHost(QWidget* hostWindow, QWidget* content) {
    auto* layout = qobject_cast<QVBoxLayout*>(hostWindow->layout());
    if (hostWindow->layout() != nullptr && layout == nullptr) {
        delete hostWindow->layout();
    }
    if (layout == nullptr) {
        layout = new QVBoxLayout(hostWindow);
    }
    // The root is the window's only content; whatever stood there while starting goes.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

} // namespace

QCoro::Task<int> startApplication(QWidget* hostWindow, WindowCloseChannel* channel) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (hostWindow == nullptr || application == nullptr) co_return kStartupFailedCode;

    // Date and number formats, and Qt's own dialog texts, in Hungarian.
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    WindowCloseGuard::setChannel(channel);

    // The look goes in before the first dialog or error box, while the database worker opens the file.
    bool themed = false;
    const auto installTheme = [&themed, application] {
        if (themed) return;
        themed = true;
        AppTheme::install(*application);
        QApplication::setWindowIcon(QIcon(AppTheme::emblem()));
    };

    std::shared_ptr<AppDatabase> database;
    QString folder;
    QString databasePath;
    std::exception_ptr error;
    std::unique_ptr<InstanceLock> lock;
    InstanceLock::Failure lockFailure = InstanceLock::Failure::Other;
    const auto firstStatement = [](db::SqlConnection& c) {
        return c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM \"app_settings\""));
    };
    std::optional<QFuture<qint64>> firstJob;
    try {
        folder = AppDatabase::dataFolder();
        // Before anything is asked or touched: a second program on the same folder changes nothing.
        lock = InstanceLock::acquire(folder, &lockFailure);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error && !lock) {
        installTheme();
        // Named first: GCC 12 mishandles temporaries built inside a co_await expression.
        const QString where = QDir::toNativeSeparators(folder);
        QString headline;
        QString details;
        int code = kStartupFailedCode;
        if (lockFailure == InstanceLock::Failure::AlreadyRunning) {
            headline = QStringLiteral("A program már fut ezen a gépen (ugyanazzal az adatmappával).");
            details = QStringLiteral("Használd a már megnyitott ablakot. Két egyszerre futó példány elronthatná "
                                     "egymás adatait.\nAdatmappa: ") +
                      where;
            code = kAlreadyRunningCode;
        } else {
            headline =
                (lockFailure == InstanceLock::Failure::NotWritable ? QStringLiteral("Az adatmappa nem írható: ")
                                                                   : QStringLiteral("Az adatmappa nem zárolható: ")) +
                where;
            details = QStringLiteral("Ok: a program nem tud fájlt létrehozni az adatmappában.\nKérd meg a "
                                     "rendszergazdát, hogy adjon írási jogot a mappára.");
        }
        co_await reportStartupFailure(headline, details);
        co_return code;
    }
    if (!error) {
        try {
            databasePath = QDir(folder).filePath(QLatin1String(AppDatabase::fileName));
            // A restore killed halfway left a full copy of a database behind; the lock is ours now.
            DatabaseSnapshot::removeLeftoverRestoreFiles(databasePath);
            // A brand-new database seeds the administrator and needs its password before the first job.
            // (SQLite takes an empty file for a new database as well.)
            const QFileInfo file(databasePath);
            if ((!file.exists() || file.size() == 0) && !InitialAdminPassword::fromInstallation(folder)) {
                installTheme();
                if (!co_await FirstStartDialog::ask(nullptr)) co_return kStartupCancelledCode;
            }
            database = co_await AppDatabase::openDefault();
            databasePath = database->path();
            // The worker opens and migrates the file with its first job. A cheap one goes in now and
            // runs while the theme is installed; awaiting it below stops the start on a file that
            // cannot be opened instead of leaving an empty window.
            firstJob = database->submit(firstStatement);
        } catch (...) {
            error = std::current_exception();
        }
    }
    installTheme();
    while (firstJob) {
        std::optional<db::AdminSeed> passwordNeeded;
        try {
            co_await *firstJob;
        } catch (const db::InitialAdminPasswordMissing& missing) {
            passwordNeeded = missing.seed();
        } catch (...) {
            error = std::current_exception();
        }
        firstJob.reset();
        if (passwordNeeded) {
            // An existing file whose upgrade (or lost account) needs the password: asked now, and
            // the worker opens again with the next job.
            if (!co_await FirstStartDialog::ask(nullptr, *passwordNeeded)) co_return kStartupCancelledCode;
            firstJob = database->submit(firstStatement);
        }
    }
    if (error) {
        const OpenFailure failure = describeOpenFailure(error, databasePath);
        co_await reportStartupFailure(failure.headline, failure.details);
        co_return kStartupFailedCode;
    }
    // The hash is stored: a clear-text password left by the installer has done its work.
    InitialAdminPassword::removeUsedInstallerFile(folder);

    std::unique_ptr<AppState> state;
    try {
        // Loaded once, before the first screen; the controller owns it from here on.
        LanNetworkController::Options options;
        // A paired workstation keeps attached template files on its main machine.
        options.onTemplateHooksChanged = [](const std::optional<TemplateFileHooks>& hooks) {
            DocumentTemplateRegistry::remoteLoadAttachedPdf = hooks ? hooks->load : nullptr;
            DocumentTemplateRegistry::remoteSaveAttachedPdf = hooks ? hooks->save : nullptr;
            DocumentTemplateRegistry::remoteDeleteAttachedPdf = hooks ? hooks->remove : nullptr;
        };
        auto controller =
            std::make_shared<LanNetworkController>(NetworkConfigStore::loadNow(), database, std::move(options));
        state = std::make_unique<AppState>(database, controller);
        const QPointer<AppState> appState(state.get());
        controller->setRefreshBump([appState] {
            if (appState) appState->dataRefreshTick().bump();
        });
        controller->setCurrentUser(
            [appState] { return appState ? appState->currentUser() : std::optional<AuthenticatedUser>(); });
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await reportStartupFailure(QStringLiteral("A program nem indítható el."),
                                      QStringLiteral("Ok: ") + failureText(error));
        co_return kStartupFailedCode;
    }

    placeInHost(hostWindow, new NidoraApp(std::move(state), hostWindow, std::move(lock)));
    co_return 0;
}

NidoraApp::NidoraApp(std::unique_ptr<AppState> state, QWidget* parent, std::unique_ptr<InstanceLock> lock)
    : QWidget(parent), lock_(std::move(lock)), state_(std::move(state)) {
    setObjectName(QStringLiteral("nidoraApp"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    connect(state_.get(), &AppState::currentUserChanged, this, [this] { showHome(); });
    showHome();

    const QPointer<NetworkController> controller(&state_->networkController());
    // Never awaited: the login screen is usable meanwhile, and a failure (stored in the
    // controller's state where it matters) is not shown from here.
    QTimer::singleShot(0, this, [controller] {
        if (controller) startDetached([controller] { return controller->startUp(); });
    });
}

NidoraApp::~NidoraApp() {
    // The homes use the state: they go first, also one still waiting for its deferred deletion.
    if (auto* shell = qobject_cast<AppShell*>(home_.data())) shell->unmount();
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

LoginScreen* NidoraApp::loginScreen() const {
    return qobject_cast<LoginScreen*>(home_.data());
}

AppShell* NidoraApp::shell() const {
    return qobject_cast<AppShell*>(home_.data());
}

void NidoraApp::showHome() {
    const bool signedIn = state_->currentUser().has_value();
    // A changed user (a new name or role) keeps the shell; only signing in or out swaps the home.
    if (signedIn ? shell() != nullptr : loginScreen() != nullptr) return;
    if (QWidget* old = home_.data()) {
        // The old home may be the one whose flow cleared the user: it goes once that flow returns.
        if (auto* oldShell = qobject_cast<AppShell*>(old)) oldShell->unmount();
        layout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    if (signedIn) {
        home_ = new AppShell(*state_, this);
        layout_->addWidget(home_);
        home_->show();
    } else {
        auto* login = new LoginScreen(*state_, this);
        home_ = login;
        layout_->addWidget(login);
        login->show();
        login->usernameField()->setFocus();
    }
}

} // namespace nidora
