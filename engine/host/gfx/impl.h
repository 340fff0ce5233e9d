// Internal state of a Device: the GL entry points, bindings, register files,
// program cache and streaming rings. Only the layer's own sources include it.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "host/gfx/device.h"
#include "host/gfx/gl.h"

namespace gfx
{

struct StreamBinding
{
    Ref<VertexBuffer> vb;
    uint32_t name = 0; // GL buffer (the ring for user-pointer draws)
    uint32_t offset = 0;
    uint32_t stride = 0;
};

struct SamplerState
{
    Filter min = Filter::Point, mag = Filter::Point, mip = Filter::None;
    uint32_t maxAnisotropy = 1;
    Address u = Address::Wrap, v = Address::Wrap, w = Address::Wrap;
};

// Identity of one framebuffer attachment.
struct AttachKey
{
    uint32_t kind = 0; // 0 none, 1 texture, 2 renderbuffer
    uint32_t name = 0, target = 0, level = 0, face = 0;
    bool depth = false;
    bool operator==(const AttachKey& o) const
    {
        return kind == o.kind && name == o.name && target == o.target && level == o.level && face == o.face &&
               depth == o.depth;
    }
    bool operator!=(const AttachKey& o) const { return !(*this == o); }
};

struct PrivateBlock
{
    float px[4];    // 1/viewport width, 1/viewport height
    float alpha[4]; // on, comparison, reference
    float ff[4];    // x: stage 0 textured
    float ffMatrix[16];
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
    explicit DeviceImpl(Device* d) : dev(d) {}
    Device* dev;
    gl::Api gl;
    bool softDxt = false;

    uint32_t vao = 0;
    uint32_t drawFbo = 0, readFbo = 0, blitFbo = 0;
    uint32_t boundDrawFbo = ~0u;
    AttachKey colorKey, depthKey;
    bool colorAttached = false;
    uint32_t backTex[2] = {0, 0};
    int back = 0; // index of the current back texture; the other is the front

    Ref<Texture> textures[kStageCount];
    uint32_t samplers[kStageCount] = {};
    SamplerState sampler[kStageCount];

    StreamBinding streams[2];
    Ref<IndexBuffer> indices;
    Ref<VertexLayout> layout;
    uint32_t fixedFormat = 0;
    std::map<uint32_t, Ref<VertexLayout>> fixedLayouts;
    bool attribsDirty = true;
    uint32_t enabledAttribs = 0;
    bool colorDefaultWhite = false;

    Ref<Shader> vs, ps;
    uint32_t ffVs = 0, ffPs = 0;
    uint64_t nextShaderId = 3;                                  // 1 and 2: the fixed-function stages
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> programs; // 0 = failed link
    uint32_t currentProgram = ~0u;

    float vsF[kVertexFloatRegisters][4] = {};
    float psF[kPixelFloatRegisters][4] = {};
    int32_t vsInt[32][4] = {}; // 16 int registers, then 16 bool registers (x)
    int32_t psInt[32][4] = {};
    uint32_t dirtyLo[UboCount] = {}, dirtyHi[UboCount] = {}; // byte range, hi = 0: clean
    uint32_t ubo[UboCount] = {};
    PrivateBlock priv{};
    float world[16], view[16], proj[16];

    uint32_t ringVb = 0, ringIb = 0;
    uint32_t ringVbSize = 4u << 20, ringIbSize = 256u << 10;
    uint32_t ringVbPos = 0, ringIbPos = 0;

    // cached render state
    uint32_t colorMask = 0xF;
    bool depthWrite = true;
    uint32_t stencilWriteMask = 0xFF;
    bool loggedOutsideScene = false;
    bool loggedFeedback = false;

    void MarkDirty(UboIndex u, uint32_t lo, uint32_t hi)
    {
        if (dirtyHi[u] == 0)
        {
            dirtyLo[u] = lo;
            dirtyHi[u] = hi;
        }
        else
        {
            if (lo < dirtyLo[u])
                dirtyLo[u] = lo;
            if (hi > dirtyHi[u])
                dirtyHi[u] = hi;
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

} // namespace gfx
