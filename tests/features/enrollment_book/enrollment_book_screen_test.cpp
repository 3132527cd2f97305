/*
 * Runs the enrollment book screen over a seeded database and checks what it shows, prints and
 * logs. The fixture records document and repository calls, can make named calls fail, and seeds
 * three children whose dates and statuses the tests rely on. Each test calls mount() before it
 * touches the screen; that signs in and waits for the years and nurseries. The test then chooses a
 * year, a nursery or the admitted filter and waits before checking. Printing follows one path:
 * read the entries, write the audit entry, open the preview.
 */
#include "features/enrollment_book/enrollment_book_screen.h"

#include "core/widgets/button.h"
#include "core/widgets/snackbar.h"
#include "features/enrollment_book/book_year_dialog.h"
#include "features/enrollment_book/enrollment_book_table.h"

#include "support/async_test.h"
#include "support/fault_injecting_state.h"
#include "support/recording_document_services.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

const QString kNow = QStringLiteral("2025-09-01T08:00:00.000Z");

// Records how many audit entries had been asked for when the preview opened.
class OrderedDocuments final : public RecordingDocumentServices {
public:
    std::function<int()> auditCount;
    std::vector<int> auditsBeforePreview;
    QCoro::Task<void> showPdfPreview(BuildOperation build, QWidget* context, QString fileName, QString title) override {
        // Counted before the first await, so the number is the one at the moment the preview was
        // asked for. Without a counter the preview is still recorded, just without a number.
        if (auditCount) auditsBeforePreview.push_back(auditCount());
        co_await RecordingDocumentServices::showPdfPreview(build, context, fileName, title);
    }
};

struct EnrollmentBookScreenTest : ::testing::Test {
    FaultInjectingState s;
    std::shared_ptr<OrderedDocuments> documents = std::make_shared<OrderedDocuments>();
    std::unique_ptr<EnrollmentBookScreen> screen;

    void SetUp() override {
        s.state->setDocumentServices(documents);
        documents->auditCount = [this] { return int(s.auth->calls.count(QStringLiteral("logAudit"))); };
        runSync(s.temp.db->run([](db::SqlConnection& c) {
            c.insert(db::NurseriesCompanion::insert(QStringLiteral("n1"), QStringLiteral("Napsugár"), kNow, kNow));
            c.insert(db::NurseriesCompanion::insert(QStringLiteral("n2"), QStringLiteral("Mókus"), kNow, kNow));
            const auto child = [&](const QString& id, const QString& name, const QString& status, const QString& start,
                                   std::optional<QString> end, const QString& nursery) {
                auto row = db::ChildrenCompanion::insert(id, name, kNow, kNow);
                row.status = status;
                row.birthPlace = QStringLiteral("Debrecen");
                row.birthDate = QStringLiteral("2023-05-17");
                c.insert(row);
                auto e = db::EnrollmentsCompanion::insert(QStringLiteral("e-") + id, id, kNow, kNow);
                e.plannedStartDate = start;
                e.plannedEndDate = end;
                e.assignedNurseryId = nursery;
                c.insert(e);
            };
            // Three children cover the filters: c1 is admitted from 2024 at n1, c2 is on the
            // waiting list from 2024 at n2, and c3 was admitted at n2 from 2018-09-01 to
            // 2020-08-31. So 2024 has one admitted child and two with applicants, while 2019 has
            // only c3.
            child(QStringLiteral("c1"), QStringLiteral("Kiss Anna"), QStringLiteral("Felvételt nyert"),
                  QStringLiteral("2024-09-01"), std::nullopt, QStringLiteral("n1"));
            child(QStringLiteral("c2"), QStringLiteral("Nagy Béla"), QStringLiteral("Várólistás"),
                  QStringLiteral("2024-09-01"), std::nullopt, QStringLiteral("n2"));
            child(QStringLiteral("c3"), QStringLiteral("Régi Rita"), QStringLiteral("Felvételt nyert"),
                  QStringLiteral("2018-09-01"), QStringLiteral("2020-08-31"), QStringLiteral("n2"));
            // One companion serves for both guardians: the second insert keeps the child and the
            // update time of the first and replaces the other fields. The padded and the blank
            // workplace and the missing phone are there for the table test, which expects them
            // trimmed or left out.
            db::LegalGuardiansCompanion g;
            g.id = QStringLiteral("g1");
            g.childId = QStringLiteral("c1");
            g.fullName = QStringLiteral("Kiss Ödön");
            g.workplace = QStringLiteral("  Posta ");
            g.phone = QStringLiteral("+36 30 111 2222");
            g.createdAt = kNow;
            g.updatedAt = kNow;
            c.insert(g);
            g.id = QStringLiteral("g2");
            g.fullName = QStringLiteral("Kiss Éva");
            g.workplace = QStringLiteral(" ");
            g.phone = std::nullopt;
            g.createdAt = QStringLiteral("2025-09-02T08:00:00.000Z");
            c.insert(g);
        }));
    }
    void TearDown() override {
        // The screen refers to the state, so it goes first; the deferred deletions it leaves are
        // run while the state still exists.
        screen.reset();
        flushDeletions();
    }

