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
    u32 m_Name = 0; // GL buffer (the ring for user-pointer draws)
    u32 m_Offset = 0;
    u32 m_Stride = 0;
};

struct SamplerState
{
    Filter m_Min = Filter::Point, m_Mag = Filter::Point, m_Mip = Filter::None;
    u32 m_MaxAnisotropy = 1;
    Address m_U = Address::Wrap, m_V = Address::Wrap, m_W = Address::Wrap;
};

// Identity of one framebuffer attachment.
struct AttachKey
{
    u32 m_Kind = 0; // 0 none, 1 texture, 2 renderbuffer
    u32 m_Name = 0, m_Target = 0, m_Level = 0, m_Face = 0;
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

    u32 m_Vao = 0;
    u32 m_DrawFbo = 0, m_ReadFbo = 0, m_BlitFbo = 0;
    u32 m_BoundDrawFbo = ~0u;
    AttachKey m_ColorKey, m_DepthKey;
    bool m_ColorAttached = false;
    u32 m_BackTex[2] = {0, 0};
    int m_Back = 0; // index of the current back texture; the other is the front

    Ref<Texture> m_Textures[kStageCount];
    u32 m_Samplers[kStageCount] = {};
    SamplerState m_Sampler[kStageCount];

    StreamBinding m_Streams[2];
    Ref<IndexBuffer> m_Indices;
    Ref<VertexLayout> m_Layout;
    u32 m_FixedFormat = 0;
    std::map<u32, Ref<VertexLayout>> m_FixedLayouts;
    bool m_AttribsDirty = true;
    u32 m_EnabledAttribs = 0;
    bool m_ColorDefaultWhite = false;

    Ref<Shader> m_Vs, m_Ps;
    u32 m_FfVs = 0, m_FfPs = 0;
    u64 m_NextShaderId = 3;                        // 1 and 2: the fixed-function stages
    std::map<std::pair<u64, u64>, u32> m_Programs; // 0 = failed link
    u32 m_CurrentProgram = ~0u;

    float m_VsF[kVertexFloatRegisters][4] = {};
    float m_PsF[kPixelFloatRegisters][4] = {};
    s32 m_VsInt[32][4] = {}; // 16 int registers, then 16 bool registers (x)
    s32 m_PsInt[32][4] = {};
    u32 m_DirtyLo[UboCount] = {}, m_DirtyHi[UboCount] = {}; // byte range, hi = 0: clean
    u32 m_Ubo[UboCount] = {};
    PrivateBlock m_Priv{};
    float m_World[16], m_View[16], m_Proj[16];

    u32 m_RingVb = 0, m_RingIb = 0;
    u32 m_RingVbSize = 4u << 20, m_RingIbSize = 256u << 10;
    u32 m_RingVbPos = 0, m_RingIbPos = 0;

    // cached render state
    u32 m_ColorMask = 0xF;
    bool m_DepthWrite = true;
    u32 m_StencilWriteMask = 0xFF;
    bool m_LoggedOutsideScene = false;
    bool m_LoggedFeedback = false;

    void MarkDirty(UboIndex u, u32 lo, u32 hi)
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
    void Attach(u32 fbTarget, const AttachKey& k);
    void BindTargetFbo();
    void BindSurfaceForRead(Surface* s);
    void BindScratchTexture(u32 target, u32 name);
    void ApplySampler(u32 stage);
    void ApplyViewport();
    void CreateBackTextures(u32 w, u32 h);
    void ForgetGLName(u32 name, bool renderbuffer);
    void ReadInto(Surface* dest, u32 w, u32 h, bool opaque);

    // shader.cpp
    bool CompileStage(Shader::Stage stage, const char* body, size_t len, u32* name, std::string* log);
    bool BuildFixedFunction();
    u32 ProgramFor(u64 vsId, u32 vsName, u64 psId, u32 psName);
    void ForgetShader(u64 id);
    void UploadConstants();

    // draw.cpp
    Result Prepare();
    Result ResolveAttributes();
    // True when every bound buffer stream holds vertices first..last of the
    // current layout.
    bool StreamsCover(s64 first, s64 last) const;
};

// dxt.cpp: decodes one level of DXT1/3/5 blocks into RGBA8 (bytes r, g, b, a).
void DecodeDxt(Format format, const u8* blocks, u32 width, u32 height, u8* rgba);

// half <-> float for tests and the DDS loader
u16 FloatToHalf(float f);
float HalfToFloat(u16 h);

} // namespace JxHost::Gfx
