/*
 * Builds the service's documents from shared pieces: the cached theme, the institution header,
 * section bands, label rows, rich text and the signature row. For a template,
 * decideTemplatedDocument picks one of four routes: the attached PDF as it is, the photo and video
 * declaration, a fixed form, or template text filled in and laid out by _buildStandaloneTextPdf.
 * The first needs no theme; the others load it before any layout starts. Fixed forms, the
 * declaration and the agreement pages are drawn by AgreementPdfBuilders, which gets the theme from
 * here.
 */
#include "core/pdf/nidora_pdf_service.h"

#include "core/pdf/agreement_pdf_builders.h"
#include "core/pdf/pdf_style.h"
#include "core/utils/document_environment.h"
#include "core/utils/hu_date_utils.h"

namespace nidora {

using namespace pdf;

namespace {
// One slot for the whole process, empty until the first load. Being a function-local static, it is
// created on first use and doesn't depend on the initialisation order of other files.
NidoraPdfService::Theme& themeSlot() {
    static NidoraPdfService::Theme slot;
    return slot;
}
} // namespace

// Returns a shared pointer, so a caller keeps its theme alive even if the slot is reset meanwhile.
// There is no suspension between the check and the store, so two coroutines on one thread can't
// both find the slot empty and load twice. If a load gives null, the slot stays empty and the next
// call tries again.
QCoro::Task<NidoraPdfService::Theme> NidoraPdfService::_loadTheme() {
    if (themeSlot()) co_return Theme(themeSlot());
    Theme theme = DocumentTheme::load(DocumentEnvironment::assetRoot());
    themeSlot() = theme;
    co_return theme;
}

void NidoraPdfService::_forgetTheme() {
    themeSlot().reset();
}

// The fallback name is used only when the settings hold no name at all, whereas the address and
// the tax number are trimmed and dropped when blank. The number box and the subtitle appear only
// when given and not empty. The left column is flexible and the number box takes its natural
// width, so long institution data wraps beside the box.
BlockPtr NidoraPdfService::_institutionHeader(const SettingsMap& settings, const QString& title,
                                              const std::optional<QString>& docNumber,
                                              const std::optional<QString>& subtitle) {
    const TextStyle small{.size = 8.5, .color = style::kGrey616161};
    std::vector<BlockPtr> left{
        text(settings.find("institution_name").value_or(QStringLiteral("DEMÓ intézmény")), {.size = 10, .bold = true})};
    const QString address = settings.value("institution_address").trimmed();
    if (!address.isEmpty()) left.push_back(text(address, small));
    const QString tax = settings.value("institution_tax_number").trimmed();
    if (!tax.isEmpty()) left.push_back(text(QStringLiteral("Adószám: ") + tax, small));
    std::vector<RowChild> top{RowChild::flex(column(std::move(left)))};
    if (docNumber && !docNumber->isEmpty()) {
        BoxSpec frame;
        frame.padding = QMarginsF(8, 4, 8, 4);
        frame.borders = Borders::all({1, style::kGrey757575});
        frame.radius = 4;
        top.push_back(RowChild::natural(
            box(text(QStringLiteral("Nyilv. sz.: ") + *docNumber, {.size = 9, .bold = true}), frame)));
    }
    std::vector<BlockPtr> blocks{row(std::move(top), Spread::Between, VAlign::Top), gap(10),
                                 rule({1, style::kRule90A4AE}, 16), gap(6),
                                 text(title, {.size = 13.5, .bold = true}, Align::Center)};
    if (subtitle && !subtitle->isEmpty()) {
        blocks.push_back(gap(2));
        blocks.push_back(text(*subtitle, {.size = 10, .color = style::kGrey424242}, Align::Center));
    }
    blocks.push_back(gap(12));
    return column(std::move(blocks));
}

namespace {
// keepWithNext holds the band on the same page as the block after it, so a heading isn't left
// alone at the bottom of a page.
BlockPtr band(const QString& value) {
    BoxSpec spec;
    spec.fill = style::kBandECEFF1;
    spec.margin = QMarginsF(0, 8, 0, 5);
    spec.padding = QMarginsF(6, 4, 6, 4);
    return keepWithNext(box(text(value, {.size = 10, .bold = true}), spec));
}
} // namespace

BlockPtr NidoraPdfService::_sectionTitle(const QString& value) {
    return band(value);
}

// A missing value, an empty one and one of spaces only all print as a dash. The colon is added
// here, so labels are passed without it. The fixed label width of 175 makes the values of
// consecutive rows start at the same place.
BlockPtr NidoraPdfService::_kvRow(const QString& label, const std::optional<QString>& value) {
    const QString shown = value.value_or(QString()).trimmed();
    BoxSpec spec;
    spec.padding = QMarginsF(0, 2, 0, 2);
    return box(row({RowChild::fixed(text(label + QLatin1Char(':'), {.size = 9, .bold = true}), 175),
                    RowChild::flex(text(shown.isEmpty() ? QStringLiteral("–") : shown, {.size = 9}))}),
               spec);
}

// Works line by line: each source line becomes exactly one block, and no markup spans lines. An
// empty body still splits into one empty line and so gives a single gap.
std::vector<BlockPtr> NidoraPdfService::_renderRichBody(const QString& body) {
    QString normalized = body;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::vector<BlockPtr> blocks;
    for (const QString& raw : normalized.split(QLatin1Char('\n'))) {
        // Trimming comes before the marker tests, so indented headings and bullets are recognised
        // too. It also removes the space after a bare marker: "# " with no text becomes "#",
        // matches no marker and prints as a paragraph.
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            blocks.push_back(gap(6));
        } else if (line.startsWith(QLatin1String("## "))) {
            BoxSpec spec;
            spec.padding = QMarginsF(0, 7, 0, 3);
            blocks.push_back(keepWithNext(box(
                text(line.mid(3).trimmed(), {.size = 9.5, .bold = true, .lineSpacing = 1.6}, Align::Justify), spec)));
        } else if (line.startsWith(QLatin1String("# "))) {
            blocks.push_back(band(line.mid(2).trimmed()));
        } else if (line.startsWith(QLatin1String("- ")) || line.startsWith(QStringLiteral("• "))) {
            // Both bullet markers are two characters long, so mid(2) fits either. The round bullet
            // lies outside Latin-1, which is why it is compared as a QStringLiteral. The flexible
            // text column keeps wrapped lines indented to the right of the bullet.
            BoxSpec spec;
            spec.padding = QMarginsF(10, 0, 0, 3);
            blocks.push_back(box(
                row({RowChild::natural(text(QStringLiteral("•  "), {.size = 9.5})),
                     RowChild::flex(text(line.mid(2).trimmed(), {.size = 9.5, .lineSpacing = 1.6}, Align::Justify))}),
                spec));
        } else {
            BoxSpec spec;
            spec.padding = QMarginsF(0, 0, 0, 4);
            blocks.push_back(box(text(line, {.size = 9.5, .lineSpacing = 1.8}, Align::Justify), spec));
        }
    }
    return blocks;
}

