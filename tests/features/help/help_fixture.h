/*
 * Gives the help tests a signed-in AppState, a recording document service and, once mount() is
 * called, a HelpScreen in a visible window. The lookups and search() read or drive that screen, so
 * mount() has to come first.
 */
#pragma once

#include "core/providers/app_state.h"
#include "features/help/help_lightbox_dialog.h"
#include "features/help/help_screen.h"
#include "features/help/help_section_card.h"
#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/recording_document_services.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace nidora::test {

// The help page over a real database, signed in as the seeded director.
class HelpFixture : public ::testing::Test {
protected:
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>();
    std::unique_ptr<AppState> state;
    std::shared_ptr<RecordingDocumentServices> documents = std::make_shared<RecordingDocumentServices>();
    std::unique_ptr<QWidget> window;
    HelpScreen* screen = nullptr;

    void SetUp() override {
        state = std::make_unique<AppState>(temp.db, controller);
        state->setCurrentUser(runSync(state->authRepository()->signIn(QStringLiteral("admin"), kTestAdminPassword)));
        state->setDocumentServices(documents);
    }

    void TearDown() override {
        // Dialogs go first, then the window with its screen, and flushDeletions() runs the pending
        // deletions while state still exists, because the screen was built on a reference to it.
        closeLightboxes();
        window.reset();
        flushDeletions();
        state.reset();
    }

    HelpScreen& mount(QSize size = QSize(1320, 820)) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window owns the screen, so this plain pointer is valid only until window is reset or
        // mount() runs again.
        screen = new HelpScreen(*state, window.get());
        layout->addWidget(screen);
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
        return *screen;
    }

    static HelpVisualLightboxDialog* lightbox() {
        return qobject_cast<HelpVisualLightboxDialog*>(openDialog(QStringLiteral("helpLightbox")));
    }
    static HelpVisualLightboxDialog* waitForLightbox() {
        return qobject_cast<HelpVisualLightboxDialog*>(waitForDialog(QStringLiteral("helpLightbox"), 5000));
    }
    // Rejects one dialog per pass until the lookup finds none, so stacked lightboxes are closed
    // too.
    static void closeLightboxes() {
        while (HelpVisualLightboxDialog* open = lightbox()) open->reject();
        flushDeletions();
    }

    QStringList shownIds() const {
        QStringList ids;
        for (int i : screen->shownSections()) ids << helpSections()[size_t(i)].id;
        return ids;
    }
    // The ids of the listed chapters that are open.
    QStringList openIds() const {
        QStringList ids;
        for (HelpSectionCard* card : screen->sectionCards())
            if (!card->isHidden() && card->isExpanded()) ids << card->section().id;
        return ids;
    }
    // Looks through hidden cards as well, and gives nullptr for an unknown id.
    HelpSectionCard* card(const QString& id) const {
        for (HelpSectionCard* c : screen->sectionCards())
            if (c->section().id == id) return c;
        return nullptr;
    }
    // Clearing first makes the text replace the old query instead of extending it. It also means
    // each call passes through an empty field; to extend a query, call typeText() directly.
    void search(const QString& text) {
        screen->searchField()->clear();
        screen->searchField()->setFocus();
        typeText(screen->searchField(), text);
        QCoreApplication::processEvents();
    }
};

} // namespace nidora::test