    EnrollmentBookScreen& mount() {
        s.signIn(UserRole::Clerk);
        screen = std::make_unique<EnrollmentBookScreen>(*s.state);
        screen->resize(1100, 720);
        screen->show();
        // Both lists load asynchronously. Without this wait a test could look for a year button or
        // a nursery that isn't there yet.
        EXPECT_TRUE(waitUntil([&] {
            return s.state->availableYears().hasValue() && !s.state->availableYears().isLoading() &&
                   s.state->nurseries().hasValue() && !s.state->nurseries().isLoading();
        }));
        return *screen;
    }
    // Page numbers as the tests use them: 0 is the prompt without a usable year, 2 the error text,
    // 3 the table.
    int bodyPage() const { return screen->findChild<QStackedWidget*>(QStringLiteral("bookBody"))->currentIndex(); }
    // Until the book of the current choices is shown.
    void shown() {
        // The page alone is not enough: it stays at 3 during a re-read, so the loading flag must
        // have cleared too.
        EXPECT_TRUE(waitUntil([&] { return bodyPage() == 3 && !screen->book().isLoading(); }));
    }
    QString snackbar() const {
        SnackbarHost* host = SnackbarHost::of(screen.get());
        return host && host->isShowingMessage() ? host->currentMessage() : QString();
    }
    std::vector<db::AuditLog> audits() { return runSync(LocalAuthRepository(s.temp.db).listAuditLogs()); }
    int bookReads() const { return int(s.main->calls.count(QStringLiteral("listEnrollmentBook"))); }
    // Qt sends activated when a user picks an item; changing the index in code would not send it,
    // so the signal is emitted by hand.
    void chooseNursery(const QString& id) {
        auto* box = screen->findChild<QComboBox*>(QStringLiteral("bookNursery"));
        Q_EMIT box->activated(box->findData(id));
    }
};

} // namespace

