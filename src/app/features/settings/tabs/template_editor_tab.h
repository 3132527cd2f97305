#pragma once

#include "core/repositories/nidora_repository.h"
#include "core/templates/document_template_registry.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace nidora {

class AppState;
class Button;
class SegmentedSelector;

namespace settingsui {
class LoadStateView;
}

// "Szerződés- és nyilatkozatsablonok": the thirteen document templates, each with a stored heading
// and body or an attached PDF. The fields are filled when a template is selected and again only when
// that template's stored values change, so a save elsewhere never discards what is being typed.
class TemplateEditorTab : public QWidget {
    Q_OBJECT

public:
    // Files chosen in the editor are read whole; anything larger is refused before reading.
    static constexpr qint64 kMaxChosenFileBytes = 20LL * 1024 * 1024;

    TemplateEditorTab(AppState& state, QWidget* parent = nullptr);

    const QString& selectedId() const { return selected_; }
    DocumentTemplateMode mode() const { return mode_; }
    const std::optional<QString>& attachedName() const { return attachedName_; }

    void selectTemplate(const QString& id);
    void setMode(DocumentTemplateMode mode);
    void insertPlaceholder(const QString& token);

    QCoro::Task<void> saveCurrent();
    QCoro::Task<void> resetToDefault();
    QCoro::Task<void> importTextFile();
    QCoro::Task<void> attachPdfFile();
    QCoro::Task<void> removeAttachedPdf();
    QCoro::Task<void> previewSample();
    QCoro::Task<void> previewAttached();

    // The whole file, or AppError "A fájl túl nagy (legfeljebb 20 MB)." / one naming the file when it
    // cannot be read.
    static QByteArray readChosenFile(const QString& path, qint64 maxBytes = kMaxChosenFileBytes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the settings hold for one template: the four keys as stored (none when absent).
    struct Stored {
        std::optional<QString> title, body, mode, attachedName;
        bool operator==(const Stored&) const = default;
    };
    static Stored storedOf(const SettingsMap& settings, const QString& id);

    void onSettings();
    void fill(const SettingsMap& settings);
    // Attaching and removing change only what the tab already shows: the tick they cause refills
    // nothing, so text typed meanwhile stays.
    void noteWritten(std::optional<QString> title, std::optional<QString> body, std::optional<QString> mode,
                     std::optional<QString> attachedName);
    void refreshList(const SettingsMap& settings);
    void refreshEditor();
    void setBody(const QString& text);
    QWidget* buildList(QWidget* parent);
    QWidget* buildEditor(QWidget* parent);
    SettingsMap currentSettings();

    class WriteGuard;

    struct Row {
        QString id;
        QWidget* widget = nullptr;
        QLabel* icon = nullptr;
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
    };

    AppState& state_;
    QString selected_ = QStringLiteral("agreement_main");
    std::optional<Stored> filledFrom_; // the stored values the fields were last filled from
    DocumentTemplateMode mode_ = DocumentTemplateMode::Text;
    std::optional<QString> attachedName_;
    int writing_ = 0;              // own operations writing now
    bool bodyCursorValid_ = false; // false until the body is focused after a fill (a chip then appends)

    settingsui::LoadStateView* load_ = nullptr;
    std::vector<Row> rows_;
    QLabel* editorTitle_ = nullptr;
    QLabel* editorLine_ = nullptr;
    SegmentedSelector* modeSelector_ = nullptr;
    QStackedWidget* panels_ = nullptr;
    QLineEdit* heading_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QLabel* pdfIcon_ = nullptr;
    QLabel* pdfName_ = nullptr;
    Button* attach_ = nullptr;
    Button* previewAttachedButton_ = nullptr;
    Button* remove_ = nullptr;
};

} // namespace nidora
