/*
 * Declares the settings page that imports records from a file through coroutines, with the parsed
 * preview, the import result and the last error each held as an optional, so that "nothing yet"
 * differs from an empty value.
 */
#pragma once

#include "core/import/import_records.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;

// The import of children from older records: choose a file, look at its preview, import it.
class ImportTab : public QWidget {
public:
    explicit ImportTab(AppState& state, QWidget* parent = nullptr);

    QCoro::Task<void> pickAndParseFile();
    QCoro::Task<void> runImport();
    QCoro::Task<void> downloadSampleCsv();

    const std::optional<ImportPreviewBundle>& preview() const { return preview_; }
    const std::optional<ImportExecutionResult>& result() const { return result_; }
    bool isBusy() const { return busy_; }
    // No error and an error with empty text both come back as an empty string, so this alone can't
    // tell them apart.
    QString errorText() const { return error_.value_or(QString()); }

private:
    void render();
    void setBusy(bool busy);

    // Held by reference, so the AppState has to outlive the tab.
    AppState& state_;
    std::optional<ImportPreviewBundle> preview_;
    std::optional<ImportExecutionResult> result_;
    std::optional<QString> error_;
    bool busy_ = false;

    Button* pickButton_;
    Button* sampleButton_;
    QLabel* errorBox_;
    QLabel* resultBox_;
    QLabel* warningBox_;
    QWidget* previewCard_;
    QLabel* previewTitle_;
    QWidget* chipRow_;
    Button* importButton_;
    QCheckBox* skipDuplicates_;
    QLineEdit* limit_;
    QLabel* rowsCaption_;
    QTableWidget* table_;
};

} // namespace nidora
