// Grabs every page of the signed-in window, the record dialogs and their open dropdowns at the
// common laptop sizes, over a small made-up register, and lists what a user would see cut: a
// button, label or dropdown narrower than its text, a dropdown whose last choice falls outside its
// list, and a keyboard order that runs back against the reading order. Offscreen at the three sizes:
//   QT_QPA_PLATFORM=offscreen screen_grabs <output folder>
// or under a window manager (scripts/grab-screens --wm), maximised on that screen, the open lists
// taken from the screen itself as the window manager shows them:
//   QT_QPA_PLATFORM=xcb DISPLAY=:n screen_grabs <output folder>

#include "app_shell.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/tab_order.h"
#include "features/agreement/agreement_screen.h"
#include "features/enrollment/enrollment_application_screen.h"
#include "features/group_journal/group_journal_screen.h"
#include "features/settings/settings_screen.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/sample_register.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

using namespace nidora;
using namespace nidora::test;

namespace {

int problems = 0;

bool underWindowManager() {
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

void problem(const QString& where, const QString& what) {
    ++problems;
    say(QStringLiteral("  !! %1: %2").arg(where, what));
}

void settle(int ms = 300) {
    waitUntil([] { return false; }, ms);
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Visible widgets narrower than their own text: a button or label cut at its right edge, a
// dropdown whose longest choice does not fit.
void listCuts(QWidget* root, const QString& where) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty() || b->text().endsWith(QChar(0x2026))) continue;
            if (b->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
            if (b->width() + 1 < b->sizeHint().width())
                problem(where, QStringLiteral("%1 \"%2\" %3 < %4 px")
                                   .arg(describe(b), b->text())
                                   .arg(b->width())
                                   .arg(b->sizeHint().width()));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
            if (l->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
            if (l->width() + 1 < l->sizeHint().width())
                problem(where, QStringLiteral("%1 \"%2\" %3 < %4 px")
                                   .arg(describe(l), l->text().left(60))
                                   .arg(l->width())
                                   .arg(l->sizeHint().width()));
        }
    }
}

// The keyboard order inside root: each focusable, visible widget in chain order with its place.
// A step that goes up a row, or left within a row, is reported.
void listTabChain(QWidget* root, const QString& where) {
    // The chain is a ring: it is read from the first stop of the reading order.
    const QList<QWidget*> reading = visualTabStops(root);
    QWidget* start = root;
    for (QWidget* stop : reading)
        if (stop->isVisibleTo(root) && stop->isEnabled()) {
            start = stop;
            break;
        }
    QWidget* previous = nullptr;
    QStringList chain;
    QWidget* w = start;
    for (int guard = 0; guard < 1000; ++guard, w = w->nextInFocusChain()) {
        if (guard > 0 && w == start) break;
        if (!root->isAncestorOf(w) || !w->isVisibleTo(root) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (w->focusProxy()) continue;
        chain << w->objectName();
        if (previous) {
            const QRect a(previous->mapTo(root, QPoint()), previous->size());
            const QRect b(w->mapTo(root, QPoint()), w->size());
            const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
            if ((!sameRow && b.top() < a.top()) || (sameRow && b.left() < a.left()))
                problem(where, QStringLiteral("Tab goes back from %1 to %2").arg(describe(previous), describe(w)));
        }
        previous = w;
    }
    say(QStringLiteral("  tab chain of %1: %2").arg(where, chain.join(QStringLiteral(" → "))));
}

QString outFolder;

void save(QWidget* w, const QString& file) {
    settle();
    const QString path = QDir(outFolder).filePath(file);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!w->grab().save(path)) problem(file, QStringLiteral("not saved"));
    say(QStringLiteral("  %1 (%2×%3)").arg(file).arg(w->width()).arg(w->height()));
}

// Opens the dropdown, saves its list and checks that the last choice is inside it.
void grabPopup(QComboBox* combo, const QString& file) {
    if (!combo || combo->count() == 0) return;
    combo->showPopup();
    settle(200);
    QAbstractItemView* view = combo->view();
    const QRect last = view->visualRect(view->model()->index(combo->count() - 1, combo->modelColumn()));
    if (combo->count() <= combo->maxVisibleItems() && (last.top() < 0 || last.bottom() >= view->viewport()->height()))
        problem(file, QStringLiteral("last choice \"%1\" at %2..%3 outside the list's %4 px")
                          .arg(combo->itemText(combo->count() - 1))
                          .arg(last.top())
                          .arg(last.bottom())
                          .arg(view->viewport()->height()));
    if (underWindowManager()) {
        // What the screen shows: the box and its list where they were put.
        settle();
        const QRect box(combo->mapToGlobal(QPoint()), combo->size());
        const QRect area = box.united(view->window()->frameGeometry()).adjusted(-8, -8, 8, 8);
        const QString path = QDir(outFolder).filePath(file);
        if (!combo->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path))
            problem(file, QStringLiteral("not saved"));
        say(QStringLiteral("  %1 (screen %2×%3)").arg(file).arg(area.width()).arg(area.height()));
    } else {
        save(view->window(), file);
    }
    combo->hidePopup();
    settle(100);
}

