// Textures loaded through the texture manager from a package held whole in
// memory, onto the headless device: 64 textures of 256 x 256 as PNG files
// (decoded, converted, uploaded, mip chain made) and as .jxt files with their
// full mip chain (copied level by level), against decoding the same 64 PNG
// files with the image reader alone. Every iteration loads all 64; the
// textures are released at its end. items_per_second = textures per second.
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/image/jx_image.h"
#include "jx_core/package/jx_file_pack.h"
#include "jxp/jxp.h"
#include "jxt/jxt_writer.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "test_common/image_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kTextures = 64;
constexpr u32 kEdge = 256;

struct SData
{
    std::string m_Os;
    std::vector<std::string> m_PngPaths;
    std::vector<std::string> m_JxtPaths;
    std::vector<std::vector<u8>> m_Pngs;
    JxHost::Gfx::Ref<JxHost::Gfx::Device> m_Device;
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
        for (int i = 0; i < kTextures; ++i)
        {
            ImageFixtures::PngLayout layout;
            layout.width = layout.height = kEdge;
            layout.colourType = 6;
            layout.textChunk = false;
            m_Pngs.push_back(ImageFixtures::MakePNG(layout, ImageFixtures::Pattern(kEdge, kEdge, true, u32(i + 1))));
            SJxtSpec spec;
            spec.m_Width = spec.m_Height = kEdge;
            spec.m_MipCount = 9;
            const std::vector<u8> jxt = WriteJxt(spec);
            char name[32];
            std::snprintf(name, sizeof(name), "t%02d", i);
            entries.push_back(
                {std::string("png/") + name + ".png", std::string(m_Pngs.back().begin(), m_Pngs.back().end())});
            entries.push_back({std::string("jxt/") + name + ".jxt", std::string(jxt.begin(), jxt.end())});
            m_PngPaths.push_back(std::string("tex/png/") + name + ".png");
            m_JxtPaths.push_back(std::string("tex/jxt/") + name + ".jxt");
        }
        std::string bytes, error;
        if (!JxJxp::BuildPackage(entries, 5, &bytes, &error) || !JxJxp::WriteOsFile(m_Os + "tex.jxp", bytes) ||
            CKPackageManager::Create()->Mount("tex.jxp", KPACKAGE_MOUNT_WHOLE, "tex") == nullptr)
            return;
        if (JxHost::Headless::CreateHeadlessDevice(64, 64, &m_Device) != JxHost::Gfx::Ok)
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

void LoadThroughManager(benchmark::State& state, const std::vector<std::string>& paths)
{
    SData& data = Data();
    if (!data.m_Ready)
    {
        state.SkipWithError("fixture not built");
        return;
    }
    std::vector<Kavu::TTextureHandle> handles(paths.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < paths.size(); ++i)
        {
            data.m_Manager->LoadTextureFile(paths[i].c_str(), &handles[i]);
            if (handles[i].GetDescriptor() == nullptr || !handles[i].GetDescriptor()->IsLoaded())
            {
                state.SkipWithError(("not loaded: " + paths[i]).c_str());
                return;
            }
        }
        for (Kavu::TTextureHandle& handle : handles)
            handle.Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextures);
}

void BM_ManagerLoadsPngFromPackage(benchmark::State& state)
{
    LoadThroughManager(state, Data().m_PngPaths);
}

void BM_ManagerLoadsJxtFromPackage(benchmark::State& state)
{
    LoadThroughManager(state, Data().m_JxtPaths);
}

void BM_ImageReaderDecodesPng(benchmark::State& state)
{
    SData& data = Data();
    for (auto _ : state)
    {
        for (std::vector<u8>& png : data.m_Pngs)
        {
            CKMemoryFile file;
            CKImage image;
            if (!file.OpenMemory(png.data(), u32(png.size()), u32(png.size()), eRead, 0, "png") ||
                !CKImage::LoadPNG(&image, &file))
            {
                state.SkipWithError("PNG not decoded");
                return;
            }
            benchmark::DoNotOptimize(image.GetPixels());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTextures);
}

} // namespace

BENCHMARK(BM_ManagerLoadsPngFromPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerLoadsJxtFromPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageReaderDecodesPng)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
