// The network configuration file reader: any bytes either give a configuration or a Hungarian
// refusal, and a configuration that reads writes back to one that reads the same.
#include "core/network/network_models.h"
#include "core/utils/app_error.h"
#include "core/utils/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nidora;
    const db::Json json = json_reader::parse(QByteArrayView(data, qsizetype(size)));
    if (json.is_discarded()) return 0;
    try {
        const NetworkConfig config = NetworkConfig::fromJson(json);
        const NetworkConfig again = NetworkConfig::fromJson(config.toJson());
        if (!(again == config)) std::abort();
    } catch (const AppError&) {
        // Refused with a message: the expected answer to a bad file.
    }
    return 0;
}