// The date comes from DocumentEnvironment::today() and not from the system clock directly, and is
// passed to formatHu as yyyy-MM-dd text. keepTogether prevents the date and the signature line
// from landing on different pages.
BlockPtr NidoraPdfService::_signatureRow(qreal keltSize, const QString& caption) {
    const QString today = HuDateUtils::formatHu(DocumentEnvironment::today().toString(QStringLiteral("yyyy-MM-dd")));
    BoxSpec keep;
    keep.keepTogether = true;
    return box(
        row({RowChild::natural(text(QStringLiteral("Kelt: ...................., ") + today, {.size = keltSize})),
             RowChild::natural(column(
                 {rule({1, Qt::black}, 1, 180), gap(3), text(caption, {.size = 8.5}, Align::Center)}, Align::Center))},
            Spread::Between, VAlign::Center),
        keep);
}

QCoro::Task<QByteArray> NidoraPdfService::_buildStandaloneTextPdf(QString body, std::optional<QString> docNumber,
                                                                  bool signatures, SettingsMap settings,
                                                                  QString title) {
    Theme theme = co_await _loadTheme();
    PdfDocument doc(theme);
    PageGroup group;
    group.margins = QMarginsF(38, 30, 38, 30);
    // The lambda captures copies because it moves into the document with the group and is called
    // later, when pages are laid out.
    group.header = [settings, title, docNumber](int, int) {
        return std::vector<BlockPtr>{_institutionHeader(settings, title, docNumber)};
    };
    group.footer = [](int page, int total) {
        return std::vector<BlockPtr>{
            text(QString::number(page) + QStringLiteral(". oldal, összesen: ") + QString::number(total),
                 {.size = 8, .color = style::kGrey757575}, Align::Right)};
    };
    group.body = _renderRichBody(body);
    if (signatures) {
        group.body.push_back(gap(36));
        group.body.push_back(_signatureRow(9.5));
    }
    doc.addGroup(std::move(group));
    co_return doc.render();
}

