#pragma once

#include "core/utils/app_error.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace nidora {

// The untyped part of a shared read: its state flags, the coalescing of triggers and the signal.
//
// A read starts only once somebody asks (an accessor, or a connection to changed()). After that,
// every refresh() asks for one more read; all refreshes of one event-loop turn make a single read,
// and a result lands only if no refresh came after its read began, so a slow old answer never
// overwrites a newer one. While re-reading, the previous value and error stay readable. Asking
// starts the first read, so the accessors are not const.
class AsyncResourceBase : public QObject {
    Q_OBJECT
public:
    explicit AsyncResourceBase(QObject* parent = nullptr);
    ~AsyncResourceBase() override;

    // True before the first result and while a read is due or running.
    bool isLoading();
    // The failure of the newest finished read; cleared by the next result.
    bool hasError();
    std::exception_ptr error();
    // The failure as a sentence for the user.
    QString errorMessage();

    // Reads again; nothing happens before the first use (that read is fresh anyway).
    void refresh();

Q_SIGNALS:
    // A read began after a quiet period, or a result or failure landed.
    void changed();

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void ensureStarted();

    // Starts the read of `generation`; the result comes back through land().
    virtual void startRead(quint64 generation) = 0;
    // False when a newer read was asked for; the caller then drops its result.
    bool isCurrent(quint64 generation) const { return generation == generation_ && !scheduled_; }
    // Records the end of the current read and announces it.
    void land(std::exception_ptr error);

    static QString messageOf(const std::exception_ptr& error);

private:
    void schedule();
    void performRead();

    bool started_ = false;
    bool scheduled_ = false;
    bool loading_ = true;
    bool loadingAnnounced_ = true; // the first loading needs no announcement: nothing changed yet
    quint64 generation_ = 0;
    std::exception_ptr error_;
};

// A shared read of one value of type T (copyable), produced by `fetch`. `fetch` is called afresh for
// each read, so it reads the repository and filters current at that moment; the task it returns must
// keep whatever it uses alive until it completes.
template <class T>
class AsyncResource final : public AsyncResourceBase {
public:
    using Fetch = std::function<QCoro::Task<T>()>;

    explicit AsyncResource(Fetch fetch, QObject* parent = nullptr)
        : AsyncResourceBase(parent), fetch_(std::move(fetch)) {}

    // Whether a result has landed (it stays while re-reading and after a later failure).
    bool hasValue() {
        ensureStarted();
        return value_.has_value();
    }
    // The newest result, none before the first.
    const std::optional<T>& value() {
        ensureStarted();
        return value_;
    }

    // The next settled value: the current one when nothing is due, else the result of the read in
    // flight. Rethrows that read's failure.
    QCoro::Task<T> result() {
        ensureStarted();
        QPointer<AsyncResourceBase> self(this);
        while (isLoading()) {
            co_await qCoro(this, &AsyncResourceBase::changed);
            if (!self) throw AppError(QStringLiteral("Az adat betöltése megszakadt."));
        }
        if (hasError()) std::rethrow_exception(error());
        // A copy: QCoro 0.8 moves from a plain lvalue given to co_return.
        co_return T(*value_);
    }

protected:
    void startRead(quint64 generation) override { read(QPointer<AsyncResource>(this), generation, fetch_); }

private:
    static QCoro::Task<void> read(QPointer<AsyncResource> self, quint64 generation, Fetch fetch) {
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            result.emplace(co_await fetch());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !self->isCurrent(generation)) co_return;
        try {
            if (result) self->value_ = std::move(result);
            self->land(failure);
        } catch (...) {
            // A watcher that throws must not take the read loop down with it.
        }
    }

    Fetch fetch_;
    std::optional<T> value_;
};

} // namespace nidora
