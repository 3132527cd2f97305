#pragma once

#include "core/database/tables.h"
#include "core/repositories/nidora_repository.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nidora {

// The two ways a template is printed; stored as "text" or "attached_pdf".
enum class DocumentTemplateMode { Text, AttachedPdf };

// One of the thirteen editable documents.
struct DocumentTemplateSpec {
    QString id;            // settings keys, attached file name, network route
    QString title;         // in the template editor's list, audit details and preview titles
    QString group;         // shown under the title in the editor's list
    QString heading;       // printed heading unless the stored title overrides it
    QString defaultBody;   // body markup with {{placeholders}}
    bool embedded = false; // printed beneath a generated data sheet
};

// A placeholder as written in a body ("{{gyermek_neve}}") and its label for the editor's chips.
struct TemplatePlaceholder {
    QString token;
    QString label;
    QString key() const { return token.mid(2, token.size() - 4); }
};

// Placeholder key (without braces) → value, in the order of the placeholder list.
class TemplateContext {
public:
    void set(const QString& key, const QString& value);
    std::optional<QString> find(const QString& key) const;
    QString value(const QString& key) const { return find(key).value_or(QString()); }
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<QString, QString>> entries_;
};

// The registry of the document templates: their fixed descriptions, the stored overrides (four
// settings keys per template), the attached PDF files (in the local templates folder or, on a paired
// workstation, on the main machine through the three hooks), the placeholders and the DOCX import.
class DocumentTemplateRegistry {
public:
    DocumentTemplateRegistry() = delete;

    // The thirteen specs in their fixed order.
    static const std::vector<DocumentTemplateSpec>& specs();
    static bool isTemplateId(const QString& id);
    // The template of exactly this id (case-sensitive); the first template for any other.
    static const DocumentTemplateSpec& byId(const QString& id);

    static QString titleKey(const QString& id) { return QStringLiteral("tpl_title_") + id; }
    static QString bodyKey(const QString& id) { return QStringLiteral("tpl_body_") + id; }
    static QString modeKey(const QString& id) { return QStringLiteral("tpl_mode_") + id; }
    static QString attachedNameKey(const QString& id) { return QStringLiteral("tpl_attached_name_") + id; }

    // The stored title trimmed when not empty, else the template heading.
    static QString getTitle(const SettingsMap& settings, const QString& id);
    // The stored body exactly as stored when it holds more than white space, else the default body.
    static QString getBody(const SettingsMap& settings, const QString& id);
    // True when the stored body holds more than white space.
    static bool hasCustomBody(const SettingsMap& settings, const QString& id);
    // AttachedPdf only for a stored mode of exactly "attached_pdf".
    static DocumentTemplateMode getMode(const SettingsMap& settings, const QString& id);
    static std::optional<QString> getAttachedFileName(const SettingsMap& settings, const QString& id);

    // "templates" under the application-data folder, created when missing.
    static QString resolveTemplatesDir();
    // "<id>.pdf" in that folder, existing or not; none for an id that is not one of the thirteen,
    // so no other text ever reaches a path.
    static std::optional<QString> resolveAttachedPdfFile(const QString& id);

    // Through the hook when it is set, else the local file. None when there is no file, and for an
    // unknown id. A file that cannot be read and the hook's failures propagate.
    static QCoro::Task<std::optional<QByteArray>> loadAttachedPdfBytes(QString id);
    // Through the hook, else written atomically (the old file stays whole until the new one is complete).
    // Fails with "Ismeretlen sablonazonosító." for an unknown id, touching nothing.
    static QCoro::Task<void> saveAttachedPdfBytes(QString id, QByteArray bytes);
    static QCoro::Task<void> deleteAttachedPdf(QString id);

    using LoadHook = std::function<QCoro::Task<std::optional<QByteArray>>(QString id)>;
    using SaveHook = std::function<QCoro::Task<void>(QString id, QByteArray bytes)>;
    using DeleteHook = std::function<QCoro::Task<void>(QString id)>;
    // Set by the network controller while the workstation is a paired client; empty otherwise.
    static LoadHook remoteLoadAttachedPdf;
    static SaveHook remoteSaveAttachedPdf;
    static DeleteHook remoteDeleteAttachedPdf;

    // The plain text of a DOCX file: one line per paragraph, "    " per tab and a line break per
    // break inside runs. Throws AppError "Érvénytelen .docx fájl (...)." for bytes that are no ZIP
    // archive, have no or a bad word/document.xml, or one larger than 64 MiB when inflated.
    static QString extractTextFromDocx(const QByteArray& bytes);
    static constexpr qint64 kMaxDocumentXmlBytes = 64LL * 1024 * 1024;

    // The 35 placeholders in their fixed order.
    static const std::vector<TemplatePlaceholder>& placeholders();
    // Replaces, in one pass from left to right, every placeholder of the body by its context value
    // taken verbatim; a value is never searched again, and unknown placeholders stay as written.
    static QString renderText(const QString& body, const TemplateContext& context);
    // The values of one child. Never fails on missing data: every value has its fallback.
    static TemplateContext buildContext(const ChildAggregate& aggregate,
                                        const std::vector<db::EnrollmentReason>& allReasons,
                                        const std::vector<db::Nursery>& nurseries, const SettingsMap& settings);
    // Fixed sample values for previews; the institution's data and VAT rate from the settings.
    static TemplateContext buildSampleContext(const SettingsMap& settings);

    // The acting guardians: those marked as acting in the agreement, else all, in the aggregate's order.
    static std::vector<db::LegalGuardian> actingGuardians(const ChildAggregate& aggregate);
};

} // namespace nidora
