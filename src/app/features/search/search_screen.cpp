#include "features/search/search_screen.h"

namespace nidora {

SearchScreen::SearchScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("searchScreen"), QStringLiteral("Keresés"), parent) {}

} // namespace nidora
