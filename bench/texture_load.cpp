// 1024 x 1024 PNG textures loaded through the texture manager from a
// package held whole in memory, onto the headless device, with their mip
// chain: a photo-like RGB picture, a 256-colour palette picture and an RGBA
// picture, written with libpng. BM_ManagerVsPng loads each side by side with
// the same file decoded by libpng alone and given to GL with glTexImage2D
// and glGenerateMipmap on the device's own context: "vs_png" is the
// manager's rate over that (above 1: faster), by the process's processor
// time (the GL rasterizer works on threads of its own). BM_ManagerLoadsJxt
// loads a .jxt file with its full chain for reference.
#include "bench_side_by_side.h"
#include "host/gfx/gl.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/package/jx_file_pack.h"
#include "jxp/jxp.h"
#include "jxt/jxt_writer.h"
#include "kavu/device/kavu_dx9_texture.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr u32 kEdge = 1024;

enum EKind
{
    kPhoto,
    kPalette,
    kRgba,
    kKinds
};
const char* const kKindNames[kKinds] = {"photo", "palette", "rgba"};

// Rows of the kind's pixels (RGB, palette indices or RGBA), then a PNG of them.
std::vector<u8> WritePng(EKind kind)
{
    const int channels = kind == kPhoto ? 3 : kind == kPalette ? 1 : 4;
    std::vector<u8> pixels(size_t(kEdge) * kEdge * channels);
    u32 seed = 2463534242u + u32(kind);
    for (u32 y = 0; y < kEdge; ++y)
    {
        for (u32 x = 0; x < kEdge; ++x)
        {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            u8* p = &pixels[(size_t(y) * kEdge + x) * channels];
            // Smooth light with grain, as a photograph has.
            const u32 light = (x * 255 / kEdge + y * 128 / kEdge) & 0xFF;
            for (int c = 0; c < channels; ++c)
                p[c] =
                    u8(kind == kPalette ? ((x / 16 + y / 16 * 7) & 0xFF) : (light + c * 40 + (seed >> (8 * c) & 15)));
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = kEdge;
    image.height = kEdge;
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = png_color{u8(i), u8(255 - i), u8(i * 7)};
    image.format = kind == kPhoto ? PNG_FORMAT_RGB : kind == kRgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = kind == kPalette ? 256 : 0;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, kind == kPalette ? palette.data() : nullptr);
    std::vector<u8> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0,
                                   kind == kPalette ? palette.data() : nullptr))
        out.clear();
    out.resize(size);
    return out;
}

struct SData
{
    std::string m_Os;
    std::vector<u8> m_Pngs[kKinds];
    JxHost::Gfx::Ref<JxHost::Gfx::Device> m_Device;
    JxHost::Gfx::Gl::Api m_Gl;
    KavuDx9::CRenderDataFactory* m_Factory = nullptr;
    KavuDx9::CTextureManager* m_Manager = nullptr;
    bool m_Ready = false;

    SData()
    {
        char folder[KFILE_MAX_PATH];
        if (!KCreateTempFolder(folder, sizeof(folder)))
            return;
        const std::string engine = folder;
        m_Os = engine.substr(2);
        KSetDataRoot(engine.c_str());
        std::vector<JxJxp::SInputEntry> entries;
        for (int k = 0; k < kKinds; ++k)
        {
            m_Pngs[k] = WritePng(EKind(k));
            if (m_Pngs[k].empty())
                return;
            entries.push_back({std::string(kKindNames[k]) + ".png", std::string(m_Pngs[k].begin(), m_Pngs[k].end())});
        }
        SJxtSpec spec;
        spec.m_Width = spec.m_Height = kEdge;
        spec.m_MipCount = 11;
        const std::vector<u8> jxt = WriteJxt(spec);
        entries.push_back({"chain.jxt", std::string(jxt.begin(), jxt.end())});
        std::string bytes, error;
        if (!JxJxp::BuildPackage(entries, 5, &bytes, &error) || !JxJxp::WriteOsFile(m_Os + "tex.jxp", bytes) ||
            CKPackageManager::Create()->Mount("tex.jxp", KPACKAGE_MOUNT_WHOLE, "tex") == nullptr)
            return;
        if (JxHost::Headless::CreateHeadlessDevice(64, 64, &m_Device) != JxHost::Gfx::Ok)
            return;
        // The device's context is current on this thread: the peer draws on it.
        if (!JxHost::Gfx::Gl::Load(&m_Gl, nullptr))
            return;
        KavuDx9::SetTextureDevice(m_Device.Get());
        m_Factory = new KavuDx9::CRenderDataFactory();
        m_Manager = new KavuDx9::CTextureManager();
        m_Ready = true;
    }
    ~SData()
    {
        delete m_Manager;
        delete m_Factory;
        KavuDx9::SetTextureDevice(nullptr);
        std::error_code ignored;
        if (m_Os.size() > 8)
            std::filesystem::remove_all(m_Os, ignored);
    }
};

SData& Data()
{
    static SData data;
    return data;
}

bool LoadThroughManager(SData& data, const char* path)
{
    Kavu::TTextureHandle handle;
    data.m_Manager->LoadTextureFile(path, &handle);
    const bool loaded = handle.GetDescriptor() != nullptr && handle.GetDescriptor()->IsLoaded();
    handle.Release();
    return loaded;
}

// libpng into RGBA, then one texture with its chain made by GL.
bool LoadWithLibpng(SData& data, const std::vector<u8>& png)
{
    using namespace JxHost::Gfx::Gl;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    std::vector<u8> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return false;
    const Api& g = data.m_Gl;
    GLuint name = 0;
    g.GenTextures(1, &name);
    g.BindTexture(TEXTURE_2D, name);
    g.TexImage2D(TEXTURE_2D, 0, GLint(RGBA8), GLsizei(image.width), GLsizei(image.height), 0, BGRA, UNSIGNED_BYTE,
                 pixels.data());
    g.GenerateMipmap(TEXTURE_2D);
    g.Finish();
    g.BindTexture(TEXTURE_2D, 0);
    g.DeleteTextures(1, &name);
    return true;
}

void BM_ManagerVsPng(benchmark::State& state)
{
    SData& data = Data();
    if (!data.m_Ready)
    {
        state.SkipWithError("fixture not built");
        return;
    }
    const EKind kind = EKind(state.range(0));
    const std::string path = std::string("tex/") + kKindNames[kind] + ".png";
    JxBench::SSideBySide times(JxBench::EClock::Process);
    bool ok = true;
    for (auto _ : state)
        times.Run(
            [&]
            {
                ok = LoadThroughManager(data, path.c_str()) && ok;
                data.m_Gl.Finish();
            },
            [&] { ok = LoadWithLibpng(data, data.m_Pngs[kind]) && ok; });
    if (!ok)
    {
        state.SkipWithError("a texture did not load");
        return;
    }
    times.ReportRate(state, "vs_png");
    state.counters["png_kib"] = double(data.m_Pngs[kind].size()) / 1024.0;
}

void BM_ManagerLoadsJxt(benchmark::State& state)
{
    SData& data = Data();
    if (!data.m_Ready)
    {
        state.SkipWithError("fixture not built");
        return;
    }
    for (auto _ : state)
    {
        if (!LoadThroughManager(data, "tex/chain.jxt"))
        {
            state.SkipWithError("not loaded");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_ManagerVsPng)
    ->DenseRange(kPhoto, kRgba)
    ->ArgName("kind")
    ->Unit(benchmark::kMillisecond)
    ->Apply(JxBench::WithSpread);
BENCHMARK(BM_ManagerLoadsJxt)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
