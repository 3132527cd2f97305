/*
 * Passes document requests on to the PDF services and opens the print preview through a
 * replaceable callback. The builders add no logic of their own: they await the matching service
 * coroutine and return its bytes, with the group journal documents going to GroupJournalPdfService
 * and the rest to NidoraPdfService. Instances carry no data; the one piece of shared state is the
 * process-wide presenter slot, which setPreviewPresenter has to fill before showPdfPreview can
 * work.
 */
#include "core/pdf/document_services.h"

#include "core/utils/app_error.h"

namespace nidora {

namespace {
// The function-local static is created on the first call, so a registration made during start-up
// does not depend on the order in which other globals are initialised. It starts as an empty
// function, which showPdfPreview treats as no preview available.
DocumentServices::PreviewPresenter& presenterSlot() {
    static DocumentServices::PreviewPresenter presenter;
    return presenter;
}
} // namespace

// Being static, this sets the presenter for every DocumentServices instance at once. A later call
// replaces the earlier presenter, and an empty function takes the preview away again.
void DocumentServices::setPreviewPresenter(PreviewPresenter presenter) {
    presenterSlot() = std::move(presenter);
}

// The parameters are taken by value because they then live in this coroutine's frame. They stay
// valid until the awaited service has finished, even if the caller's own variables are gone by
// then; references would not give that guarantee across a suspension.
QCoro::Task<QByteArray> DocumentServices::buildEnrollmentApplicationPdf(ChildAggregate aggregate,
                                                                        std::vector<db::EnrollmentReason> reasons,
                                                                        std::vector<db::Nursery> nurseries,
                                                                        SettingsMap settings) {
    co_return co_await NidoraPdfService::buildEnrollmentApplicationPdf(aggregate, reasons, nurseries, settings);
}

// When a caller leaves out allReasons, the default in the class declaration supplies an empty
// list, and that is what the service receives.
QCoro::Task<QByteArray> DocumentServices::buildTemplatedDocumentPdf(ChildAggregate aggregate,
                                                                    std::vector<db::Nursery> nurseries,
                                                                    SettingsMap settings, QString templateId,
                                                                    std::vector<db::EnrollmentReason> allReasons) {
    co_return co_await NidoraPdfService::buildTemplatedDocumentPdf(aggregate, nurseries, settings, templateId,
                                                                   allReasons);
}

QCoro::Task<QByteArray> DocumentServices::buildEnrollmentBookPdf(std::vector<EnrollmentBookEntry> entries,
                                                                 std::optional<QString> nurseryName,
                                                                 SettingsMap settings, int year) {
    co_return co_await NidoraPdfService::buildEnrollmentBookPdf(entries, nurseryName, settings, year);
}

QCoro::Task<QByteArray> DocumentServices::buildAgreementPdf(ChildAggregate aggregate,
                                                            std::vector<db::Nursery> nurseries, SettingsMap settings) {
    co_return co_await NidoraPdfService::buildAgreementPdf(aggregate, nurseries, settings);
}

QCoro::Task<QByteArray> DocumentServices::buildAgreementPages36Pdf(ChildAggregate aggregate,
                                                                   std::vector<db::Nursery> nurseries,
                                                                   SettingsMap settings) {
    co_return co_await NidoraPdfService::buildAgreementPages36Pdf(aggregate, nurseries, settings);
}

// The sheet's layout belongs to GroupJournalPdfService, so changes to its look are made there and
// not in NidoraPdfService.
QCoro::Task<QByteArray> DocumentServices::buildDailySheetPdf(std::vector<GroupJournalChildView> children,
                                                             std::vector<db::DailyChildEntry> entries,
                                                             db::GroupJournal journal, QString nurseryName,
                                                             SettingsMap settings, db::DailyJournalSheet sheet) {
    co_return co_await GroupJournalPdfService::buildDailySheetPdf(children, entries, journal, nurseryName, settings,
                                                                  sheet);
}

QCoro::Task<QByteArray> DocumentServices::buildFullGroupJournalPdf(std::vector<db::CareOrderVersion> careOrders,
                                                                   std::vector<GroupJournalChildView> children,
                                                                   db::GroupJournal journal, QString nurseryName,
                                                                   std::vector<db::GroupPeriodicRecord> periodicRecords,
                                                                   std::vector<db::GroupSchedule> schedules,
                                                                   SettingsMap settings) {
    co_return co_await GroupJournalPdfService::buildFullGroupJournalPdf(careOrders, children, journal, nurseryName,
                                                                        periodicRecords, schedules, settings);
}

QCoro::Task<QByteArray> DocumentServices::buildUserManualPdf(SettingsMap settings) {
    co_return co_await NidoraPdfService::buildUserManualPdf(settings);
}

QCoro::Task<QByteArray> DocumentServices::buildAuditLogPdf(std::vector<db::AuditLog> rows, SettingsMap settings) {
    co_return co_await NidoraPdfService::buildAuditLogPdf(rows, settings);
}

// The report is shared and read-only: passing the pointer on does not duplicate the data, and this
// frame's reference keeps it alive while the service works.
QCoro::Task<QByteArray> DocumentServices::buildKshAgeGroupReportPdf(QString filterSummary,
                                                                    std::shared_ptr<const KshReportData> report,
                                                                    SettingsMap settings) {
    co_return co_await NidoraPdfService::buildKshAgeGroupReportPdf(filterSummary, report, settings);
}

QCoro::Task<QByteArray> DocumentServices::buildTemplatePreviewPdf(QString body, DocumentTemplateMode mode,
                                                                  SettingsMap settings, QString templateId,
                                                                  QString title) {
    co_return co_await NidoraPdfService::buildTemplatePreviewPdf(body, mode, settings, templateId, title);
}

// Looks the title up by id alone. The enrollment application prints a title that is also looked up
// with the settings, so the two need not be the same text.
QString DocumentServices::templateTitle(const QString& templateId) const {
    return DocumentTemplateRegistry::byId(templateId).title;
}

QCoro::Task<void> DocumentServices::showPdfPreview(BuildOperation build, QWidget* context, QString fileName,
                                                   QString title) {
    // A local copy is awaited, not the slot itself. If another presenter is registered while the
    // preview is open, the callable that is still running, with whatever it captured, stays alive
    // in this frame.
    PreviewPresenter presenter = presenterSlot();
    // Inside a coroutine the exception is kept in the returned task, so the caller meets it when
    // awaiting the result. At this point the build operation has not been started.
    if (!presenter) throw AppError(QStringLiteral("A nyomtatási előnézet nem érhető el."));
    // The build operation is handed over uncalled, which leaves it to the presenter when to run
    // it, and how often.
    co_await presenter(build, context, fileName, title);
}

} // namespace nidora