TEST_F(EnrollmentBookScreenTest, PrintsTheShownBookWithItsAuditEntryFirst) {
    // The expected call reads as year, number of entries and nursery name, with "-" when no
    // nursery is chosen. For 2024 the admitted filter leaves c1 alone, so 1; with applicants c2
    // joins, so 2.
    const struct {
        const char* name;
        std::optional<QString> nursery;
        bool onlyAdmitted;
        QString details, call;
    } cases[] = {
        {"all nurseries", std::nullopt, true, QStringLiteral("Felvételi könyv PDF (2024, 1 fő)"),
         QStringLiteral("book 2024 1 -")},
        {"one nursery", QStringLiteral("n1"), true, QStringLiteral("Felvételi könyv PDF (2024, 1 fő, Napsugár)"),
         QStringLiteral("book 2024 1 Napsugár")},
        {"applicants too", std::nullopt, false, QStringLiteral("Felvételi könyv PDF (2024, 2 fő)"),
         QStringLiteral("book 2024 2 -")},
    };
    mount();
    click(screen->findChild<QPushButton*>(QStringLiteral("openYear2024")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chooseNursery(c.nursery.value_or(QString()));
        // Index 0 stands for all nurseries, and choosing it undoes the nursery a previous case
        // left.
        if (!c.nursery) Q_EMIT screen->findChild<QComboBox*>(QStringLiteral("bookNursery"))->activated(0);
        screen->setOnlyAdmitted(c.onlyAdmitted);
        shown();
        documents->previews.clear();
        documents->calls.clear();
        documents->auditsBeforePreview.clear();
        // The audit calls of earlier cases stay counted, so each case compares with its own
        // starting number: exactly one more call must have been made when the preview opens.
        const int auditCalls = int(s.auth->calls.count(QStringLiteral("logAudit")));
        click(screen->findChild<QPushButton*>(QStringLiteral("bookPrint")));
        ASSERT_TRUE(waitUntil([&] { return documents->previews.size() == 1; }));
        EXPECT_EQ(documents->auditsBeforePreview, std::vector<int>{auditCalls + 1});
        EXPECT_EQ(documents->previews.front(), QStringLiteral("felveteli_konyv_2024.pdf | Felvételi könyv – 2024"));
        EXPECT_EQ(documents->calls, QStringList{c.call});
        const db::AuditLog entry = audits().front();
        EXPECT_EQ(entry.action, QStringLiteral("PRINT"));
        EXPECT_EQ(entry.details, c.details);
        EXPECT_EQ(entry.entityLabel, QStringLiteral("Felvételi könyv – 2024"));
        EXPECT_EQ(entry.entityType, QStringLiteral("enrollment_book"));
        EXPECT_EQ(entry.entityId, std::nullopt);
        EXPECT_EQ(entry.username, QStringLiteral("clerk"));
    }
}

TEST_F(EnrollmentBookScreenTest, ThePromptAsksForAYearAndLoadsItsEntriesBeforePrinting) {
    mount();
    EXPECT_EQ(bodyPage(), 0);
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Felvételi könyv"));

    // Dismissed beside its box: nothing happens.
    click(screen->findChild<QPushButton*>(QStringLiteral("promptPrint")));
    auto* dialog = qobject_cast<BookYearDialog*>(waitForDialog(QStringLiteral("bookYearDialog")));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->yearBox()->currentText(), QStringLiteral("%1. év").arg(QDate::currentDate().year()));
    // A point near the corner of the dialog widget lies outside the box drawn in it, and a click
    // there dismisses the dialog.
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return openDialog(QStringLiteral("bookYearDialog")) == nullptr; }));
    flushDeletions();
    EXPECT_EQ(screen->chosenYear(), std::nullopt);
    EXPECT_TRUE(documents->previews.isEmpty());

    click(screen->findChild<QPushButton*>(QStringLiteral("promptPrint")));
    dialog = qobject_cast<BookYearDialog*>(waitForDialog(QStringLiteral("bookYearDialog")));
    ASSERT_TRUE(dialog);
    dialog->yearBox()->setCurrentIndex(dialog->yearBox()->findData(2024));
    click(dialog->printButton());
    // The book of 2024 was not shown before, so this print must read the entries itself; one
    // admitted child gives "book 2024 1 -".
    ASSERT_TRUE(waitUntil([&] { return documents->previews.size() == 1; }));
    EXPECT_EQ(screen->chosenYear(), 2024);
    EXPECT_EQ(documents->calls, QStringList{QStringLiteral("book 2024 1 -")});
    EXPECT_EQ(audits().front().details, QStringLiteral("Felvételi könyv PDF (2024, 1 fő)"));
    shown();
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(),
              QStringLiteral("Felvételi könyv – 2024"));
}

