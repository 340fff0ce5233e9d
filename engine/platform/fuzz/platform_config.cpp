// Fuzz target: the platform configuration read from arbitrary bytes. Every
// setting read stays inside its buffer.
#include "jx_core/file/jx_file_memory.h"
#include "jx_platform/system/jx_platform_system_win.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs above 1 MiB are skipped to keep each run short.
    if (size > (1u << 20))
        return 0;
    std::vector<u8> bytes(data, data + size);
    // The extra zero lies outside the size given to OpenMemory; it also keeps data() usable when
    // the input is empty.
    bytes.push_back(0);
    CKMemoryFile file;
    if (!file.OpenMemory(bytes.data(), u32(size), u32(size), eRead, 0, "config.xmc"))
        return 0;
    auto* system = new KPlatformUtilityWin::CPlatformSystem();
    system->LoadConfiguration(&file);
    // strnlen reaches the full size just when the buffer has no terminator; aborting makes that a
    // crash the fuzzer reports.
    if (strnlen(system->GetProfileSaveDirectory(), KPlatformUtilityWin::CPlatformSystem::kPathSize) ==
        KPlatformUtilityWin::CPlatformSystem::kPathSize)
        std::abort();
    for (const auto& type : system->GetSaveTypes())
        if (strnlen(type->m_Type, sizeof(type->m_Type)) == sizeof(type->m_Type))
            std::abort();
    CKStrUTF8 title;
    // The strlen that follows walks the title to its terminator, so a sanitizer can catch a read
    // past its end.
    system->GetTitle(title);
    (void)std::strlen(title.GetText());
    KPlatformUtility::DestroyPlatformManagers();
    return 0;
}
