#pragma once

#include "features/group_journal/logic/daily_sheet_model.h"

#include <QFrame>
#include <QList>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace nidora {

class Chip;

namespace daily_columns {
// The four columns of the sheet, 22 : 34 : 16 : 28, in the title band and in every row alike.
void apply(QHBoxLayout* layout, QWidget* const (&columns)[4]);
} // namespace daily_columns

// One child's row of the daily sheet. The widgets hold the row's state; state() reads it back.
class DailySheetRow : public QFrame {
    Q_OBJECT

public:
    DailySheetRow(int number, bool editor, QWidget* parent = nullptr);

    void setChild(const GroupJournalChildView& child);
    void setState(const DailyRowState& state);
    DailyRowState state() const;
    bool isPresent() const { return present_; }
    bool isMealCancelled() const;
    const QString& childId() const { return childId_; }
    // The look of the rows' stool boxes, for the widget that holds the rows.
    static QString styleSheet();

    Chip* presentChip() const { return presentChip_; }
    Chip* absentChip() const { return absentChip_; }
    QPlainTextEdit* observationsEdit() const { return observations_; }
    QPushButton* stoolButton(int index) const { return stoolButtons_.value(index); }
    QLineEdit* stoolNoteEdit() const { return stoolNote_; }
    QComboBox* absenceReasonBox() const { return absenceReason_; }
    QCheckBox* mealCancelledBox() const { return mealCancelled_; }
    QLineEdit* mealCancelNoteEdit() const { return mealCancelNote_; }
    QPlainTextEdit* parentNotesEdit() const { return parentNotes_; }

Q_SIGNALS:
    void presenceChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

Q_SIGNALS:
    void mealChanged();
    // Any change of the row's inputs, also one made by setState.
    void edited();

private:
    void setPresent(bool present);
    void refreshLook();
    void refreshStool();

    bool editor_;
    QString entryId_;
    QString childId_;
    bool present_ = true;
    int lookPresent_ = -1; // the presence the look was last drawn for
    QString stoolCode_;
    QString absenceReasonValue_;
    QLabel* name_ = nullptr;
    QLabel* nickname_ = nullptr;
    QString fullName_;
    QString nicknameSource_;
    int number_;
    Chip* presentChip_ = nullptr;
    Chip* absentChip_ = nullptr;
    QPlainTextEdit* observations_ = nullptr;
    QList<QPushButton*> stoolButtons_;
    QLineEdit* stoolNote_ = nullptr;
    QWidget* absenceBox_ = nullptr;
    QComboBox* absenceReason_ = nullptr;
    QCheckBox* mealCancelled_ = nullptr;
    QLineEdit* mealCancelNote_ = nullptr;
    QPlainTextEdit* parentNotes_ = nullptr;
};

} // namespace nidora