TEST_F(EnrollmentBookScreenTest, AChosenYearOutsideTheAvailableOnesPrintsItsOwnEntries) {
    mount();
    screen->setChosenYear(2019); // no stored date falls in it, yet a child was cared for then
    // The stay of c3 from 2018-09-01 to 2020-08-31 covers 2019, so one entry prints although the
    // screen stays on the prompt.
    EXPECT_EQ(bodyPage(), 0);
    click(screen->findChild<QPushButton*>(QStringLiteral("promptPrint")));
    ASSERT_TRUE(waitUntil([&] { return documents->previews.size() == 1; }));
    // With a year already chosen, printing skips the dialog that asks for one.
    EXPECT_EQ(openDialog(QStringLiteral("bookYearDialog")), nullptr);
    EXPECT_EQ(documents->calls, QStringList{QStringLiteral("book 2019 1 -")});
    EXPECT_EQ(audits().front().details, QStringLiteral("Felvételi könyv PDF (2019, 1 fő)"));
}

TEST_F(EnrollmentBookScreenTest, AFailedStepIsToldAndOpensNoPreview) {
    const struct {
        const char* name;
        QString failing;
        bool audited;
    } cases[] = {
        {"the entries", QStringLiteral("listEnrollmentBook"), false},
        {"the audit entry", QStringLiteral("logAudit"), false},
    };
    mount();
    // A year outside the available ones keeps the prompt and its print button on screen and skips
    // the year dialog, so each click goes straight to the reading and audit steps.
    screen->setChosenYear(2019);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the message of the previous case would satisfy the wait below at once.
        SnackbarHost::of(screen.get())->dismiss();
        // The same name is given to both repositories; the book is read through main and the audit
        // entry written through auth, so the failure hits whichever step uses that call.
        s.main->failing = {c.failing};
        s.auth->failing = {c.failing};
        const auto before = audits().size();
        click(screen->findChild<QPushButton*>(QStringLiteral("promptPrint")));
        ASSERT_TRUE(waitUntil([&] { return !snackbar().isEmpty(); }));
        EXPECT_EQ(snackbar(), QStringLiteral("Nyomtatási hiba: ") + kInjectedFailure);
        EXPECT_EQ(SnackbarHost::of(screen.get())->currentKind(), SnackbarKind::Error);
        EXPECT_EQ(audits().size(), before + (c.audited ? 1 : 0));
        EXPECT_TRUE(documents->previews.isEmpty());
    }

    // A failed read of the shown book says why in its place.
    s.main->failing = {QStringLiteral("listEnrollmentBook")};
    screen->setChosenYear(2024);
    ASSERT_TRUE(waitUntil([&] { return bodyPage() == 2; }));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("bookError"))->text(),
              QStringLiteral("Hiba: ") + kInjectedFailure);
}

