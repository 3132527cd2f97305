/*
 * Hands out a movable turn per save and signals idle when it is released.
 */
#include "core/utils/record_save_session.h"

#include <QCoroSignal>

namespace nidora {

RecordSaveSession::Turn& RecordSaveSession::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        release();
        session_ = std::move(other.session_);
        other.session_ = nullptr;
    }
    return *this;
}

void RecordSaveSession::Turn::release() {
    if (!session_) return;
    RecordSaveSession* session = session_;
    // Cleared before the signal, so a slot that releases this turn again does nothing, and one
    // that calls begin gets a new turn.
    session_ = nullptr;
    session->saving_ = false;
    Q_EMIT session->idle();
}

RecordSaveSession::Turn RecordSaveSession::begin() {
    if (saving_) return Turn();
    saving_ = true;
    return Turn(this);
}

QCoro::Task<void> RecordSaveSession::waitIdle() {
    // Checked again after each wait, since another save may have started.
    QPointer<RecordSaveSession> self(this);
    while (self && self->saving_) co_await qCoro(self.data(), &RecordSaveSession::idle);
}

} // namespace nidora
