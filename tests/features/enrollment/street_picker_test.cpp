/*
 * Drives the street picker dialog with fake searches, so the tests decide what a search answers
 * and, in the first test, when. Typed letters start searches through the callback given to the
 * dialog. Answers come back as coroutine results, so the checks wait on the event loop before they
 * read the shown titles and texts.
 */
#include "features/enrollment/street_picker_dialog.h"

#include "core/utils/app_error.h"

#include "support/async_test.h"
#include "support/ui/widget_input.h"

#include <QCoroFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

db::Street street(const char* name) {
    db::Street s;
    s.id = QString::fromUtf8(name);
    s.postalCode = QStringLiteral("4026");
    s.city = QStringLiteral("Debrecen");
    s.fullName = QString::fromUtf8(name);
    return s;
}

// Searches that answer only when the test says so, in any order.
struct HeldSearches {
    std::vector<std::pair<QString, std::shared_ptr<QPromise<std::vector<db::Street>>>>> pending;

    StreetPickerDialog::Search search() {
        // The closure keeps a pointer to this object, which must therefore outlive the dialog; the
        // test declares it first, so it is destroyed last.
        return [this](QString text) -> QCoro::Task<std::vector<db::Street>> {
            // Shared, because pending must still hold the promise for answer() while the coroutine
            // is suspended on its future.
            auto promise = std::make_shared<QPromise<std::vector<db::Street>>>();
            promise->start();
            pending.emplace_back(text, promise);
            QFuture<std::vector<db::Street>> future = promise->future();
            co_return co_await future;
        };
    }
    void answer(std::size_t index, std::vector<db::Street> streets) {
        pending[index].second->addResult(std::move(streets));
        pending[index].second->finish();
    }
};

} // namespace

TEST(StreetPickerDialogTest, OnlyTheNewestSearchLands) {
    HeldSearches held;
    StreetPickerDialog dialog(QStringLiteral("Pe"), {street("Péterfia utca")}, held.search());
    dialog.show();
    EXPECT_EQ(dialog.shownTitles(), QStringList{QStringLiteral("Péterfia utca")});
    dialog.searchField()->setFocus();
    dialog.searchField()->end(false);
    typeText(dialog.searchField(), QStringLiteral("ia"));
    // One search per typed letter and none for the initial text: "Pei" at index 0, "Peia" at index
    // 1.
    ASSERT_EQ(held.pending.size(), 2u);
    EXPECT_EQ(held.pending[1].first, QStringLiteral("Peia"));

    held.answer(1, {street("Piac utca")});
    ASSERT_TRUE(waitUntil([&] { return dialog.shownTitles() == QStringList{QStringLiteral("Piac utca")}; }));
    // The older search answers last and is dropped.
    held.answer(0, {street("Pesti utca"), street("Petőfi tér")});
    // A dropped answer leaves nothing to wait for, so the queued events are run instead to give it
    // a chance to land.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.shownTitles(), QStringList{QStringLiteral("Piac utca")});
}

// The street register is usually empty: an empty list says so, and that the address can be typed.
TEST(StreetPickerDialogTest, AnEmptyListSaysTheAddressCanBeTyped) {
    const QString noMatch = QStringLiteral("Nincs találat az utcajegyzékben – a címet kézzel is beírhatod.");
    std::vector<db::Street> next;
    bool fail = false;
    // next and fail are captured by reference, so each step can change the answer without a new
    // dialog.
    StreetPickerDialog dialog(QStringLiteral("Pe"), {}, [&](QString) -> QCoro::Task<std::vector<db::Street>> {
        if (fail) throw AppError(QStringLiteral("A kapcsolat megszakadt."));
        co_return next;
    });
    dialog.show();
    EXPECT_EQ(dialog.noMatchText(), noMatch);
    const struct {
        const char* name;
        std::vector<db::Street> found;
        bool fails;
        QString noMatch;
        QStringList titles;
    } steps[] = {
        {"a street found", {street("Péterfia utca")}, false, QString(), {QStringLiteral("Péterfia utca")}},
        {"nothing found", {}, false, noMatch, {}},
        {"the search fails", {}, true, QString(), {}},
    };
    auto* error = dialog.findChild<QLabel*>(QStringLiteral("streetSearchError"));
    dialog.searchField()->setFocus();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        next = step.found;
        fail = step.fails;
        typeText(dialog.searchField(), QStringLiteral("t"));
        // The last step expects the same empty titles as the one before it, so only the error
        // label tells that its search is over.
        ASSERT_TRUE(waitUntil([&] { return dialog.shownTitles() == step.titles && error->isHidden() != step.fails; }));
        EXPECT_EQ(dialog.noMatchText(), step.noMatch);
    }
}
