/*
 * Keeps a combo box and the application's selected year in step. Both the state's signals and the
 * first show lead to a full rebuild of the entries, while a user's pick goes only to the state.
 * Each entry carries its year as item data, and the entry for all years carries none.
 */
#include "core/widgets/year_chooser.h"

#include "core/providers/app_state.h"

#include <QSignalBlocker>

#include <algorithm>
#include <functional>

namespace nidora {

YearChooser::YearChooser(AppState& state, QWidget* parent) : QComboBox(parent), state_(state) {
    setObjectName(QStringLiteral("yearChooser"));
    setFixedWidth(kWidth);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    // activated fires only for a user's choice, not for setCurrentIndex, so a rebuild never writes
    // back to the state.
    connect(this, &QComboBox::activated, this, &YearChooser::onActivated);
    connect(&state_, &AppState::selectedYearChanged, this, &YearChooser::rebuild);
    rebuild();
}

// An index out of range also yields an invalid QVariant, and thus no year.
std::optional<int> YearChooser::yearAt(int index) const {
    const QVariant data = itemData(index);
    if (!data.isValid()) return std::nullopt;
    return data.toInt();
}

void YearChooser::showEvent(QShowEvent* event) {
    QComboBox::showEvent(event);
    // Show events recur; the flag prevents a second connection. Until the first one,
    // availableYears() is not touched.
    if (following_) return;
    following_ = true;
    connect(&state_.availableYears(), &AsyncResourceBase::changed, this, &YearChooser::rebuild);
    rebuild();
}

void YearChooser::rebuild() {
    std::vector<int> years;
    if (following_)
        if (const auto& available = state_.availableYears().value()) years = *available;
    // A selected year the list does not hold (yet) is still shown as what it is.
    const std::optional<int> selected = state_.selectedYear();
    // With 2025 and 2023 available and 2024 selected, the list becomes 2025, 2024, 2023. If
    // nothing was added, the given order stands.
    if (selected && std::find(years.begin(), years.end(), *selected) == years.end()) {
        years.push_back(*selected);
        std::sort(years.begin(), years.end(), std::greater<>());
    }

    // Clearing and refilling moves the current index several times; listeners hear none of it.
    const QSignalBlocker blocker(this);
    clear();
    addItem(QStringLiteral("Összes év"), QVariant());
    for (int year : years) addItem(QStringLiteral("%1. év").arg(year), year);
    // findData succeeds because a selected year was added above if it was missing.
    setCurrentIndex(selected ? findData(*selected) : 0);
}

void YearChooser::onActivated(int index) {
    if (index < 0) return;
    state_.setSelectedYear(yearAt(index));
}

} // namespace nidora
