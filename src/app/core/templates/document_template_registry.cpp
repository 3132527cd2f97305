/*
 * Template settings resolve in two layers: a stored override wins when it holds more than white
 * space, and the fixed table of specs supplies the rest. Attached PDFs take a separate path, in
 * which the id is checked against that table and the call then goes either to a process-wide hook
 * or to a file in the templates folder. A set hook replaces the local folder entirely, with no
 * fallback from one to the other. The PDF calls neither read nor change the settings, so callers
 * keep the stored mode and file name in step themselves.
 */
#include "core/templates/document_template_registry.h"

#include "core/templates/default_template_bodies.h"
#include "core/templates/template_file_name.h"
#include "core/utils/app_error.h"
#include "core/utils/document_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace nidora {

// Each operation tests only its own hook, so setting one and leaving another empty would split the
// PDFs between the hook and the local folder. Set and clear the three together.
DocumentTemplateRegistry::LoadHook DocumentTemplateRegistry::remoteLoadAttachedPdf;
DocumentTemplateRegistry::SaveHook DocumentTemplateRegistry::remoteSaveAttachedPdf;
DocumentTemplateRegistry::DeleteHook DocumentTemplateRegistry::remoteDeleteAttachedPdf;

// Keys stay unique. Setting an existing key replaces its value in place, so the entry keeps the
// position it got when first added; only a new key goes to the end.
void TemplateContext::set(const QString& key, const QString& value) {
    for (auto& entry : entries_)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    entries_.emplace_back(key, value);
}

// Tells a missing key (nullopt) from one whose value is an empty string, a difference that value()
// drops.
std::optional<QString> TemplateContext::find(const QString& key) const {
    for (const auto& entry : entries_)
        if (entry.first == key) return entry.second;
    return std::nullopt;
}

const std::vector<DocumentTemplateSpec>& DocumentTemplateRegistry::specs() {
    using namespace default_bodies;
    const QString application = QStringLiteral("Felvételi kérelem");
    const QString agreement = QStringLiteral("Megállapodás");
    const QString annexes = QStringLiteral("Mellékletek és nyilatkozatok");
    // Built once, on the first call, and never changed afterwards, so references handed out by
    // byId() stay valid. The first entry doubles as the fallback for unknown ids, so moving it
    // changes that fallback. The ids are part of the settings keys and PDF file names; renaming
    // one leaves its stored overrides and attachment behind.
    static const std::vector<DocumentTemplateSpec> all{
        {"enrollment_clause", "Felvételi kérelem – záradék / nyilatkozat", application, "BÖLCSŐDEI FELVÉTELI KÉRELEM",
         enrollmentClause(), true},
        {"enrollment_appendix", "Felvételi kérelem melléklet", application, "FELVÉTELI KÉRELEM MELLÉKLET",
         enrollmentAppendix(), false},
        {"agreement_main", "Megállapodás 1–2. old. (jogszabályi hivatkozás és szolgáltatások)", agreement,
         "Megállapodás", agreementMain(), true},
        {"agreement_pages_36", "Megállapodás 3–6. old. (szerződéses rendelkezések)", agreement,
         "Megállapodás (3–6. oldal)", agreementPages36(), false},
        {"agreement_declaration", "Nyilatkozat (Fotó / Videó)", agreement, "N y i l a t k o z a t",
         agreementDeclaration(), false},
        {"agreement_modification", "Megállapodás módosítás", agreement, "MEGÁLLAPODÁS MÓDOSÍTÁSA",
         agreementModification(), false},
        {"agreement_cancellation", "Megállapodás lemondás", agreement, "NYILATKOZAT BÖLCSŐDEI ELLÁTÁS LEMONDÁSÁRÓL",
         agreementCancellation(), false},
        {"annex5_income", "5. sz. melléklet – Jövedelemnyilatkozat a személyi térítési díj megállapításához", annexes,
         "5. SZ. MELLÉKLET – JÖVEDELEMNYILATKOZAT A SZEMÉLYI TÉRÍTÉSI DÍJ MEGÁLLAPÍTÁSÁHOZ", annex5Income(), false},
        {"annex5_guide", "Tájékoztató a jövedelemnyilatkozat kitöltéséhez (5. sz.)", annexes,
         "Tájékoztató a jövedelemnyilatkozat kitöltéséhez", annex5Guide(), false},
        {"annex6_meals", "6. sz. melléklet – Nyilatkozat ingyenes gyermekétkeztetés igénybevételéhez", annexes,
         "6. SZ. MELLÉKLET – NYILATKOZAT A GYVT. 21/B. § (1) BEKEZDÉS A) PONTJA SZERINTI INGYENES BÖLCSŐDEI, MINI "
         "BÖLCSŐDEI ÉS ÓVODAI GYERMEKÉTKEZTETÉS IGÉNYBEVÉTELÉHEZ",
         annex6Meals(), false},
        {"annex6_guide", "Tájékoztató a nyilatkozat kitöltéséhez (6. sz.)", annexes,
         "Tájékoztató a nyilatkozat kitöltéséhez", annex6Guide(), false},
        {"free_care_declaration", "Nyilatkozat térítésmentes bölcsődei gondozáshoz", annexes,
         "NYILATKOZAT TÉRÍTÉSMENTES BÖLCSŐDEI GONDOZÁS IGÉNYBEVÉTELÉHEZ", freeCareDeclaration(), false},
        {"annex9_care_place",
         "9. sz. melléklet – Igazolás átmeneti/ideiglenes/nevelésbe vett gyermek ingyenes ellátásához", annexes,
         "9. SZ. MELLÉKLET – IGAZOLÁS AZ ÁTMENETI GONDOZÁSBAN LÉVŐ, AZ IDEIGLENES HATÁLLYAL ELHELYEZETT ÉS A "
         "NEVELÉSBE VETT GYERMEK INGYENES BÖLCSŐDEI ELLÁTÁSÁHOZ",
         annex9CarePlace(), false},
    };
    return all;
}

