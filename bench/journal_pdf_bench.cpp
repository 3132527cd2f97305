// The full group journal of a big year (40 children with two guardians each, 12 care-order versions
// of 20 items, 8 schedules of 15 rows, 300 periodic records of about 300 characters, a 3,000-character
// summary) against a baseline that paints the very texts the journal painted, one drawText each at
// the same place on the same pages (portrait cover, landscape section I, portrait rest) with the
// same fonts, into a QPdfWriter buffer. The ratio is what the layout adds to the writer's own work.
#include "bench_support.h"
#include "core/pdf/group_journal_pdf_service.h"
#include "features/group_journal/models/care_order_item.h"
#include "features/group_journal/models/schedule_row_item.h"

#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

#include <optional>

using namespace nidora;

namespace {

using bench::runSync;

// Everything a full journal build takes, apart from the institution name that buildJournal passes
// as a literal. Both benchmarks fill it once before their timing loops, so making up the data is
// never part of a measured time.
struct BigYear {
    std::vector<db::CareOrderVersion> careOrders;
    std::vector<GroupJournalChildView> children;
    db::GroupJournal journal;
    std::vector<db::GroupPeriodicRecord> records;
    std::vector<db::GroupSchedule> schedules;
    SettingsMap settings;
};

// Uses only loop indices and literals, no clock and no random source, so separate calls return
// equal data. The baseline relies on this: it replays texts from its own copy of the year and must
// match the journal that BM_FullJournal measures.
BigYear bigYear() {
    BigYear y;
    y.journal.id = "j1";
    y.journal.groupName = "Katica csoport";
    y.journal.academicYear = "2025/2026";
    y.journal.educator1Name = "Tóth Réka";
    y.journal.educator2Name = "Kiss Éva";
    y.journal.nannyName = "Varga Mária";
    y.journal.directorName = "Dr. Fehér Zsófia";
    y.journal.openedPlace = "Debrecen";
    y.journal.openedDate = "2025-09-01";
    y.journal.startupDate = "2025-08-28";
    y.journal.startupParticipants = "Tóth Réka, Kiss Éva";
    y.journal.startupAgeTraits = QString("A csoport 2–3 éves gyermekekből áll, többségük most kezd. ").repeated(4);
    y.journal.startupEnvironment = QString("Két játszósarok, babaszoba és mozgásfejlesztő sarok. ").repeated(3);
    y.journal.startupAdaptationPlan = QString("Fokozatos, szülővel történő beszoktatás két hét alatt. ").repeated(3);
    y.journal.startupHomeVisitPlan = QString("Minden új gyermek családját szeptemberben meglátogatjuk. ").repeated(2);
    y.journal.closingSummary = QString("A csoport fejlődése egész évben kiegyensúlyozott volt, a beszoktatás "
                                       "mindenkinél sikerült. ")
                                   .repeated(32)
                                   .left(3000);
    for (int i = 1; i <= 40; ++i) {
        GroupJournalChildView v;
        v.child.id = QString("c%1").arg(i);
        v.child.fullName = QString("Kovács-Szűts Örs Ürmös %1").arg(i);
        v.child.birthPlace = "Hajdúböszörmény";
        v.child.birthDate = "2023-05-17";
        v.child.authorizedPickup = "Nagymama: Kovács Ilona, nagypapa: Kovács Ödön";
        v.child.chronicIllness = "asztma";
        v.entry.childId = v.child.id;
        // Children 1 to 20 go to slot 1 and 21 to 40 to slot 2, while orderNumber runs on from 1
        // to 40 and does not restart in the second slot.
        v.entry.educatorSlot = i <= 20 ? 1 : 2;
        v.entry.orderNumber = i;
        v.entry.nickname = "Öcsi";
        v.entry.symbol = "katica";
        v.entry.adaptationAgeMonths = 27;
        v.entry.adaptationStartDate = "2025-09-01";
        v.entry.adaptationMode = "fokozatos, anyás";
        v.entry.adaptationDays = 10;
        v.entry.allergiesDiet = "laktózérzékeny, tejmentes diéta";
        v.entry.specialCodesJson = R"(["SNI","2H"])";
        v.entry.specialNotes = "Logopédus hetente kétszer.";
        // The first pair is spelled out because it fixes the element type of the list; the second,
        // in plain braces, is then converted to that type.
        for (const auto& [name, rel] : {std::pair{"Kovácsné Szűts Ágnes", "anya"}, {"Kovács Ödön", "apa"}}) {
            db::LegalGuardian g;
            g.fullName = name;
            g.relationship = QString::fromUtf8(rel);
            g.phone = "+36 30 555 1234";
            v.guardians.push_back(g);
        }
        db::Enrollment e;
        e.plannedEndDate = "2026-08-31";
        v.enrollment = e;
        y.children.push_back(v);
    }
    for (int i = 0; i < 12; ++i) {
        // Ids c1 to c20 and the names with them repeat those of the first twenty children above,
        // in every version whatever its slot. Change both places together.
        std::vector<CareOrderItem> items;
        for (int k = 1; k <= 20; ++k)
            items.push_back({k, QString("c%1").arg(k), QString("Kovács-Szűts Örs Ürmös %1").arg(k),
                             "Alvásigénye miatt korábban kerül sorra."});
        db::CareOrderVersion v;
        // Even versions belong to slot 1 and odd ones to slot 2, six each, and the educator name
        // below follows the same parity.
        v.educatorSlot = i % 2 + 1;
        v.educatorName = i % 2 ? "Kiss Éva" : "Tóth Réka";
        v.effectiveDate = "2025-09-01";
        v.changeReason = "Új gyermek érkezett a csoportba.";
        v.itemsJson = CareOrderItem::encodeList(items);
        y.careOrders.push_back(v);
    }
    for (int i = 0; i < 8; ++i) {
        std::vector<ScheduleRowItem> rows;
        // The hour wraps after nine rows and is padded to two digits: k = 0 gives 07:00 – 07:30, k
        // = 8 gives 15:00 – 15:30, and k = 9 starts again at 07:00. One arg call fills both %1
        // marks.
        for (int k = 0; k < 15; ++k)
            rows.push_back({QString("%1:00 – %1:30").arg(7 + k % 9, 2, 10, QChar('0')),
                            "Szabad játék, mondókázás, éneklés, mese a csoportszobában vagy az udvaron"});
        db::GroupSchedule s;
        s.season = i % 2 ? "téli" : "őszi";
        // Only the last of the eight schedules is an infant template, and only that one carries a
        // child's name.
        s.isInfantTemplate = i == 7;
        s.childName = i == 7 ? "Kovács-Szűts Örs Ürmös 3" : "";
        s.yearLabel = "2025";
        s.monthsLabel = "szeptember–november";
        s.rowsJson = ScheduleRowItem::encodeList(rows);
        y.schedules.push_back(s);
    }
    const char* sections[] = {"meeting", "family_contact", "official_visit"};
    // The sentence has 85 characters, so four copies make 340 and left cuts them to 300, in the
    // middle of the last copy.
    const QString long300 = QString("A megbeszélésen a gyermekek fejlődését és a következő hónap feladatait "
                                    "beszéltük át. ")
                                .repeated(4)
                                .left(300);
    // The three section types take turns, 100 records each, on consecutive days: i = 0 is
    // 2025-09-01 and i = 299 is 2026-06-27.
    for (int i = 0; i < 300; ++i) {
        db::GroupPeriodicRecord r;
        r.sectionType = sections[i % 3];
        r.recordDate = QDate(2025, 9, 1).addDays(i).toString(Qt::ISODate);
        r.category = "Szülői értekezlet";
        r.titleOrParticipants = "Kovács-Szűts Örs Ürmös és szülei";
        r.topicsOrDescription = long300;
        r.tasksOrNotes = "Beszoktatás folytatása, napirend egyeztetése.";
        r.responsible = "Tóth Réka";
        y.records.push_back(r);
    }
    y.settings.insert("institution_name", "Debreceni Egyesített Bölcsődei Intézmény");
    return y;
}

// Hands back the builder's task without awaiting it. The year is passed on by reference here, so
// it has to stay alive until runSync has finished the task.
QCoro::Task<QByteArray> buildJournal(const BigYear& y) {
    return GroupJournalPdfService::buildFullGroupJournalPdf(
        y.careOrders, y.children, y.journal, "Csillagvirág Bölcsőde", y.records, y.schedules, y.settings);
}

void BM_FullJournal(benchmark::State& state) {
    const BigYear y = bigYear();
    // Loads the theme ahead of the loop, so a first load does not count towards the first
    // iteration.
    runSync(GroupJournalPdfService::_loadTheme());
    for (auto _ : state) benchmark::DoNotOptimize(runSync(buildJournal(y)));
    // The capture is created after the loop so that recording texts cannot slow the timed builds.
    // It is not passed to the build; it works by being in scope, and one more untimed build gives
    // the page count.
    pdf::TextCapture capture;
    runSync(buildJournal(y));
    state.counters["pages"] = capture.lastPageCount();
}
BENCHMARK(BM_FullJournal)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_FullJournalBaseline(benchmark::State& state) {
    const BigYear y = bigYear();
    auto theme = runSync(GroupJournalPdfService::_loadTheme());
    std::vector<pdf::PaintedText> texts;
    int pages = 0;
    {
        // The capture ends with this block, before the timed loop; what the replay needs is kept
        // in the variables outside.
        pdf::TextCapture capture;
        runSync(buildJournal(y));
        texts = capture.texts();
        pages = capture.lastPageCount();
    }
    // A page is landscape when something was painted beyond a portrait page's width.
    std::vector<bool> landscape(std::size_t(pages) + 1, false);
    // Page numbers start at 1, which is why the vector has one element more than there are pages
    // and slot 0 stays unused.
    for (const pdf::PaintedText& t : texts)
        if (t.rect.right() > pdf::kA4Width) landscape[std::size_t(t.page)] = true;
    // With zero margins the painter's origin is the corner of the paper, so captured positions can
    // be used as they are.
    auto layoutOf = [](bool wide) {
        return QPageLayout(QPageSize(QPageSize::A4), wide ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF());
    };
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        // The first page takes the layout in force when the painter begins, so it is set before
        // the painter exists.
        writer.setPageLayout(layoutOf(landscape[1]));
        QPainter painter(&writer);
        // Turns points into device units at 1200 dpi, about 16.67 per point: 72 points become 1200
        // units.
        const qreal k = 1200 / 72.0;
        int page = 1;
        // The layout has to be set before newPage, because it applies to the page that newPage
        // starts.
        auto nextPage = [&] {
            ++page;
            writer.setPageLayout(layoutOf(landscape[std::size_t(page)]));
            writer.newPage();
        };
        // Relies on texts being in page order, since page only moves forward. Pages without text
        // are still created, here when a later text skips them and after the loop when they come
        // last.
        for (const pdf::PaintedText& t : texts) {
            while (page < t.page) nextPage();
            painter.setFont(theme->font(t.size, t.bold, t.italic));
            painter.drawText(QPointF(t.rect.left() * k, t.rect.bottom() * k), t.text);
        }
        while (page < pages) nextPage();
        // Ending the painter completes the PDF in the buffer, so it belongs to the measured work
        // and must come before bytes is used.
        painter.end();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_FullJournalBaseline)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is constructed, so the variable is
    // set first. Offscreen needs no display, and a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv); // the font resources live in the app library
    // NIDORA_BENCH_PDF=<file> keeps the measured journal, to look at.
    if (const QString keep = qEnvironmentVariable("NIDORA_BENCH_PDF"); !keep.isEmpty()) {
        // A separate build of the same input, made before any benchmark runs. If the file cannot
        // be opened, the build is skipped and the benchmarks run as usual.
        QFile file(keep);
        if (file.open(QIODevice::WriteOnly)) file.write(runSync(buildJournal(bigYear())));
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