TEST_F(EnrollmentBookScreenTest, ReadsOncePerChoiceAndTickAndFallsBackWhenTheYearVanishes) {
    mount();
    EXPECT_EQ(bookReads(), 0);
    screen->setChosenYear(2024);
    shown();
    EXPECT_EQ(bookReads(), 1);
    // Painting must work from what was already read: forcing it twice and running the events
    // leaves the count at 1.
    screen->grab();
    screen->table()->viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(bookReads(), 1);
    screen->setOnlyAdmitted(false);
    shown();
    EXPECT_EQ(bookReads(), 2);
    chooseNursery(QStringLiteral("n2"));
    shown();
    EXPECT_EQ(bookReads(), 3);
    // Only c2 belongs to n2 in 2024, and it shows because the admitted filter is off.
    EXPECT_EQ(screen->table()->bookModel()->rowCount(), 1);
    s.state->dataRefreshTick().bump();
    ASSERT_TRUE(waitUntil([&] { return bookReads() == 4 && !screen->book().isLoading(); }));
    // The tick's re-read keeps the table in place meanwhile and lands once.
    EXPECT_EQ(bodyPage(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(bookReads(), 4);

    // Moves both 2024 starts to 2023, so no planned date falls in 2024 and the year leaves the
    // available ones. The choice itself is kept, while effectiveYear() becomes empty and the
    // prompt returns.
    runSync(s.temp.db->run([](db::SqlConnection& c) {
        c.exec(QStringLiteral("UPDATE \"enrollments\" SET \"planned_start_date\" = '2023-09-01' "
                              "WHERE \"planned_start_date\" LIKE '2024%'"));
    }));
    s.state->dataRefreshTick().bump();
    ASSERT_TRUE(waitUntil([&] { return bodyPage() == 0; }));
    EXPECT_EQ(screen->chosenYear(), 2024);
    EXPECT_EQ(screen->effectiveYear(), std::nullopt);
}

TEST_F(EnrollmentBookScreenTest, TheTableShowsEachEntryAsTheBookPrintsIt) {
    mount();
    screen->setOnlyAdmitted(false);
    screen->setChosenYear(2024);
    shown();
    const EnrollmentBookModel* model = screen->table()->bookModel();
    ASSERT_EQ(model->rowCount(), 2);
    // The order of the two rows is not assumed; Anna's is looked up and the other is 1 - annaRow.
    const int annaRow = model->entry(0).child.id == QStringLiteral("c1") ? 0 : 1;
    const auto text = [&](int row, int column) { return model->data(model->index(row, column)).toString(); };
    // Blank parts are dropped from a guardian's line, so Kiss Éva is left with her name alone, and
    // "  Posta " loses its spaces. Missing guardians and pickup show a dash, but a missing
    // departure stays empty.
    const struct {
        int row, column;
        QString text;
    } cases[] = {
        {0, EnrollmentBookModel::Number, QStringLiteral("1.")},
        {1, EnrollmentBookModel::Number, QStringLiteral("2.")},
        {annaRow, EnrollmentBookModel::Admission, QStringLiteral("2024. 09. 01.")},
        {annaRow, EnrollmentBookModel::Birth, QStringLiteral("Debrecen\n2023. 05. 17.")},
        {annaRow, EnrollmentBookModel::Guardians, QStringLiteral("Kiss Ödön • Posta • +36 30 111 2222\nKiss Éva")},
        {1 - annaRow, EnrollmentBookModel::Guardians, QStringLiteral("–")},
        {annaRow, EnrollmentBookModel::Pickup, QStringLiteral("–")},
        {annaRow, EnrollmentBookModel::Departure, QString()},
        {annaRow, EnrollmentBookModel::Nursery, QStringLiteral("Napsugár")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(text(c.row, c.column), c.text);
    }
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("bookSummaryText"))->text(),
              QStringLiteral("2024. évi felvételi könyv: 2 fő (1–2. sorszám) • Év végi lezáráskor pecséttel és vezetői "
                             "aláírással hitelesítendő (78/2012. BM r.: nem selejtezhető)."));

    // Rows between 48 and 84 pixels, however many guardians and pickup lines.
    EnrollmentBookEntry crowded = model->entry(annaRow);
    // 400 characters of pickup text and eight guardians, two stored and six copies, need more
    // height than is allowed, so the row stops at the maximum. The child without guardians must
    // stay strictly below it.
    crowded.child.authorizedPickup = QString(400, QLatin1Char('x'));
    for (int i = 0; i < 6; ++i) crowded.guardians.push_back(crowded.guardians.front());
    EXPECT_EQ(EnrollmentBookTable::rowHeightFor(crowded), EnrollmentBookTable::kMaxRowHeight);
    EnrollmentBookEntry bare = model->entry(1 - annaRow);
    EXPECT_GE(EnrollmentBookTable::rowHeightFor(bare), EnrollmentBookTable::kMinRowHeight);
    EXPECT_LT(EnrollmentBookTable::rowHeightFor(bare), EnrollmentBookTable::kMaxRowHeight);
}