QDialog* visibleDialog(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == objectName) return d;
    return nullptr;
}

// Clicks the button and hands the dialog it opens to `look`, then closes it.
void withDialog(QAbstractButton* button, const QString& name, const std::function<void(QDialog*)>& look) {
    if (!button) return problem(name, QStringLiteral("no button opens it"));
    button->click();
    QDialog* dialog = nullptr;
    waitUntil([&] { return (dialog = visibleDialog(name)) != nullptr; }, 5000);
    if (!dialog) return problem(name, QStringLiteral("did not open"));
    settle();
    look(dialog);
    dialog->reject();
    settle();
}

void lookAtDialog(QDialog* dialog, const QString& prefix) {
    save(dialog, prefix + QStringLiteral(".png"));
    listCuts(dialog, prefix);
    listTabChain(dialog, prefix);
    for (QComboBox* combo : dialog->findChildren<QComboBox*>())
        if (combo->isVisibleTo(dialog)) grabPopup(combo, prefix + QStringLiteral("_") + combo->objectName() + ".png");
}

// Every scroll area's content at its full height, so that nothing below the fold is missed.
void saveScrolledContent(QWidget* page, const QString& prefix) {
    int n = 0;
    for (QScrollArea* scroll : page->findChildren<QScrollArea*>()) {
        if (!scroll->isVisibleTo(page) || !scroll->widget()) continue;
        if (scroll->widget()->height() <= scroll->viewport()->height() + 4) continue;
        save(scroll->widget(), prefix + QStringLiteral("_scroll%1.png").arg(++n));
    }
}

