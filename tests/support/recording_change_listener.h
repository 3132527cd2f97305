/*
 * Keeps the kind and optional id of reported changes in order of arrival, for a test to take out
 * and compare by value.
 */
#pragma once

#include "core/repositories/nidora_repository.h"

#include <QString>
#include <optional>
#include <ostream>
#include <vector>

namespace nidora::test {

struct RecordedChange {
    QString kind;
    std::optional<QString> id;
    bool operator==(const RecordedChange&) const = default;
};

inline void PrintTo(const RecordedChange& c, std::ostream* os) {
    *os << "{" << c.kind.toStdString() << ", " << (c.id ? c.id->toStdString() : std::string("<none>")) << "}";
}

// Stands in for the network controller's hook: records every change event a repository reports.
class RecordingChangeListener {
public:
    // The function holds this, so the listener must stay in place for as long as anyone may call
    // it.
    ChangeCallback callback() {
        return [this](const QString& kind, const std::optional<QString>& id) { events.push_back({kind, id}); };
    }
    std::vector<RecordedChange> takeEvents() {
        // Swapping empties events, so the next call returns only later changes.
        std::vector<RecordedChange> out;
        out.swap(events);
        return out;
    }

    std::vector<RecordedChange> events;
};

} // namespace nidora::test
