#pragma once

#include "core/database/tables.h"

#include <QCoroTask>
#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;

namespace nidora {

// "Utcajegyzék kereső": searches the street register as the user types and closes with the street
// the user picked. Searches may answer out of order; only the newest one's result is shown.
class StreetPickerDialog : public QDialog {
    Q_OBJECT
public:
    using Search = std::function<QCoro::Task<std::vector<db::Street>>(QString text)>;

    StreetPickerDialog(const QString& text, std::vector<db::Street> found, Search search, QWidget* parent = nullptr);

    const std::optional<db::Street>& chosen() const { return chosen_; }
    QLineEdit* searchField() const { return field_; }
    // The titles shown, in order (tests).
    QStringList shownTitles() const;
    // The line shown in place of an empty list, empty while streets are listed.
    QString noMatchText() const;

private:
    void startSearch(const QString& text);
    static QCoro::Task<void> runSearch(QPointer<StreetPickerDialog> self, quint64 generation, Search search,
                                       QString text);
    void showStreets(const std::vector<db::Street>& streets);

    Search search_;
    QLineEdit* field_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* empty_ = nullptr;
    std::vector<db::Street> shown_;
    std::optional<db::Street> chosen_;
    quint64 generation_ = 0;
};

// Opens the dialog over `parent` and completes with the picked street, none when it was closed.
QCoro::Task<std::optional<db::Street>> pickStreet(QWidget* parent, QString text, std::vector<db::Street> found,
                                                  StreetPickerDialog::Search search);

} // namespace nidora
