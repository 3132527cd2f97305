// The wire readers on any JSON: each either returns a whole value or throws; what a partial-row
// reader returns writes back to the same JSON members.
#include "core/network/network_serializers.h"
#include "core/utils/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <class Read, class Write>
void roundTrip(const nidora::db::Json& json, Read read, Write write) {
    try {
        const auto value = read(json);
        if (!(read(write(value)) == value)) std::abort();
    } catch (const std::exception&) {
        // A type error: the expected answer to a bad body.
    }
}

template <class Read>
void readOnly(const nidora::db::Json& json, Read read) {
    try {
        (void)read(json);
    } catch (const std::exception&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nidora;
    namespace ns = network_serializers;
    // As the program reads them: through the depth-checking reader.
    const db::Json json = json_reader::parse(QByteArrayView(data, qsizetype(size)));
    if (json.is_discarded()) return 0;
    roundTrip(json, ns::childrenCompanionFromJson, ns::childrenCompanionToJson);
    roundTrip(json, ns::guardianCompanionFromJson, ns::guardianCompanionToJson);
    roundTrip(json, ns::enrollmentCompanionFromJson, ns::enrollmentCompanionToJson);
    roundTrip(json, ns::feeRecordCompanionFromJson, ns::feeRecordCompanionToJson);
    roundTrip(json, ns::feeExemptionCompanionFromJson, ns::feeExemptionCompanionToJson);
    roundTrip(json, ns::enrollmentReasonCompanionFromJson, ns::enrollmentReasonCompanionToJson);
    roundTrip(json, ns::nurseryCompanionFromJson, ns::nurseryCompanionToJson);
    readOnly(json, ns::childSummaryFromJson);
    readOnly(json, ns::childAggregateFromJson);
    readOnly(json, ns::enrollmentBookEntryFromJson);
    readOnly(json, ns::authenticatedUserFromJson);
    return 0;
}
