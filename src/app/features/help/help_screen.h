#pragma once

#include "core/help/help_content.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace nidora {

class AppState;
class Button;
class HelpSectionCard;

// Page of the shell: the built-in guide. The chapters filter as the user types; pictures open in
// the lightbox; the illustrated manual goes to the document preview. The cards are built once and
// updated in place.
class HelpScreen : public QWidget {
    Q_OBJECT

public:
    explicit HelpScreen(AppState& state, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QWidget* banner() const { return banner_; }
    QScrollArea* chapterList() const { return list_; }
    const std::vector<HelpSectionCard*>& sectionCards() const { return cards_; }
    // The chapters listed for the current query, by position in the content.
    const std::vector<int>& shownSections() const { return shown_; }
    bool expandAll() const { return expandAll_; }

private:
    QWidget* buildHeader();
    QWidget* buildPresentationBanner();
    QWidget* buildSearchCard();
    void applyQuery(const QString& text);
    void toggleExpandAll();
    // Each change of expand-all or of whether a query is active starts every card anew.
    void applyKey(bool force);
    void openLightbox(QString title, int index, std::vector<HelpVisualItem> visuals);
    QCoro::Task<void> showLightbox(QString title, int index, std::vector<HelpVisualItem> visuals);
    QCoro::Task<void> printManual();

    AppState& state_;
    std::vector<QString> searchTexts_;
    std::vector<HelpSectionCard*> cards_;
    std::vector<int> shown_;
    QString query_;
    bool expandAll_ = false;
    bool appliedExpandAll_ = false;
    bool appliedQueryActive_ = false;

    Button* expandButton_ = nullptr;
    QWidget* banner_ = nullptr;
    QLineEdit* search_ = nullptr;
    QScrollArea* list_ = nullptr;
    QLabel* noResults_ = nullptr;
};

} // namespace nidora
