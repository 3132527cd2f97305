/*
 * Drives the loading cycle behind a shared read. The first use or a refresh() leads to schedule(),
 * which queues performRead() on the event loop; that calls the subclass's startRead(), and the
 * outcome comes back through land(). The flags keep changed() to one announcement when loading
 * begins and one when it ends, however many refreshes fall between.
 */
#include "core/providers/async_resource.h"

#include <QMetaMethod>

namespace nidora {

AsyncResourceBase::AsyncResourceBase(QObject* parent) : QObject(parent) {}

AsyncResourceBase::~AsyncResourceBase() = default;

bool AsyncResourceBase::isLoading() {
    ensureStarted();
    return loading_;
}

bool AsyncResourceBase::hasError() {
    ensureStarted();
    return error_ != nullptr;
}

std::exception_ptr AsyncResourceBase::error() {
    ensureStarted();
    return error_;
}

QString AsyncResourceBase::errorMessage() {
    return error() ? messageOf(error_) : QString();
}

void AsyncResourceBase::refresh() {
    if (!started_) return;
    schedule();
}

// Connecting to changed() counts as use, so a watcher that only listens still gets a first read.
void AsyncResourceBase::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&AsyncResourceBase::changed)) ensureStarted();
}

void AsyncResourceBase::ensureStarted() {
    if (started_) return;
    started_ = true;
    schedule();
}

void AsyncResourceBase::schedule() {
    // A new generation at once, so that a read already running can no longer land.
    ++generation_;
    loading_ = true;
    // Three refreshes in one turn raise the generation by 3 but queue one read, which carries the
    // last number.
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &AsyncResourceBase::performRead, Qt::QueuedConnection);
}

void AsyncResourceBase::performRead() {
    scheduled_ = false;
    if (!loadingAnnounced_) {
        loadingAnnounced_ = true;
        Q_EMIT changed();
    }
    // The announcement may have asked for yet another read; that one runs instead.
    if (scheduled_) return;
    startRead(generation_);
}

void AsyncResourceBase::land(std::exception_ptr error) {
    error_ = std::move(error);
    loading_ = false;
    loadingAnnounced_ = false;
    Q_EMIT changed();
}

QString AsyncResourceBase::messageOf(const std::exception_ptr& error) {
    return nidora::errorMessage(error, QStringLiteral("Ismeretlen hiba történt."));
}

} // namespace nidora
