#pragma once

#include "core/providers/async_resource.h"
#include "core/repositories/nidora_repository.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;
class Card;
class Chip;
class EnrollmentBookTable;
class FlowLayout;

// Page of the shell: the yearly enrollment book. Nothing is listed or printed before a year is
// chosen, as the book is numbered afresh every year; the book can be narrowed to one nursery and,
// by default, leaves waiting-list and rejected applicants out.
class EnrollmentBookScreen : public QWidget {
    Q_OBJECT

public:
    // What one book read was for.
    struct BookKey {
        int year = 0;
        std::optional<QString> nurseryId;
        bool onlyAdmitted = true;
        bool operator==(const BookKey&) const = default;
    };
    struct Book {
        std::optional<BookKey> key; // none: no year, nothing read
        std::vector<EnrollmentBookEntry> entries;
    };

    explicit EnrollmentBookScreen(AppState& state, QWidget* parent = nullptr);
    ~EnrollmentBookScreen() override;

    std::optional<int> chosenYear() const { return chosenYear_; }
    void setChosenYear(std::optional<int> year);
    const std::optional<QString>& nurseryId() const { return nurseryId_; }
    void setNurseryId(std::optional<QString> nurseryId);
    bool onlyAdmitted() const { return onlyAdmitted_; }
    void setOnlyAdmitted(bool onlyAdmitted);
    // The chosen year when the available years hold it, else none.
    std::optional<int> effectiveYear();

    // Prints the book. Without a chosen year it first asks for one; without `entries` (none: the
    // prompt, which has nothing loaded) it loads the year's entries first.
    QCoro::Task<void> printBook(std::vector<int> years, std::optional<std::vector<EnrollmentBookEntry>> entries,
                                QHash<QString, QString> nurseryNames, SettingsMap settings);

    AsyncResource<Book>& book() { return *book_; }
    EnrollmentBookTable* table() const { return table_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum BodyPage { Prompt, Loading, Failed, Content };

    void buildHeader(QVBoxLayout* layout);
    QWidget* buildPrompt();
    QWidget* buildContent();
    std::optional<BookKey> currentKey();
    void keyMaybeChanged();
    void refreshYears();
    void refreshNurseries();
    void refreshBody();
    void refreshYearBorder();
    void startPrint(std::optional<std::vector<EnrollmentBookEntry>> entries);
    std::vector<int> years();
    QHash<QString, QString> nurseryNames();

    AppState& state_;
    bool following_ = false;
    std::optional<int> chosenYear_;
    std::optional<QString> nurseryId_;
    bool onlyAdmitted_ = true;
    std::optional<BookKey> requestedKey_;
    std::vector<int> shownYears_;
    quint64 landedBooks_ = 0; // results landed so far
    quint64 filledBook_ = 0;  // the one the table shows
    std::optional<BookKey> shownKey_;
    std::unique_ptr<AsyncResource<Book>> book_;

    QLabel* title_ = nullptr;
    QComboBox* year_ = nullptr;
    QComboBox* nursery_ = nullptr;
    Chip* admittedChip_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* yearButtons_ = nullptr;
    FlowLayout* yearButtonsLayout_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* summary_ = nullptr;
    Button* printButton_ = nullptr;
    QStackedWidget* tableArea_ = nullptr;
    QLabel* empty_ = nullptr;
    EnrollmentBookTable* table_ = nullptr;
};

} // namespace nidora
