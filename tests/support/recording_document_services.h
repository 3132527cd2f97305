/*
 * Implements the document services without laying out a page. Each builder is a coroutine that
 * appends one line of text to calls and returns a copy of bytes; the two journal builders also
 * store their arguments. None of the builders awaits anything and a QCoro task starts at once, so
 * the record is already there when the call returns its task. A screen test sets bytes and
 * runBuild beforehand and reads calls, previews and the last-call fields afterwards.
 */
#pragma once

#include "core/ksh/ksh_age_calculator.h"
#include "core/pdf/document_services.h"

#include <QStringList>

#include <optional>

namespace nidora::test {

// Stands in for the documents in screen tests: records each call (its name and what identifies the
// document) and answers with `bytes`; showPdfPreview records the file name and title and, when
// `runBuild` is set, runs the build operation once as the dialog would.
class RecordingDocumentServices : public DocumentServices {
public:
    QStringList calls;
    // Read at each call, so a test can change the answer between two documents.
    QByteArray bytes = "%PDF-1.4 minta";
    bool runBuild = true;
    QStringList previews; // "<file name> | <title>"

    // The arguments of the last journal documents, as handed over.
    struct DailySheetCall {
        std::vector<GroupJournalChildView> children;
        std::vector<db::DailyChildEntry> entries;
        db::GroupJournal journal;
        QString nurseryName;
        db::DailyJournalSheet sheet;
    };
    struct FullJournalCall {
        std::vector<db::CareOrderVersion> careOrders;
        std::vector<GroupJournalChildView> children;
        db::GroupJournal journal;
        QString nurseryName;
        std::vector<db::GroupPeriodicRecord> periodicRecords;
        std::vector<db::GroupSchedule> schedules;
    };
    // Empty until the matching builder is called, then overwritten by each further call, while
    // calls keeps a line for every one of them.
    std::optional<DailySheetCall> lastDailySheet;
    std::optional<FullJournalCall> lastFullJournal;

    QCoro::Task<QByteArray> buildEnrollmentApplicationPdf(ChildAggregate aggregate, std::vector<db::EnrollmentReason>,
                                                          std::vector<db::Nursery>, SettingsMap) override {
        calls << "application " + aggregate.child.id;
        co_return QByteArray(bytes);
    }
    // Of the two lists only the number of reasons is recorded: template t1 for child c1 with three
    // reasons gives "templated t1 c1 reasons 3".
    QCoro::Task<QByteArray> buildTemplatedDocumentPdf(ChildAggregate aggregate, std::vector<db::Nursery>, SettingsMap,
                                                      QString templateId,
                                                      std::vector<db::EnrollmentReason> allReasons) override {
        calls << "templated " + templateId + " " + aggregate.child.id + " reasons " +
                     QString::number(allReasons.size());
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildEnrollmentBookPdf(std::vector<EnrollmentBookEntry> entries,
                                                   std::optional<QString> nurseryName, SettingsMap, int year) override {
        // A missing nursery name is written as a dash, so year 2025 with ten entries and no name
        // reads "book 2025 10 -".
        calls << "book " + QString::number(year) + " " + QString::number(entries.size()) + " " +
                     nurseryName.value_or("-");
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildAgreementPdf(ChildAggregate aggregate, std::vector<db::Nursery>,
                                              SettingsMap) override {
        calls << "agreement " + aggregate.child.id;
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildAgreementPages36Pdf(ChildAggregate aggregate, std::vector<db::Nursery>,
                                                     SettingsMap) override {
        // The distinct first word lets a test tell this document from the whole agreement for the
        // same child.
        calls << "agreement36 " + aggregate.child.id;
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildDailySheetPdf(std::vector<GroupJournalChildView> children,
                                               std::vector<db::DailyChildEntry> entries, db::GroupJournal journal,
                                               QString nurseryName, SettingsMap, db::DailyJournalSheet sheet) override {
        // The line has to be put together before the moves below, which leave the lists and the
        // journal in an unspecified state. Journal j1 with six children and no entries gives
        // "daily j1 2025-09-01 slot 1 children 6 entries 0".
        calls << "daily " + journal.id + " " + sheet.entryDate + " slot " + QString::number(sheet.educatorSlot) +
                     " children " + QString::number(children.size()) + " entries " + QString::number(entries.size());
        lastDailySheet = DailySheetCall{std::move(children), std::move(entries), std::move(journal),
                                        std::move(nurseryName), std::move(sheet)};
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildFullGroupJournalPdf(std::vector<db::CareOrderVersion> careOrders,
                                                     std::vector<GroupJournalChildView> children,
                                                     db::GroupJournal journal, QString nurseryName,
                                                     std::vector<db::GroupPeriodicRecord> periodicRecords,
                                                     std::vector<db::GroupSchedule> schedules, SettingsMap) override {
        // The counts stand in the order children, orders, schedules, records, which is not the
        // order of the parameters; expected strings in tests depend on it.
        calls << "journal " + journal.id + " children " + QString::number(children.size()) + " orders " +
                     QString::number(careOrders.size()) + " schedules " + QString::number(schedules.size()) +
                     " records " + QString::number(periodicRecords.size());
        // Aggregate initialisation goes by position, so the values must follow the field order of
        // FullJournalCall.
        lastFullJournal = FullJournalCall{std::move(careOrders),  std::move(children),        std::move(journal),
                                          std::move(nurseryName), std::move(periodicRecords), std::move(schedules)};
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildAuditLogPdf(std::vector<db::AuditLog> rows, SettingsMap) override {
        calls << "audit " + QString::number(rows.size());
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildTemplatePreviewPdf(QString, DocumentTemplateMode mode, SettingsMap, QString templateId,
                                                    QString title) override {
        // Every mode other than AttachedPdf is recorded as text. The first argument is left out of
        // the line.
        calls << "preview " + templateId + (mode == DocumentTemplateMode::AttachedPdf ? " attached " : " text ") +
                     title;
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildKshAgeGroupReportPdf(QString filterSummary,
                                                      std::shared_ptr<const KshReportData> report,
                                                      SettingsMap) override {
        // The report is read without a null check, so callers must pass one. Of its rows only the
        // number is recorded.
        calls << "ksh " + osapCode(report->serviceType) + " " + QString::number(report->targetYear) + " " +
                     QString::number(report->rows.size()) + " " + filterSummary;
        co_return QByteArray(bytes);
    }
    QCoro::Task<QByteArray> buildUserManualPdf(SettingsMap settings) override {
        // The only builder here that looks into its settings; the others ignore theirs.
        calls << "manual " + settings.value("institution_name");
        co_return QByteArray(bytes);
    }
    // The preview is noted before the build runs, so it stays on record even if the build throws,
    // and that exception reaches whoever awaits this task. The built bytes are dropped. When the
    // operation calls a builder of this object, its line lands in calls as well. An empty
    // operation is skipped.
    QCoro::Task<void> showPdfPreview(BuildOperation build, QWidget*, QString fileName, QString title) override {
        previews << fileName + " | " + title;
        if (runBuild && build) co_await build();
    }
};

} // namespace nidora::test
