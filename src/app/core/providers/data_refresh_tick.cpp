/*
 * Steps the counter before announcing it, so listeners already see the new value.
 */
#include "core/providers/data_refresh_tick.h"

namespace nidora {

DataRefreshTickNotifier::DataRefreshTickNotifier(QObject* parent) : QObject(parent) {}

int DataRefreshTickNotifier::bump() {
    ++value_;
    Q_EMIT changed(value_);
    return value_;
}

} // namespace nidora
