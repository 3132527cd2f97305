#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace nidora {

// The save side of one record form: the stored updatedAt its fields were filled from (what the next
// save expects to find, so that somebody else's save in between ends in the conflict dialog instead
// of being overwritten), and one save at a time.
class RecordSaveSession : public QObject {
    Q_OBJECT
public:
    explicit RecordSaveSession(QObject* parent = nullptr) : QObject(parent) {}

    // The updatedAt of the record at the last refill, or the one the last successful save wrote.
    const std::optional<QString>& baseUpdatedAt() const { return base_; }
    void rebase(std::optional<QString> updatedAt) { base_ = std::move(updatedAt); }

    bool isSaving() const { return saving_; }

    // Held while one save runs; releasing it lets the next one in.
    class Turn {
    public:
        Turn() = default;
        explicit Turn(RecordSaveSession* session) : session_(session) {}
        Turn(Turn&& other) noexcept : session_(std::move(other.session_)) { other.session_ = nullptr; }
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }
        explicit operator bool() const { return !session_.isNull(); }
        void release();

    private:
        QPointer<RecordSaveSession> session_;
    };

    // A turn, or an empty one while another save runs (the second press does nothing).
    Turn begin();
    // Completes once no save runs (at once when none does).
    QCoro::Task<void> waitIdle();

Q_SIGNALS:
    void idle();

private:
    std::optional<QString> base_;
    bool saving_ = false;
};

} // namespace nidora
