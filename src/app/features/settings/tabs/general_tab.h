#pragma once

#include "core/utils/folder_opener.h"
#include "features/settings/tabs/cloud_backup_card.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;

// "Általános és Adatmentés": the institution's header data, the local database card with its backup,
// and the cloud backup card; on a workstation a notice in place of both backup cards.
class GeneralTab : public QWidget {
    Q_OBJECT

public:
    GeneralTab(AppState& state, QWidget* parent = nullptr);

    void setFolderOpener(FolderOpener opener) { opener_ = std::move(opener); }
    CloudBackupCard* cloudCard() const { return cloudCard_; }

    // Writes the institution fields the user changed, then the audit entry.
    QCoro::Task<void> saveSettings();
    QCoro::Task<void> backupDatabase();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // An institution field and the stored value it shows; changed by the user while its trimmed text
    // differs from that value. Only unchanged fields follow the stored settings.
    struct InstitutionField {
        QString key;
        QString fallback; // when the key is missing
        QLineEdit* edit = nullptr;
        QString shown;
    };
    void refill();
    void refreshMode();

    AppState& state_;
    FolderOpener opener_;
    std::vector<InstitutionField> fields_; // in the order they are written
    bool shownBefore_ = false;
    QLineEdit* name_;
    QLineEdit* address_;
    QLineEdit* director_;
    QLineEdit* taxNumber_;
    QLineEdit* vatRate_;
    QWidget* clientNotice_;
    QWidget* localCard_;
    QLabel* databasePath_;
    QLabel* templatesPath_;
    Button* openFolder_;
    QVBoxLayout* column_;
    QPointer<CloudBackupCard> cloudCard_;
};

} // namespace nidora