// Ids ending in "_guide" and exactly "enrollment_appendix" go without signatures; any other id
// gets them, unknown ones included.
bool NidoraPdfService::_shouldIncludeSignatures(const QString& templateId) {
    return !templateId.endsWith(QLatin1String("_guide")) && templateId != QLatin1String("enrollment_appendix");
}

// Joins the parts that have content with single spaces, in the order postal code, city, street,
// house number. With "1011", "Budapest", no street and "5" the result is "1011 Budapest 5"; with
// nothing filled in it is an empty string. Trimming is used only for the test, so the parts are
// added as stored.
QString NidoraPdfService::_formatAddress(const db::ChildrenData& child) {
    QStringList parts;
    for (const auto& part : {child.postalCode, child.city, child.street, child.houseNumber})
        if (part && !part->trimmed().isEmpty()) parts << *part;
    return parts.join(QLatin1Char(' '));
}

// ---- templated documents ------------------------------------------------------------------------

namespace {
// This list and the chain of id tests in buildTemplatedDocumentPdf must change together: an id
// added only here would reach the last line of that chain and come out as the cancellation
// agreement.
bool isFixedForm(const QString& id) {
    static const QStringList ids{"annex5_income",     "annex6_meals",           "free_care_declaration",
                                 "annex9_care_place", "agreement_modification", "agreement_cancellation"};
    return ids.contains(id);
}
} // namespace

// The order of the tests is the priority. An attachment wins only if its bytes were found;
// otherwise the template is laid out as if it had none. The declaration is tested before custom
// bodies, so a custom body doesn't turn it into generic text. For the fixed forms it does:
// "annex6_meals" with a custom body gives GenericText, without one FixedForm.
TemplatedDocumentKind NidoraPdfService::decideTemplatedDocument(const SettingsMap& settings, const QString& templateId,
                                                                bool attachedBytesFound) {
    if (DocumentTemplateRegistry::getMode(settings, templateId) == DocumentTemplateMode::AttachedPdf &&
        attachedBytesFound)
        return TemplatedDocumentKind::AttachedFile;
    if (templateId == QLatin1String("agreement_declaration")) return TemplatedDocumentKind::PhotoVideoDeclaration;
    if (!DocumentTemplateRegistry::hasCustomBody(settings, templateId) && isFixedForm(templateId))
        return TemplatedDocumentKind::FixedForm;
    return TemplatedDocumentKind::GenericText;
}

