#include "core/pdf/agreement_pdf_builders.h"

#include "core/utils/app_error.h"

namespace nidora {

// These forms are laid out by the agreement documents; until they exist every entry point says so.
namespace {
AppError notYetAvailable() {
    return AppError(QStringLiteral("Ez a nyomtatvány még nem érhető el."));
}
} // namespace

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAgreementPages12Pdf(ChildAggregate, std::vector<db::Nursery>,
                                                                       SettingsMap, Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAgreementPages36Pdf(ChildAggregate, std::vector<db::Nursery>,
                                                                       SettingsMap, Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildPhotoVideoDeclarationPdf(ChildAggregate,
                                                                            std::vector<db::EnrollmentReason>,
                                                                            std::vector<db::Nursery>, SettingsMap,
                                                                            Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAnnex5IncomePdf(ChildAggregate, SettingsMap, Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAnnex6MealsPdf(ChildAggregate, std::vector<db::Nursery>, SettingsMap,
                                                                  Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildFreeCareDeclarationPdf(ChildAggregate, SettingsMap, Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAnnex9CertPdf(ChildAggregate, std::vector<db::Nursery>, SettingsMap,
                                                                 Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAgreementModificationPdf(ChildAggregate, std::vector<db::Nursery>,
                                                                            SettingsMap, Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

QCoro::Task<QByteArray> AgreementPdfBuilders::buildAgreementCancellationPdf(ChildAggregate, std::vector<db::Nursery>,
                                                                            SettingsMap, Theme) {
    throw notYetAvailable();
    co_return QByteArray();
}

} // namespace nidora
