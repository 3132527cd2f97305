// The streaming child-list reader against the tree reader on any bytes: both take the same
// records or refuse with the same words, and the streaming one never crashes.
#include "core/network/network_serializers.h"
#include "core/utils/app_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace nidora;
namespace ns = network_serializers;

// The outcome of one reader. Each refusal comes back with an empty list, so records taken before
// it do not count in the comparison.
struct Reading {
    QString failure;
    std::vector<ChildSummary> list;
};

Reading throughTree(const std::uint8_t* data, std::size_t size) {
    const db::Json j = db::Json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return {QStringLiteral("not JSON"), {}};
    if (!j.is_array()) return {QStringLiteral("not an array"), {}};
    Reading r;
    try {
        // Elements that are not objects are skipped without a failure: [1, {}] offers one
        // candidate, and the streaming reader must skip the 1 as well for the sizes to match.
        for (const db::Json& e : j)
            if (e.is_object()) r.list.push_back(ns::childSummaryFromJson(e));
    } catch (const AppError& e) {
        return {e.message(), {}};
    }
    return r;
}

Reading streamed(const std::uint8_t* data, std::size_t size) {
    Reading r;
    try {
        // fromRawData wraps the input without copying it; the bytes outlive this call. A throw may
        // leave r.list partly filled, which is why the catch below returns a new Reading instead
        // of r.
        const auto shape = ns::childSummariesFromJsonText(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), r.list);
        if (shape == ns::ListTextShape::NotJson) return {QStringLiteral("not JSON"), {}};
        if (shape == ns::ListTextShape::NotArray) return {QStringLiteral("not an array"), {}};
    } catch (const AppError& e) {
        return {e.message(), {}};
    }
    return r;
}

// Compares the child row and the summary fields beside it.
bool same(const ChildSummary& a, const ChildSummary& b) {
    return a.child == b.child && a.assignedNurseryName == b.assignedNurseryName &&
           a.plannedStartDate == b.plannedStartDate && a.plannedEndDate == b.plannedEndDate &&
           a.guardianNames == b.guardianNames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Reading tree = throughTree(data, size);
    const Reading stream = streamed(data, size);
    // The sizes are compared before the loop, so one index serves both lists.
    if (tree.failure != stream.failure || tree.list.size() != stream.list.size()) std::abort();
    for (size_t i = 0; i < tree.list.size(); ++i)
        if (!same(tree.list[i], stream.list[i])) std::abort();
    return 0;
}