// The gate for the PDF operations, which must refuse an unknown id instead of accepting the
// fallback of byId().
bool DocumentTemplateRegistry::isTemplateId(const QString& id) {
    for (const DocumentTemplateSpec& spec : specs())
        if (spec.id == id) return true;
    return false;
}

// An unknown id gives the enrollment_clause entry, never an error, so the result doesn't show
// whether the id was valid.
const DocumentTemplateSpec& DocumentTemplateRegistry::byId(const QString& id) {
    for (const DocumentTemplateSpec& spec : specs())
        if (spec.id == id) return spec;
    return specs().front();
}

// For agreement_main, a stored "  Szerződés " gives "Szerződés", while a stored "   " gives the
// heading "Megállapodás".
QString DocumentTemplateRegistry::getTitle(const SettingsMap& settings, const QString& id) {
    const QString stored = settings.value(titleKey(id)).trimmed();
    return stored.isEmpty() ? byId(id).heading : stored;
}

bool DocumentTemplateRegistry::hasCustomBody(const SettingsMap& settings, const QString& id) {
    return !settings.value(bodyKey(id)).trimmed().isEmpty();
}

// Trimming serves only the test in hasCustomBody(); leading blanks and line breaks of a custom
// body survive. Storing a blank body therefore brings the default back.
QString DocumentTemplateRegistry::getBody(const SettingsMap& settings, const QString& id) {
    return hasCustomBody(settings, id) ? settings.value(bodyKey(id)) : byId(id).defaultBody;
}

// The mode says nothing about whether a PDF exists: AttachedPdf can be returned while
// loadAttachedPdfBytes() finds no file.
DocumentTemplateMode DocumentTemplateRegistry::getMode(const SettingsMap& settings, const QString& id) {
    return settings.value(modeKey(id)) == QLatin1String("attached_pdf") ? DocumentTemplateMode::AttachedPdf
                                                                        : DocumentTemplateMode::Text;
}

