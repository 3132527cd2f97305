#pragma once

#include "core/database/tables.h"
#include "core/pdf/pdf_layout.h"
#include "core/repositories/nidora_repository.h"
#include "features/group_journal/models/group_journal_child_view.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace nidora {

// The group journal's documents. Its theme has a slot of its own, loaded from the same four faces
// as the other documents.
class GroupJournalPdfService {
public:
    GroupJournalPdfService() = delete;
    using Theme = std::shared_ptr<const pdf::DocumentTheme>;

    static QCoro::Task<Theme> _loadTheme();
    static void _forgetTheme(); // tests: the next document loads the faces again

    // A header cell: the text bold 8, padded 4.
    static pdf::CellSpec _hdrCell(const QString& text);
    // A section band fitted to its title, kept with what follows.
    static pdf::BlockPtr _secTitle(const QString& title);
    // A label cell on the grey band and the value trimmed, "–" when blank.
    static pdf::TableRowSpec _kvRow(const QString& label, const QString& value);

    // The cover (portrait), section I (landscape) and sections II–IV, VI–IX (portrait) in one
    // document; the pages after the cover carry the journal's footer.
    static QCoro::Task<QByteArray> buildFullGroupJournalPdf(std::vector<db::CareOrderVersion> careOrders,
                                                            std::vector<GroupJournalChildView> children,
                                                            db::GroupJournal journal, QString nurseryName,
                                                            std::vector<db::GroupPeriodicRecord> periodicRecords,
                                                            std::vector<db::GroupSchedule> schedules,
                                                            SettingsMap settings);

    // Section V for one day and one educator: the day's data, one row per child, the educator's activity.
    static QCoro::Task<QByteArray> buildDailySheetPdf(std::vector<GroupJournalChildView> children,
                                                      std::vector<db::DailyChildEntry> entries,
                                                      db::GroupJournal journal, QString nurseryName,
                                                      SettingsMap settings, db::DailyJournalSheet sheet);
    // The signing time as its local calendar date in display form; an unreadable value unchanged.
    static QString _signedDate(const QString& signedAt);
};

} // namespace nidora
