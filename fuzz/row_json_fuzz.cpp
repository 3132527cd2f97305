// The strict row JSON reader of every table: the first byte picks the table, the rest is the JSON
// text. A row that reads must write back to JSON that reads to the same values.
#include "core/database/schema.h"
#include "core/database/table_spec.h"
#include "core/utils/app_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nidora;
    if (size < 1) return 0;
    const auto& tables = db::allSchemaTables();
    const db::TableSpec& table = *tables[data[0] % tables.size()];
    const db::Json json = db::Json::parse(data + 1, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    try {
        const db::SqlValues values = table.valuesFromJson(json);
        if (table.valuesFromJson(table.valuesToJson(values)) != values) std::abort();
    } catch (const AppError&) {
        // Refused with a message: the expected answer to a bad row.
    }
    return 0;
}
