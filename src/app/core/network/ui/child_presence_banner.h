#pragma once

#include "core/network/network_models.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace nidora {

class NetworkController;

// Warns above a child's record form that others have the same child open. Hidden, taking no
// space, while nobody else does; follows every published network state.
class ChildPresenceBanner : public QWidget {
    Q_OBJECT
public:
    ChildPresenceBanner(NetworkController& controller, QString childId, QWidget* parent = nullptr);

    void setChildId(const QString& childId);
    QString text() const;

    // "Név (gép), Név2 (gép2)", repeated labels once, in the order of the list.
    static QString editorLabels(const std::vector<PresenceEditor>& editors);

private:
    void rebuild();

    QPointer<NetworkController> controller_;
    QString childId_;
    QLabel* label_ = nullptr;
};

} // namespace nidora
