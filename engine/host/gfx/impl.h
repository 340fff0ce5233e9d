// Internal state of a Device: the GL entry points, bindings, register files,
// program cache and streaming rings. Only the layer's own sources include it.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "host/gfx/device.h"
#include "host/gfx/gl.h"

namespace JxHost::Gfx
{

struct StreamBinding
{
    Ref<VertexBuffer> m_Vb;
    uint32_t m_Name = 0; // GL buffer (the ring for user-pointer draws)
    uint32_t m_Offset = 0;
    uint32_t m_Stride = 0;
};

struct SamplerState
{
    Filter m_Min = Filter::Point, m_Mag = Filter::Point, m_Mip = Filter::None;
    uint32_t m_MaxAnisotropy = 1;
    Address m_U = Address::Wrap, m_V = Address::Wrap, w = Address::Wrap;
};

// Identity of one framebuffer attachment.
struct AttachKey
{
    uint32_t m_Kind = 0; // 0 none, 1 texture, 2 renderbuffer
    uint32_t m_Name = 0, m_Target = 0, m_Level = 0, m_Face = 0;
    bool m_Depth = false;
    bool operator==(const AttachKey& o) const
    {
        return m_Kind == o.m_Kind && m_Name == o.m_Name && m_Target == o.m_Target && m_Level == o.m_Level &&
               m_Face == o.m_Face && m_Depth == o.m_Depth;
    }
    bool operator!=(const AttachKey& o) const { return !(*this == o); }
};

struct PrivateBlock
{
    float m_Px[4];    // 1/viewport width, 1/viewport height
    float m_Alpha[4]; // on, comparison, reference
    float m_Ff[4];    // x: stage 0 textured
    float m_FfMatrix[16];
};

enum UboIndex
{
    UboVSFloat = 0,
    UboPSFloat,
    UboVSInt,
    UboPSInt,
    UboPrivate,
    UboCount
};

struct DeviceImpl
{
    explicit DeviceImpl(Device* d) : m_Dev(d) {}
    Device* m_Dev;
    Gl::Api m_Gl;
    bool m_SoftDxt = false;

    uint32_t m_Vao = 0;
    uint32_t m_DrawFbo = 0, m_ReadFbo = 0, m_BlitFbo = 0;
    uint32_t m_BoundDrawFbo = ~0u;
    AttachKey m_ColorKey, m_DepthKey;
    bool m_ColorAttached = false;
    uint32_t m_BackTex[2] = {0, 0};
    int m_Back = 0; // index of the current back texture; the other is the front

    Ref<Texture> m_Textures[kStageCount];
    uint32_t m_Samplers[kStageCount] = {};
    SamplerState m_Sampler[kStageCount];

    StreamBinding m_Streams[2];
    Ref<IndexBuffer> m_Indices;
    Ref<VertexLayout> m_Layout;
    uint32_t m_FixedFormat = 0;
    std::map<uint32_t, Ref<VertexLayout>> m_FixedLayouts;
    bool m_AttribsDirty = true;
    uint32_t m_EnabledAttribs = 0;
    bool m_ColorDefaultWhite = false;

    Ref<Shader> m_Vs, m_Ps;
    uint32_t m_FfVs = 0, m_FfPs = 0;
    uint64_t m_NextShaderId = 3;                                  // 1 and 2: the fixed-function stages
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> m_Programs; // 0 = failed link
    uint32_t m_CurrentProgram = ~0u;

    float m_VsF[kVertexFloatRegisters][4] = {};
    float m_PsF[kPixelFloatRegisters][4] = {};
    int32_t m_VsInt[32][4] = {}; // 16 int registers, then 16 bool registers (x)
    int32_t m_PsInt[32][4] = {};
    uint32_t m_DirtyLo[UboCount] = {}, m_DirtyHi[UboCount] = {}; // byte range, hi = 0: clean
    uint32_t m_Ubo[UboCount] = {};
    PrivateBlock m_Priv{};
    float m_World[16], m_View[16], m_Proj[16];

    uint32_t m_RingVb = 0, m_RingIb = 0;
    uint32_t m_RingVbSize = 4u << 20, m_RingIbSize = 256u << 10;
    uint32_t m_RingVbPos = 0, m_RingIbPos = 0;

    // cached render state
    uint32_t m_ColorMask = 0xF;
    bool m_DepthWrite = true;
    uint32_t m_StencilWriteMask = 0xFF;
    bool m_LoggedOutsideScene = false;
    bool m_LoggedFeedback = false;

    void MarkDirty(UboIndex u, uint32_t lo, uint32_t hi)
    {
        if (m_DirtyHi[u] == 0)
        {
            m_DirtyLo[u] = lo;
            m_DirtyHi[u] = hi;
        }
        else
        {
            if (lo < m_DirtyLo[u])
                m_DirtyLo[u] = lo;
            if (hi > m_DirtyHi[u])
                m_DirtyHi[u] = hi;
        }
    }

    // device.cpp
    AttachKey KeyOf(Surface* s) const;
    void Attach(uint32_t fbTarget, const AttachKey& k);
    void BindTargetFbo();
    void BindSurfaceForRead(Surface* s);
    void BindScratchTexture(uint32_t target, uint32_t name);
    void ApplySampler(uint32_t stage);
    void ApplyViewport();
    void CreateBackTextures(uint32_t w, uint32_t h);
    void ForgetGLName(uint32_t name, bool renderbuffer);
    void ReadInto(Surface* dest, uint32_t w, uint32_t h, bool opaque);

    // shader.cpp
    bool CompileStage(Shader::Stage stage, const char* body, size_t len, uint32_t* name, std::string* log);
    bool BuildFixedFunction();
    uint32_t ProgramFor(uint64_t vsId, uint32_t vsName, uint64_t psId, uint32_t psName);
    void ForgetShader(uint64_t id);
    void UploadConstants();

    // draw.cpp
    Result Prepare();
    Result ResolveAttributes();
    // True when every bound buffer stream holds vertices first..last of the
    // current layout.
    bool StreamsCover(int64_t first, int64_t last) const;
};

// dxt.cpp: decodes one level of DXT1/3/5 blocks into RGBA8 (bytes r, g, b, a).
void DecodeDxt(Format format, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* rgba);

// half <-> float for tests and the DDS loader
uint16_t FloatToHalf(float f);
float HalfToFloat(uint16_t h);

} // namespace JxHost::Gfx
