/*
 * Produces the enrollment application of one child, or returns a stored PDF when the template's
 * mode asks for one and it can be loaded. Otherwise the blocks are collected in print order: four
 * numbered sections of data, a page break, the declaration rendered from the template, and a box
 * for the nursery head's remarks. The nursery and reason lists serve to turn the ids in the
 * child's records into printable text. The finished list becomes the body of a single page group,
 * whose header and footer are callbacks used while rendering.
 */
#include "core/pdf/nidora_pdf_service.h"

#include "core/pdf/pdf_style.h"
#include "core/utils/hu_date_utils.h"
#include "core/utils/taj_validator.h"

#include <QHash>

namespace nidora {

using namespace pdf;

namespace {

QString placeAndDate(const std::optional<QString>& place, const std::optional<QString>& date) {
    return place.value_or(QString()) + QStringLiteral(", ") + HuDateUtils::formatHu(date);
}

// Text made only of spaces counts as present here; the authorised pickup test further down trims
// first and is therefore stricter.
bool hasText(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

BlockPtr guardianCard(const db::LegalGuardian& g) {
    // Trimming after joining removes the separator when one side is missing: a phone number
    // without an e-mail leaves no trailing spaces, and two missing values give an empty string.
    // The workplace line below works the same way.
    const QString contact =
        (g.phone.value_or(QString()) + QStringLiteral("  ") + g.email.value_or(QString())).trimmed();
    const QString work =
        (g.workplace.value_or(QString()) + QLatin1Char(' ') + g.occupation.value_or(QString())).trimmed();
    std::vector<BlockPtr> lines{
        text(g.fullName + QStringLiteral(" (") + g.relationship.value_or(QStringLiteral("törvényes képviselő")) +
                 QLatin1Char(')'),
             {.size = 9.5, .bold = true}),
        NidoraPdfService::_kvRow(QStringLiteral("Születési hely, idő"), placeAndDate(g.birthPlace, g.birthDate)),
        NidoraPdfService::_kvRow(QStringLiteral("Anyja neve"), g.mothersName),
        NidoraPdfService::_kvRow(QStringLiteral("Lakcím"), g.permanentAddress),
        NidoraPdfService::_kvRow(QStringLiteral("Tartózkodási hely"), g.temporaryAddress),
        NidoraPdfService::_kvRow(QStringLiteral("Telefon / E-mail"), contact),
        NidoraPdfService::_kvRow(QStringLiteral("Munkahely / Foglalkozás"), work),
    };
    BoxSpec spec;
    spec.borders = Borders::all({1, style::kGreyE0E0E0});
    spec.radius = 4;
    spec.padding = QMarginsF(6, 6, 6, 6);
    spec.margin = QMarginsF(0, 0, 0, 6);
    // Asks the layout to keep a guardian's card on one page instead of splitting it between two.
    spec.keepTogether = true;
    return box(column(std::move(lines)), spec);
}

} // namespace

QCoro::Task<QByteArray> NidoraPdfService::buildEnrollmentApplicationPdf(ChildAggregate aggregate,
                                                                        std::vector<db::EnrollmentReason> reasons,
                                                                        std::vector<db::Nursery> nurseries,
                                                                        SettingsMap settings) {
    // This one id selects the mode, the attached file, the title and the declaration body, so all
    // four belong to the same template.
    const QString id = QStringLiteral("enrollment_clause");
    if (DocumentTemplateRegistry::getMode(settings, id) == DocumentTemplateMode::AttachedPdf) {
        // A mode that asks for an attachment is not enough by itself: when no bytes come back,
        // control falls through and the document is laid out as usual. Returning here also skips
        // loading the theme.
        std::optional<QByteArray> attached = co_await DocumentTemplateRegistry::loadAttachedPdfBytes(id);
        if (attached) co_return *attached;
    }
    Theme theme = co_await _loadTheme();
    const db::ChildrenData& child = aggregate.child;

    QHash<QString, QString> nurseryLabels;
    for (const db::Nursery& n : nurseries)
        nurseryLabels.insert(n.id, n.name + QStringLiteral(" (") + n.address + QLatin1Char(')'));
    // Gives no value both for an unset choice and for an id that is not among the nurseries passed
    // in, so the caller must supply every nursery that a child's choices may refer to.
    auto nurseryLabel = [&](const std::optional<QString>& nurseryId) -> std::optional<QString> {
        if (!nurseryId) return std::nullopt;
        const auto it = nurseryLabels.constFind(*nurseryId);
        if (it == nurseryLabels.constEnd()) return std::nullopt;
        return *it;
    };
    const QString title = DocumentTemplateRegistry::getTitle(settings, id);
    const QString declaration = DocumentTemplateRegistry::renderText(
        DocumentTemplateRegistry::getBody(settings, id),
        DocumentTemplateRegistry::buildContext(aggregate, reasons, nurseries, settings));
    std::optional<QString> docNumber;
    if (child.legacyId) docNumber = QString::number(*child.legacyId);

    std::vector<BlockPtr> body;
    // The helper writes to body through a reference, so no block may be added after body is moved
    // into the page group at the end.
    auto add = [&body](BlockPtr b) { body.push_back(std::move(b)); };
    add(_sectionTitle(QStringLiteral("1. A gyermek adatai")));
    add(_kvRow(QStringLiteral("Gyermek neve"), child.fullName));
    add(_kvRow(QStringLiteral("Születési neve"), child.birthName));
    add(_kvRow(QStringLiteral("Születési helye, ideje"), placeAndDate(child.birthPlace, child.birthDate)));
    add(_kvRow(QStringLiteral("Anyja neve"), child.mothersName));
    add(_kvRow(QStringLiteral("TAJ száma"), TajValidator::format(child.taj)));
    add(_kvRow(QStringLiteral("Állampolgársága"), child.citizenship));
    // Either value brings in both rows, so a permit number without a title still prints next to
    // its title row. With neither, both rows are left out.
    if (hasText(child.residencePermitTitle) || hasText(child.residencePermitNumber)) {
        add(_kvRow(QStringLiteral("Tartózkodás jogcíme"), child.residencePermitTitle));
        add(_kvRow(QStringLiteral("Tartózkodásra jogosító okirat"), child.residencePermitNumber));
    }
    add(_kvRow(QStringLiteral("Állandó lakóhelye"), _formatAddress(child)));
    add(_kvRow(QStringLiteral("Tartózkodási helye"), child.temporaryAddress));
    add(_kvRow(QStringLiteral("Jelenlegi családi / ellátási forma"), child.familySituation));
    if (!child.authorizedPickup.value_or(QString()).trimmed().isEmpty())
        add(_kvRow(QStringLiteral("Átvételre jogosultak (név, lakhely)"), child.authorizedPickup));
    add(_kvRow(QStringLiteral("Nyilvántartásba vétel időpontja"), HuDateUtils::formatHu(child.registeredDate)));

    add(_sectionTitle(QStringLiteral("2. Törvényes képviselők adatai")));
    if (aggregate.guardians.empty()) add(text(QStringLiteral("Nincs rögzített törvényes képviselő."), {.size = 9}));
    for (const db::LegalGuardian& g : aggregate.guardians) add(guardianCard(g));

    add(_sectionTitle(QStringLiteral("3. Tervezett felvétel és választott bölcsődék")));
    // The child may have no enrollment record. Each use below checks for that, so the four rows
    // are still added, with an empty date and no nursery labels.
    const std::optional<db::Enrollment>& e = aggregate.enrollment;
    add(_kvRow(QStringLiteral("Tervezett felvételi időpont"),
               e ? HuDateUtils::formatHu(e->plannedStartDate) : QString()));
    add(_kvRow(QStringLiteral("1. választott bölcsőde"), e ? nurseryLabel(e->choice1NurseryId) : std::nullopt));
    add(_kvRow(QStringLiteral("2. választott bölcsőde"), e ? nurseryLabel(e->choice2NurseryId) : std::nullopt));
    add(_kvRow(QStringLiteral("3. választott bölcsőde"), e ? nurseryLabel(e->choice3NurseryId) : std::nullopt));

    add(_sectionTitle(QStringLiteral("4. Felvételt indokoló körülmények")));
    bool anyReason = false;
    BoxSpec reasonSpacing;
    reasonSpacing.padding = QMarginsF(0, 0, 0, 2);
    // Walking the full reason list, not the child's ids, prints the marked reasons in the order of
    // that list. An id without an entry in the list prints nothing.
    for (const db::EnrollmentReason& r : reasons)
        if (aggregate.reasonIds.contains(r.id)) {
            add(box(text(QStringLiteral("• ") + r.title, {.size = 9}), reasonSpacing));
            anyReason = true;
        }
    if (!anyReason) add(text(QStringLiteral("Nincs megjelölt indok."), {.size = 9}));
    if (hasText(child.otherEnrollmentReason)) add(_kvRow(QStringLiteral("Egyéb ok"), child.otherEnrollmentReason));
    if (hasText(child.chronicIllness)) add(_kvRow(QStringLiteral("Figyelmet igénylő betegség"), child.chronicIllness));

    add(pageBreak());
    // Only this copy loses its leading white space, to see how the text opens; the declaration
    // itself is rendered unchanged. A body starting with an empty line and then "# Nyilatkozat"
    // brings its own title, so the default one is omitted, while "## Nyilatkozat" does not match
    // "# " and gets the default title above it.
    QString leading = declaration;
    while (!leading.isEmpty() && leading.front().isSpace()) leading.remove(0, 1);
    if (!leading.startsWith(QLatin1String("# ")))
        add(_sectionTitle(QStringLiteral("Nyilatkozat és adatkezelési tájékoztatás")));
    for (BlockPtr& b : _renderRichBody(declaration)) add(std::move(b));
    add(gap(28));
    add(_signatureRow(9));

    // The nursery head's remarks: exactly five writing lines, then the dated signature.
    std::vector<BlockPtr> remarks{rule({0.5, style::kGreyBDBDBD}, 16), gap(6),
                                  text(QStringLiteral("Bölcsődevezető megjegyzése:"), {.size = 9.5, .bold = true}),
                                  gap(4)};
    // Only the bottom side is set, so each strip shows as a single dotted line to write on and not
    // as a frame.
    Borders writingLine;
    writingLine.bottom = Line{0.7, style::kGrey616161, LineStyle::Dotted, 1};
    for (int i = 0; i < 5; ++i) remarks.push_back(strip(0, 18, writingLine));
    remarks.push_back(gap(26));
    remarks.push_back(
        row({RowChild::natural(text(QStringLiteral("Kelt, ") + QString(44, QLatin1Char('.')), {.size = 9})),
             RowChild::natural(column({rule({0.9, Qt::black, LineStyle::Dashed, 3}, 0.9, 180), gap(3),
                                       text(QStringLiteral("bölcsődevezető aláírása"), {.size = 8.5}, Align::Center)},
                                      Align::Center))},
            Spread::Between, VAlign::Bottom));
    BoxSpec remarksSpec;
    remarksSpec.margin = QMarginsF(0, 22, 0, 0);
    // The remark lines and the signature share one box that is kept whole, so the signature is not
    // parted from the lines it belongs to.
    remarksSpec.keepTogether = true;
    add(box(column(std::move(remarks)), remarksSpec));

    PdfDocument doc(theme);
    PageGroup group;
    group.margins = QMarginsF(36, 30, 36, 30);
    // The callback is stored in the group and run during rendering, so it captures its own copies
    // of the settings, title and number. Building the institution header here and not in the body
    // makes it a page header, unlike in the audit log, where it is the first block of the body.
    group.header = [settings, title, docNumber](int, int) {
        return std::vector<BlockPtr>{_institutionHeader(settings, title, docNumber)};
    };
    group.footer = [](int page, int total) {
        return std::vector<BlockPtr>{
            text(QString::number(page) + QStringLiteral(" / ") + QString::number(total) + QStringLiteral(". oldal"),
                 {.size = 8, .color = style::kGrey757575}, Align::Right)};
    };
    // From here on body is moved from, and the group follows on the next line, so everything about
    // the page must be set before this point.
    group.body = std::move(body);
    doc.addGroup(std::move(group));
    co_return doc.render();
}

} // namespace nidora
