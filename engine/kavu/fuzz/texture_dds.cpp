// Fuzz target: DDS files decoded into a texture on the headless device
// (SDL_VIDEODRIVER=offscreen). An undecodable file answers false and the
// texture keeps no device texture.
#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/device/kavu_dx9_texture.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static JxHost::Gfx::Ref<JxHost::Gfx::Device> device;
    static bool started = false;
    if (!started)
    {
        started = true;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (JxHost::Headless::CreateHeadlessDevice(16, 16, &device) != JxHost::Gfx::Ok)
        {
            std::abort();
        }
        KavuDx9::SetTextureDevice(device.Get());
    }
    if (size == 0 || size > (1u << 22))
    {
        return 0;
    }
    std::vector<u8> bytes(data, data + size);
    CKMemoryFile file;
    if (!file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "fuzz.dds"))
    {
        return 0;
    }
    Kavu::CTexture texture;
    KavuDx9::CTextureRenderData data3(&texture);
    const bool loaded = data3.LoadDds(&file);
    if (loaded != (data3.GetDeviceTexture() != nullptr))
    {
        std::abort();
    }
    return 0;
}
