#pragma once

#include "core/database/tables.h"
#include "core/pdf/pdf_layout.h"
#include "core/repositories/nidora_repository.h"
#include "core/templates/document_template_registry.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace nidora {

struct KshReportData;

// How a templated document is printed, decided from the settings and whether an attached file was found.
enum class TemplatedDocumentKind { AttachedFile, PhotoVideoDeclaration, FixedForm, GenericText };

// The documents of the record screens, the template previews and the audit log, plus the pieces
// the other document builders share (theme, institution header, section band, key/value row, body
// markup). Builders read no database and write nothing; they return finished PDF bytes and fail
// with AppError (a missing font face, a failing attached-file lookup).
class NidoraPdfService {
public:
    NidoraPdfService() = delete;
    using Theme = std::shared_ptr<const pdf::DocumentTheme>;

    // The four faces from the asset root, loaded once; a failure caches nothing.
    static QCoro::Task<Theme> _loadTheme();
    static void _forgetTheme(); // tests: the next document loads the faces again

    // Name, address and tax number at the left, the "Nyilv. sz.: " frame at the right (only for a
    // non-empty number), a rule, the centred title and the optional subtitle.
    static pdf::BlockPtr _institutionHeader(const SettingsMap& settings, const QString& title,
                                            const std::optional<QString>& docNumber = std::nullopt,
                                            const std::optional<QString>& subtitle = std::nullopt);
    // The grey band with a bold 10-point title; it stays with what follows.
    static pdf::BlockPtr _sectionTitle(const QString& text);
    // "label:" in a 175-point column, then the trimmed value or "–".
    static pdf::BlockPtr _kvRow(const QString& label, const std::optional<QString>& value);
    // One block per line of the body markup ("# ", "## ", "- " / "• ", empty lines, paragraphs).
    static std::vector<pdf::BlockPtr> _renderRichBody(const QString& body);
    // "Kelt: ...................., <today>" at the left, the signature line and caption at the right.
    static pdf::BlockPtr _signatureRow(qreal keltSize,
                                       const QString& caption = QStringLiteral("törvényes képviselő aláírása"));
    static QCoro::Task<QByteArray> _buildStandaloneTextPdf(QString body, std::optional<QString> docNumber,
                                                           bool signatures, SettingsMap settings, QString title);
    static bool _shouldIncludeSignatures(const QString& templateId);
    // postal code, city, street, house number: the non-blank ones joined by single blanks.
    static QString _formatAddress(const db::ChildrenData& child);

    static QCoro::Task<QByteArray> buildEnrollmentApplicationPdf(ChildAggregate aggregate,
                                                                 std::vector<db::EnrollmentReason> reasons,
                                                                 std::vector<db::Nursery> nurseries,
                                                                 SettingsMap settings);
    static QCoro::Task<QByteArray> buildEnrollmentBookPdf(std::vector<EnrollmentBookEntry> entries,
                                                          std::optional<QString> nurseryName, SettingsMap settings,
                                                          int year);
    static QCoro::Task<QByteArray> buildAuditLogPdf(std::vector<db::AuditLog> rows, SettingsMap settings);

    static TemplatedDocumentKind decideTemplatedDocument(const SettingsMap& settings, const QString& templateId,
                                                         bool attachedBytesFound);
    static QCoro::Task<QByteArray> buildTemplatedDocumentPdf(ChildAggregate aggregate,
                                                             std::vector<db::Nursery> nurseries, SettingsMap settings,
                                                             QString templateId,
                                                             std::vector<db::EnrollmentReason> allReasons = {});
    static QCoro::Task<QByteArray> buildTemplatePreviewPdf(QString body, DocumentTemplateMode mode,
                                                           SettingsMap settings, QString templateId, QString title);

    // The OSAP 1203 statistics report: landscape A4, the institution header and the page footer on
    // every page, the roster on pages of its own.
    static QCoro::Task<QByteArray>
    buildKshAgeGroupReportPdf(QString filterSummary, std::shared_ptr<const KshReportData> report, SettingsMap settings);

    // The care agreement's two entry points, built by AgreementPdfBuilders with the shared theme.
    static QCoro::Task<QByteArray> buildAgreementPdf(ChildAggregate aggregate, std::vector<db::Nursery> nurseries,
                                                     SettingsMap settings);
    static QCoro::Task<QByteArray> buildAgreementPages36Pdf(ChildAggregate aggregate,
                                                            std::vector<db::Nursery> nurseries, SettingsMap settings);

    // The illustrated user manual of the built-in help; pictures that cannot be read are left out.
    static QCoro::Task<QByteArray> buildUserManualPdf(SettingsMap settings);
};

} // namespace nidora
