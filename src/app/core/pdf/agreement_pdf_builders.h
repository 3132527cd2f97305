#pragma once

#include "core/database/tables.h"
#include "core/pdf/pdf_theme.h"
#include "core/repositories/nidora_repository.h"

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <vector>

namespace nidora {

// The fixed layouts of the care agreement, its declarations and the statutory annexes. Each takes
// the child's aggregate, the nurseries, the settings and the shared document theme.
class AgreementPdfBuilders {
public:
    AgreementPdfBuilders() = delete;
    using Theme = std::shared_ptr<const pdf::DocumentTheme>;

    static QCoro::Task<QByteArray> buildAgreementPages12Pdf(ChildAggregate aggregate,
                                                            std::vector<db::Nursery> nurseries, SettingsMap settings,
                                                            Theme theme);
    static QCoro::Task<QByteArray> buildAgreementPages36Pdf(ChildAggregate aggregate,
                                                            std::vector<db::Nursery> nurseries, SettingsMap settings,
                                                            Theme theme);
    static QCoro::Task<QByteArray> buildPhotoVideoDeclarationPdf(ChildAggregate aggregate,
                                                                 std::vector<db::EnrollmentReason> allReasons,
                                                                 std::vector<db::Nursery> nurseries,
                                                                 SettingsMap settings, Theme theme);
    static QCoro::Task<QByteArray> buildAnnex5IncomePdf(ChildAggregate aggregate, SettingsMap settings, Theme theme);
    static QCoro::Task<QByteArray> buildAnnex6MealsPdf(ChildAggregate aggregate, std::vector<db::Nursery> nurseries,
                                                       SettingsMap settings, Theme theme);
    static QCoro::Task<QByteArray> buildFreeCareDeclarationPdf(ChildAggregate aggregate, SettingsMap settings,
                                                               Theme theme);
    static QCoro::Task<QByteArray> buildAnnex9CertPdf(ChildAggregate aggregate, std::vector<db::Nursery> nurseries,
                                                      SettingsMap settings, Theme theme);
    static QCoro::Task<QByteArray> buildAgreementModificationPdf(ChildAggregate aggregate,
                                                                 std::vector<db::Nursery> nurseries,
                                                                 SettingsMap settings, Theme theme);
    static QCoro::Task<QByteArray> buildAgreementCancellationPdf(ChildAggregate aggregate,
                                                                 std::vector<db::Nursery> nurseries,
                                                                 SettingsMap settings, Theme theme);
};

} // namespace nidora
