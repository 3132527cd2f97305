#pragma once

#include <QObject>

namespace nidora {

// A counter whose every step makes all shared reads read again. Screens bump it after their
// writes; the network side bumps it for each change made elsewhere.
class DataRefreshTickNotifier : public QObject {
    Q_OBJECT
public:
    explicit DataRefreshTickNotifier(QObject* parent = nullptr);

    int value() const { return value_; }
    // Adds 1 and gives the new value.
    int bump();

Q_SIGNALS:
    void changed(int value);

private:
    int value_ = 0;
};

} // namespace nidora
