// Shared pieces of the texture tests: a temporary data root, and a render
// data that records what it was asked and decodes nothing but sizes.
#pragma once

#include "jx_core/file/jx_file.h"
#include "kavu/texture/kavu_texture.h"

#include "test_common/data_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace texturetest
{

class CDataRoot : public TestCommon::CDataRoot
{
public:
    CDataRoot() : TestCommon::CDataRoot("jx_texture") {}
};

// Decodes ".jxt" by taking the file's first word as width and height; every
// decode and upload is recorded.
class CRecordingTextureRenderData : public Kavu::CTextureRenderData
{
public:
    using Kavu::CTextureRenderData::CTextureRenderData;
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static void Record(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Log().push_back(text);
    }
    bool LoadJxt(CKStream* stream, u32 flags) override
    {
        u32 size = 0;
        const bool read = stream->Read(&size, 4) && size != 0;
        Record("LoadJxt " + std::string(m_KavuTexture->GetName()) + " " + std::to_string(flags));
        if (read)
        {
            m_KavuTexture->SetSize(size, size);
            m_KavuTexture->SetFormat(Kavu::CTexture::eFormatARGB32);
            m_KavuTexture->SetMemorySize(size * size * 4);
        }
        return read;
    }
    bool Upload(const void* pixels, u32 pitch) override
    {
        const unsigned char* p = static_cast<const unsigned char*>(pixels);
        m_LastUpload.assign(p, p + pitch * m_KavuTexture->GetHeight());
        Record("Upload " + std::to_string(pitch));
        return true;
    }
    bool Upload3D(const void* pixels, u32 rowPitch, u32 slicePitch) override
    {
        const unsigned char* p = static_cast<const unsigned char*>(pixels);
        m_LastUpload.assign(p, p + slicePitch * m_KavuTexture->GetDepth());
        Record("Upload3D " + std::to_string(rowPitch) + " " + std::to_string(slicePitch));
        return true;
    }
    bool CreateEmpty3D(u32 width, u32 height, u32 depth, u32) override
    {
        Record("CreateEmpty3D " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth));
        return true;
    }
    bool CreateRenderTarget(u32 width, u32 height, u32, bool, bool) override
    {
        Record("CreateRenderTarget " + std::to_string(width) + "x" + std::to_string(height));
        return true;
    }
    std::vector<unsigned char> m_LastUpload;
};

class CRecordingFactory : public Kavu::CRenderDataFactory
{
public:
    Kavu::CTextureRenderData* CreateTextureRenderData(Kavu::CTexture* texture) override
    {
        return new CRecordingTextureRenderData(texture);
    }
};

// A .jxt stand-in for the recording render data: one word, the edge.
inline std::vector<unsigned char> FakeJxt(u32 edge)
{
    return {u8(edge), u8(edge >> 8), 0, 0};
}

} // namespace texturetest
