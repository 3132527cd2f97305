#pragma once

#include <QString>
#include <QWidget>

namespace nidora {

// A page of the shell whose screen comes in a later version: its title and a short note.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const QString& objectName, const QString& title, QWidget* parent = nullptr);
};

} // namespace nidora
