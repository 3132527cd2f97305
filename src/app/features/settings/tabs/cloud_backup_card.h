#pragma once

#include "core/backup/cloud_backup_replies.h"
#include "core/widgets/card.h"

#include <QCoroTask>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;
class IconButton;

// The encrypted cloud backup: its settings and key, an upload now, the stored copies and their
// restore. Filled from the settings once; the busy state disables only save, upload, list and restore.
class CloudBackupCard : public Card {
    Q_OBJECT

public:
    CloudBackupCard(AppState& state, QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    QString errorText() const { return error_; }
    const std::optional<std::vector<CloudBackupItem>>& items() const { return items_; }
    // How many more backups the last list reply held beyond those kept.
    std::size_t omittedCount() const { return omitted_; }

    QCoro::Task<void> saveCloudSettings();
    QCoro::Task<void> uploadNow();
    QCoro::Task<void> loadBackupsList();
    QCoro::Task<void> restoreBackup(CloudBackupItem item);

    static QString formatTimestamp(const QString& iso);               // _fmtTs
    static QString formatDateTime(const std::optional<QDateTime>& t); // _fmtDateTime

private:
    QCoro::Task<void> fillOnce();
    void setBusy(bool busy);
    void setError(const QString& text);
    void refresh();
    void rebuildList();
    void addRows(std::size_t from);
    int heldRetention() const;

    AppState& state_;
    bool filled_ = false;
    bool filling_ = false;
    bool busy_ = false;
    bool keyHidden_ = true;
    QString lastAt_;
    QString error_;
    std::optional<std::vector<CloudBackupItem>> items_;
    std::size_t omitted_ = 0;
    static constexpr std::size_t kRowsPerTurn = 20;
    quint64 listGeneration_ = 0; // a newer list stops the rows of an older one being added

    QCheckBox* enabled_;
    QLabel* lastLine_;
    QLabel* autoStatus_; // what this start's automatic daily backup found
    QWidget* onPart_;
    QCheckBox* autoDaily_;
    QLineEdit* key_;
    IconButton* reveal_;
    IconButton* copy_;
    QLineEdit* retention_;
    Button* generate_;
    Button* save_;
    Button* upload_;
    Button* list_;
    Button* saveOff_;
    QLabel* errorBox_;
    QWidget* listPart_;
    QLabel* listTitle_;
    QLabel* listCut_;
    QWidget* listRows_ = nullptr; // replaced whole on every list
};

} // namespace nidora