// This name comes from the settings alone. The file on disk is named after the template id, so the
// two can differ.
std::optional<QString> DocumentTemplateRegistry::getAttachedFileName(const SettingsMap& settings, const QString& id) {
    const QString stored = settings.value(attachedNameKey(id)).trimmed();
    if (stored.isEmpty()) return std::nullopt;
    return stored;
}

QString DocumentTemplateRegistry::resolveTemplatesDir() {
    const QString dir = QDir(DocumentEnvironment::dataRoot()).filePath(QStringLiteral("templates"));
    // mkpath also succeeds when the folder already exists, so this can run on every call. Its
    // result is not checked here; a folder that could not be created shows up when a save fails to
    // open its file.
    QDir().mkpath(dir);
    return dir;
}

std::optional<QString> DocumentTemplateRegistry::resolveAttachedPdfFile(const QString& id) {
    if (!isTemplateId(id)) return std::nullopt;
    return QDir(resolveTemplatesDir()).filePath(templateFileStem(id) + QStringLiteral(".pdf"));
}

namespace {
// Shared by save and delete. Loading answers an unknown id with nullopt instead.
AppError unknownId() {
    return AppError(QStringLiteral("Ismeretlen sablonazonosító."));
}
} // namespace

// The id is taken by value because a coroutine can outlive its caller's arguments; a reference
// could dangle once the hook suspends. The local branch awaits nothing, so its file access runs on
// the calling thread.
QCoro::Task<std::optional<QByteArray>> DocumentTemplateRegistry::loadAttachedPdfBytes(QString id) {
    if (!isTemplateId(id)) co_return std::nullopt;
    // The hook is copied before the await, so the callable and its captures stay alive even if the
    // static is replaced or cleared while the call is suspended.
    if (LoadHook hook = remoteLoadAttachedPdf) co_return co_await hook(id);
    // Dereferencing relies on the id check above; resolveAttachedPdfFile() returns nullopt only
    // for an unknown id.
    const QString path = *resolveAttachedPdfFile(id);
    QFile file(path);
    // A missing file is a normal answer, while one that exists but won't open throws. An empty
    // file is different again: it yields an empty byte array, not nullopt.
    if (!file.exists()) co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("A csatolt PDF nem olvasható (") + QFileInfo(path).fileName() +
                       QStringLiteral("): ") + file.errorString());
    co_return file.readAll();
}

QCoro::Task<void> DocumentTemplateRegistry::saveAttachedPdfBytes(QString id, QByteArray bytes) {
    if (!isTemplateId(id)) throw unknownId();
    if (SaveHook hook = remoteSaveAttachedPdf) {
        co_await hook(id, bytes);
        co_return;
    }
    const QString path = *resolveAttachedPdfFile(id);
    QSaveFile file(path);
    // The order matters: open, write everything, then commit, with the first failure skipping the
    // rest. A short write counts as a failure, so commit() is not reached and the temporary file
    // is discarded when the QSaveFile goes out of scope. Empty input passes, since 0 bytes written
    // equals size 0, and replaces the attachment with an empty file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(QStringLiteral("A csatolt PDF nem menthető (") + QFileInfo(path).fileName() +
                       QStringLiteral("): ") + file.errorString());
}

QCoro::Task<void> DocumentTemplateRegistry::deleteAttachedPdf(QString id) {
    if (!isTemplateId(id)) throw unknownId();
    if (DeleteHook hook = remoteDeleteAttachedPdf) {
        co_await hook(id);
        co_return;
    }
    const QString path = *resolveAttachedPdfFile(id);
    QFile file(path);
    // Deleting an attachment that is already gone succeeds, so the call can be repeated; only a
    // file that exists and can't be removed throws.
    if (file.exists() && !file.remove())
        throw AppError(QStringLiteral("A csatolt PDF nem törölhető (") + QFileInfo(path).fileName() +
                       QStringLiteral("): ") + file.errorString());
}

} // namespace nidora
