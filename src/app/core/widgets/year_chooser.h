#pragma once

#include <QComboBox>

#include <optional>
#include <vector>

namespace nidora {

class AppState;

// The application-wide year filter as a combo box: "Összes év" (every year), then the offered
// years as "2025. év", newest first. It shows AppState's selected year and writes the user's
// choice back; a change made elsewhere only updates the box, so nothing echoes.
// The offered years are read from the first time the box is shown on.
class YearChooser : public QComboBox {
    Q_OBJECT

public:
    static constexpr int kWidth = 150;

    explicit YearChooser(AppState& state, QWidget* parent = nullptr);

    // The year of an entry; none for "Összes év".
    std::optional<int> yearAt(int index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void onActivated(int index);

    AppState& state_;
    bool following_ = false;
};

} // namespace nidora
