#pragma once

#include "core/pdf/group_journal_pdf_service.h"
#include "core/pdf/nidora_pdf_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace nidora {

// What the screens call to build and show documents. AppState holds one; tests replace it with a
// recording subclass. Every builder forwards to NidoraPdfService unchanged.
class DocumentServices {
public:
    using BuildOperation = std::function<QCoro::Task<QByteArray>()>;
    // Shows the preview dialog over `context` and completes when it closes.
    using PreviewPresenter =
        std::function<QCoro::Task<void>(BuildOperation build, QWidget* context, QString fileName, QString title)>;

    virtual ~DocumentServices() = default;

    virtual QCoro::Task<QByteArray> buildEnrollmentApplicationPdf(ChildAggregate aggregate,
                                                                  std::vector<db::EnrollmentReason> reasons,
                                                                  std::vector<db::Nursery> nurseries,
                                                                  SettingsMap settings);
    virtual QCoro::Task<QByteArray> buildTemplatedDocumentPdf(ChildAggregate aggregate,
                                                              std::vector<db::Nursery> nurseries, SettingsMap settings,
                                                              QString templateId,
                                                              std::vector<db::EnrollmentReason> allReasons = {});
    virtual QCoro::Task<QByteArray> buildEnrollmentBookPdf(std::vector<EnrollmentBookEntry> entries,
                                                           std::optional<QString> nurseryName, SettingsMap settings,
                                                           int year);
    virtual QCoro::Task<QByteArray> buildAgreementPdf(ChildAggregate aggregate, std::vector<db::Nursery> nurseries,
                                                      SettingsMap settings);
    virtual QCoro::Task<QByteArray> buildAgreementPages36Pdf(ChildAggregate aggregate,
                                                             std::vector<db::Nursery> nurseries, SettingsMap settings);
    virtual QCoro::Task<QByteArray> buildDailySheetPdf(std::vector<GroupJournalChildView> children,
                                                       std::vector<db::DailyChildEntry> entries,
                                                       db::GroupJournal journal, QString nurseryName,
                                                       SettingsMap settings, db::DailyJournalSheet sheet);
    virtual QCoro::Task<QByteArray> buildAuditLogPdf(std::vector<db::AuditLog> rows, SettingsMap settings);
    virtual QCoro::Task<QByteArray> buildTemplatePreviewPdf(QString body, DocumentTemplateMode mode,
                                                            SettingsMap settings, QString templateId, QString title);
    virtual QCoro::Task<QByteArray>
    buildKshAgeGroupReportPdf(QString filterSummary, std::shared_ptr<const KshReportData> report, SettingsMap settings);
    virtual QCoro::Task<QByteArray> buildUserManualPdf(SettingsMap settings);
    // The list title of a template (the editor's list, audit details, preview titles).
    virtual QString templateTitle(const QString& templateId) const;
    virtual QCoro::Task<void> showPdfPreview(BuildOperation build, QWidget* context, QString fileName, QString title);

    // The preview dialog registers itself here (it lives in the widget library); without it
    // showPdfPreview fails with a message.
    static void setPreviewPresenter(PreviewPresenter presenter);
};

} // namespace nidora