QCoro::Task<QByteArray> NidoraPdfService::buildTemplatedDocumentPdf(ChildAggregate aggregate,
                                                                    std::vector<db::Nursery> nurseries,
                                                                    SettingsMap settings, QString templateId,
                                                                    std::vector<db::EnrollmentReason> allReasons) {
    std::optional<QByteArray> attached;
    // Bytes are requested only in attached mode. The settings are this call's own copy, so
    // switching the mode to text below affects the decision and the builders of this document, not
    // the stored settings.
    if (DocumentTemplateRegistry::getMode(settings, templateId) == DocumentTemplateMode::AttachedPdf) {
        attached = co_await DocumentTemplateRegistry::loadAttachedPdfBytes(templateId);
        // Known missing: the builders lay the text out without asking again (a request to the main
        // machine on a workstation).
        if (!attached) settings.insert(DocumentTemplateRegistry::modeKey(templateId), QStringLiteral("text"));
    }
    switch (decideTemplatedDocument(settings, templateId, attached.has_value())) {
    case TemplatedDocumentKind::AttachedFile:
        // The dereference is valid because AttachedFile is chosen only when has_value() was passed
        // as true.
        co_return *attached;
    case TemplatedDocumentKind::PhotoVideoDeclaration: {
        Theme theme = co_await _loadTheme();
        co_return co_await AgreementPdfBuilders::buildPhotoVideoDeclarationPdf(aggregate, allReasons, nurseries,
                                                                               settings, theme);
    }
    case TemplatedDocumentKind::FixedForm: {
        Theme theme = co_await _loadTheme();
        if (templateId == QLatin1String("annex5_income"))
            co_return co_await AgreementPdfBuilders::buildAnnex5IncomePdf(aggregate, settings, theme);
        if (templateId == QLatin1String("annex6_meals"))
            co_return co_await AgreementPdfBuilders::buildAnnex6MealsPdf(aggregate, nurseries, settings, theme);
        if (templateId == QLatin1String("free_care_declaration"))
            co_return co_await AgreementPdfBuilders::buildFreeCareDeclarationPdf(aggregate, settings, theme);
        if (templateId == QLatin1String("annex9_care_place"))
            co_return co_await AgreementPdfBuilders::buildAnnex9CertPdf(aggregate, nurseries, settings, theme);
        if (templateId == QLatin1String("agreement_modification"))
            co_return co_await AgreementPdfBuilders::buildAgreementModificationPdf(aggregate, settings, theme);
        // The only fixed form left is agreement_cancellation, so it needs no test of its own.
        co_return co_await AgreementPdfBuilders::buildAgreementCancellationPdf(aggregate, settings, theme);
    }
    case TemplatedDocumentKind::GenericText:
        break;
    }
    // The generic route: the body, custom or built in as getBody decides, is filled from the
    // child's data and then laid out. No theme is loaded here because _buildStandaloneTextPdf does
    // that itself.
    const TemplateContext context = DocumentTemplateRegistry::buildContext(aggregate, allReasons, nurseries, settings);
    const QString title = DocumentTemplateRegistry::getTitle(settings, templateId);
    const QString body =
        DocumentTemplateRegistry::renderText(DocumentTemplateRegistry::getBody(settings, templateId), context);
    std::optional<QString> docNumber;
    // Without a legacy id the optional stays empty and the header omits the number box.
    if (aggregate.child.legacyId) docNumber = QString::number(*aggregate.child.legacyId);
    co_return co_await _buildStandaloneTextPdf(body, docNumber, _shouldIncludeSignatures(templateId), settings, title);
}

// Previews the body and mode passed in, which may differ from what the settings hold. If no
// attachment is found, it goes on with the text. Text previews always use the generic layout, even
// for ids that buildTemplatedDocumentPdf would draw as a fixed form.
QCoro::Task<QByteArray> NidoraPdfService::buildTemplatePreviewPdf(QString body, DocumentTemplateMode mode,
                                                                  SettingsMap settings, QString templateId,
                                                                  QString title) {
    if (mode == DocumentTemplateMode::AttachedPdf) {
        std::optional<QByteArray> attached = co_await DocumentTemplateRegistry::loadAttachedPdfBytes(templateId);
        if (attached) co_return *attached;
    }
    const QString rendered =
        DocumentTemplateRegistry::renderText(body, DocumentTemplateRegistry::buildSampleContext(settings));
    const QString trimmed = title.trimmed();
    // A blank title falls back to the template's registered heading.
    const QString heading = trimmed.isEmpty() ? DocumentTemplateRegistry::byId(templateId).heading : trimmed;
    const std::optional<QString> sampleNumber = QStringLiteral("MINTA-101");
    co_return co_await _buildStandaloneTextPdf(rendered, sampleNumber, _shouldIncludeSignatures(templateId), settings,
                                               heading);
}

QCoro::Task<QByteArray> NidoraPdfService::buildAgreementPdf(ChildAggregate aggregate,
                                                            std::vector<db::Nursery> nurseries, SettingsMap settings) {
    Theme theme = co_await _loadTheme();
    co_return co_await AgreementPdfBuilders::buildAgreementPages12Pdf(aggregate, nurseries, settings, theme);
}

// Takes the same inputs as buildAgreementPdf but uses another builder and returns a separate PDF;
// nothing here joins the two.
QCoro::Task<QByteArray> NidoraPdfService::buildAgreementPages36Pdf(ChildAggregate aggregate,
                                                                   std::vector<db::Nursery> nurseries,
                                                                   SettingsMap settings) {
    Theme theme = co_await _loadTheme();
    co_return co_await AgreementPdfBuilders::buildAgreementPages36Pdf(aggregate, nurseries, settings, theme);
}

} // namespace nidora
