// The reader of the statistics service's stored file.
#include <cstddef>
#include <string>
#include <vector>

#include "host/base/host_types.h"
#include "host/steam/host_steam.h"

// Parses the bytes as a stored file; when the header is accepted, the state is formatted and
// parsed again, so the reader also runs on the writer's output.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    JxHost::Steam::StoredState state;
    std::vector<std::string> warnings;
    if (JxHost::Steam::ParseStoredState(reinterpret_cast<const char*>(data), size, state, &warnings))
    {
        std::string text = JxHost::Steam::FormatStoredState(state);
        JxHost::Steam::ParseStoredState(text.data(), text.size(), state, nullptr);
    }
    return 0;
}
