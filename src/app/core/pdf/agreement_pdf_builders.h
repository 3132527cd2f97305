#pragma once

#include "core/database/tables.h"
#include "core/pdf/pdf_layout.h"
#include "core/pdf/pdf_theme.h"
#include "core/repositories/nidora_repository.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace nidora {

// The daily fees of the agreement and of its modification, from the first fee record and the VAT rate.
struct AgreementFees {
    qint64 mealNet = 0; // whole forints per day
    int vatRate = 27;
    qint64 careFee = 0;
    double vat = 0;
    double gross = 0;
    double total = 0; // from the unrounded gross
    qint64 roundedGross = 0;
    qint64 roundedTotal = 0;
};

// The fixed layouts of the care agreement, its declarations and the statutory annexes. Each takes
// the child's aggregate, the settings and the shared document theme, and first returns a stored
// attached PDF of its template unchanged.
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
    static QCoro::Task<QByteArray> buildAgreementModificationPdf(ChildAggregate aggregate, SettingsMap settings,
                                                                 Theme theme);
    static QCoro::Task<QByteArray> buildAgreementCancellationPdf(ChildAggregate aggregate, SettingsMap settings,
                                                                 Theme theme);

    // ---- the pieces the documents share -------------------------------------------------------------
    static AgreementFees _fees(const ChildAggregate& aggregate, const SettingsMap& settings);
    // The stored attached PDF of `templateId` when its mode asks for one and the file exists.
    static QCoro::Task<std::optional<QByteArray>> _attachedPdf(SettingsMap settings, QString templateId);
    static std::vector<pdf::BlockPtr> _runningHeader(const SettingsMap& settings);
    // "n. oldal, összesen: t": n = page + offset, t = the override or the document's total.
    static std::vector<pdf::BlockPtr> _pageFooter(int page, int total, int pageOffset = 0,
                                                  std::optional<int> totalOverride = std::nullopt);
    // One block per line of the light clause markup ("# ", "## ", "- " / "• ", empty lines, paragraphs).
    static std::vector<pdf::BlockPtr> _renderClauses(const QString& body);
    static pdf::BlockPtr _agreementPartyBlock(const ChildAggregate& aggregate, const QString& closing,
                                              const SettingsMap& settings);
    static pdf::BlockPtr _partyDataRow(const QString& label, const QString& value, qreal labelWidth);
    static QString _formatAddress(const db::ChildrenData& child);
    static std::vector<db::LegalGuardian> _actingGuardians(const ChildAggregate& aggregate);
    static pdf::BlockPtr _threeWaySignatures(const SettingsMap& settings);
    static QString _cityPrefix(const SettingsMap& settings);
    static pdf::BlockPtr _dottedLine(qreal height);
    // An empty square to tick and its label beside it.
    static pdf::BlockPtr _checkboxRow(const QString& label, bool boldItalic = false);
    // The first guardian of all whose relationship, lower-cased, contains "apa".
    static std::optional<QString> _fatherName(const ChildAggregate& aggregate);
    // The layouts of pages 1–2 and 3–6, with the plain footer.
    static pdf::PageGroup _pages12Group(const ChildAggregate& aggregate, const std::vector<db::Nursery>& nurseries,
                                        const SettingsMap& settings);
    static pdf::PageGroup _pages36Group(const ChildAggregate& aggregate, const std::vector<db::Nursery>& nurseries,
                                        const SettingsMap& settings);
    // The pages one half of the agreement prints: its attached PDF's own count, else its laid-out pages.
    static QCoro::Task<int> _agreementPartPages(ChildAggregate aggregate, std::vector<db::Nursery> nurseries,
                                                SettingsMap settings, Theme theme, bool pages12);
    // Pages 1–2's body cut before the first "\n3." that does not open the text.
    static std::pair<QString, QString> _splitMainBody(const QString& body);
};

} // namespace nidora