void lookAtPage(QWidget* shell, QWidget* page, const QString& prefix) {
    save(shell, prefix + QStringLiteral(".png"));
    listCuts(page, prefix);
    saveScrolledContent(page, prefix);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppTheme::install(app);
    if (argc < 2) {
        say(QStringLiteral("usage: screen_grabs <output folder>"));
        return 2;
    }
    outFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outFolder);

    QTemporaryDir folder;
    const QString password = QStringLiteral("Minta-Igazgato-1");
    auto db = std::make_shared<AppDatabase>(folder.filePath(QStringLiteral("nidora.sqlite")),
                                            [password] { return std::optional<QString>(password); });
    auto state = std::make_unique<AppState>(db, std::make_shared<FakeNetworkController>());
    seedRegister(*state, *db);
    seedJournal(db);
    state->setCurrentUser(runSync(state->authRepository()->signIn(QStringLiteral("admin"), password)));
    state->setSelectedChildId(QStringLiteral("c1"));

    auto shell = std::make_unique<AppShell>(*state);
    std::vector<QSize> sizes = {{1366, 768}, {1280, 720}, {1320, 820}};
    if (underWindowManager()) {
        shell->showMaximized();
        settle(1500);
        sizes = {shell->size()};
    } else {
        shell->show();
    }
    for (const QSize size : sizes) {
        const QString dir = QStringLiteral("%1x%2/").arg(size.width()).arg(size.height());
        say(dir);
        if (!underWindowManager()) shell->resize(size);
        settle();
        if (shell->size() != size)
            problem(dir, QStringLiteral("the window cannot be this small: %1×%2 (needs %3×%4)")
                             .arg(shell->width())
                             .arg(shell->height())
                             .arg(shell->minimumSizeHint().width())
                             .arg(shell->minimumSizeHint().height()));
        for (int i = 0; i < shell->pageCount(); ++i) {
            QWidget* built = shell->pageWidget(i);
            const int room = size.width() - AppShell::kSidebarWidth;
            if (built && built->minimumSizeHint().width() > room) {
                problem(dir, QStringLiteral("page %1 needs %2 px, has %3")
                                 .arg(built->objectName())
                                 .arg(built->minimumSizeHint().width())
                                 .arg(room));
                // The innermost widgets that want more than the room: where the width comes from.
                for (QWidget* w : built->findChildren<QWidget*>()) {
                    if (w->isWindow() || std::max(w->minimumSizeHint().width(), w->minimumWidth()) <= room - 48)
                        continue;
                    bool inner = true;
                    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                        if (!c->isWindow() && std::max(c->minimumSizeHint().width(), c->minimumWidth()) > room - 48)
                            inner = false;
                    if (inner)
                        say(QStringLiteral("     wide: %1 (%2 px) in %3")
                                .arg(describe(w))
                                .arg(std::max(w->minimumSizeHint().width(), w->minimumWidth()))
                                .arg(w->parentWidget() ? describe(w->parentWidget()) : QString()));
                }
            }
            shell->navButton(i)->click();
            waitUntil([&] { return shell->shownPage() == shell->pageWidget(i); }, 5000);
            settle(800);
            QWidget* page = shell->shownPage();
            const QString prefix = dir + QStringLiteral("%1_%2").arg(i).arg(page->objectName());
            lookAtPage(shell.get(), page, prefix);

            if (auto* application = qobject_cast<EnrollmentApplicationScreen*>(page)) {
                listTabChain(page, prefix);
                for (int t = 1; t < application->tabs()->count(); ++t) {
                    application->tabs()->setCurrentIndex(t);
                    lookAtPage(shell.get(), page, prefix + QStringLiteral("_tab%1").arg(t));
                }
                for (QComboBox* combo : page->findChildren<QComboBox*>())
                    if (combo->isVisibleTo(page))
                        grabPopup(combo, prefix + QStringLiteral("_") + combo->objectName() + ".png");
                application->tabs()->setCurrentIndex(0);
                for (QComboBox* combo : page->findChildren<QComboBox*>())
                    if (combo->isVisibleTo(page))
                        grabPopup(combo, prefix + QStringLiteral("_") + combo->objectName() + ".png");
                withDialog(page->findChild<QAbstractButton*>(QStringLiteral("newGuardianButton")),
                           QStringLiteral("guardianDialog"),
                           [&](QDialog* d) { lookAtDialog(d, prefix + QStringLiteral("_guardianDialog")); });
            } else if (qobject_cast<AgreementScreen*>(page)) {
                listTabChain(page, prefix);
                auto* tabs = page->findChild<QTabWidget*>(QStringLiteral("agreementTabs"));
                for (int t = 1; tabs && t < tabs->count(); ++t) {
                    tabs->setCurrentIndex(t);
                    lookAtPage(shell.get(), page, prefix + QStringLiteral("_tab%1").arg(t));
                    listTabChain(page, prefix + QStringLiteral("_tab%1").arg(t));
                    for (QComboBox* combo : page->findChildren<QComboBox*>())
                        if (combo->isVisibleTo(page))
                            grabPopup(combo, prefix + QStringLiteral("_") + combo->objectName() + ".png");
                }
                withDialog(page->findChild<QAbstractButton*>(QStringLiteral("feeAdd")),
                           QStringLiteral("agreementFeeDialog"),
                           [&](QDialog* d) { lookAtDialog(d, prefix + QStringLiteral("_feeDialog")); });
                if (tabs) tabs->setCurrentIndex(0);
            } else if (auto* journal = qobject_cast<GroupJournalScreen*>(page)) {
                waitUntil([&] { return journal->partsReady() && journal->currentTab() != nullptr; }, 5000);
                for (int t = 0; t < journal->tabBar()->count(); ++t) {
                    journal->tabBar()->setCurrentIndex(t);
                    settle(600);
                    lookAtPage(shell.get(), page, prefix + QStringLiteral("_tab%1").arg(t));
                }
                journal->tabBar()->setCurrentIndex(0);
                withDialog(journal->newJournalButton(), QStringLiteral("newJournalDialog"),
                           [&](QDialog* d) { lookAtDialog(d, prefix + QStringLiteral("_newJournalDialog")); });
            } else if (auto* settings = qobject_cast<SettingsScreen*>(page)) {
                for (int t = 0; t < SettingsScreen::kTabCount; ++t) {
                    settings->selectTab(t);
                    settle(600);
                    lookAtPage(shell.get(), page, prefix + QStringLiteral("_tab%1").arg(t));
                    if (t != SettingsScreen::Users) continue;
                    withDialog(page->findChild<QAbstractButton*>(QStringLiteral("newUserButton")),
                               QStringLiteral("createUserDialog"), [&](QDialog* d) {
                                   lookAtDialog(d, prefix + QStringLiteral("_createUserDialog"));
                                   if (auto* create = d->findChild<QAbstractButton*>(QStringLiteral("createButton")))
                                       create->click();
                                   settle();
                                   lookAtDialog(d, prefix + QStringLiteral("_createUserDialog_error"));
                               });
                }
                settings->selectTab(0);
            }
        }
        shell->navButton(0)->click();
        settle();
    }

    // Qt's own dialogs under the program's style sheet.
    {
        QPrinter printer;
        QPrintDialog print(&printer, shell.get());
        print.show();
        save(&print, QStringLiteral("qt_print_dialog.png"));
        listCuts(&print, QStringLiteral("qt_print_dialog"));
        QFileDialog files(shell.get(), QStringLiteral("Mentés"));
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.show();
        save(&files, QStringLiteral("qt_file_dialog.png"));
        listCuts(&files, QStringLiteral("qt_file_dialog"));
    }

    // The application header before and after a nursery is chosen.
    {
        if (!underWindowManager()) shell->resize(1366, 768);
        shell->navButton(AppShell::kEnrollmentApplicationPage)->click();
        settle(800);
        auto* application = qobject_cast<EnrollmentApplicationScreen*>(shell->shownPage());
        if (application) {
            auto* card = application->findChild<QWidget*>(QStringLiteral("childDataCard"));
            const int before = card ? card->mapTo(application, QPoint()).y() : -1;
            application->tabs()->setCurrentIndex(EnrollmentApplicationScreen::AdmissionTab);
            if (auto* choice = application->findChild<QComboBox*>(QStringLiteral("choice1Field"))) {
                choice->setCurrentIndex(2);
                Q_EMIT choice->activated(2);
            }
            settle(500);
            const int after = card ? card->mapTo(application, QPoint()).y() : -1;
            if (before != after)
                problem(QStringLiteral("application header"),
                        QStringLiteral("the form moved from %1 to %2 px").arg(before).arg(after));
            save(shell.get(), QStringLiteral("application_dirty.png"));
        }
    }

    say(QStringLiteral("%1 problem(s)").arg(problems));
    shell.reset();
    state.reset();
    return problems == 0 ? 0 : 1;
}
