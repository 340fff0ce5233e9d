/*
 * Holds the device's vertex and index buffers and draws meshes, skins and Pyro particles from
 * them. The factory at the end makes the render data objects; Init then creates a device buffer
 * from its owner's layout and Upload fills it. A mesh draw binds the buffers, sets the matrices
 * and walks the render sequences, drawing each with its material or through the fixed-function
 * program. Skins are blended on the processor into a vertex buffer of their own, which replaces
 * the mesh's as stream 0. Packed vectors are widened to floats, so the device layout can differ
 * from the owner's.
 */
#include "kavu/device/kavu_dx9_render_data.h"

#include "host/gfx/device.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace KavuDx9
{

namespace Gfx = JxHost::Gfx;

namespace
{
// The same parameter name as the effects use, hashed at compile time for look-ups in a material's
// settings.
constexpr u32 DATA_HASH_DIFFUSE_TEXTURE = KCRC32::Hash("DiffuseTexture");
constexpr u32 PYRO_FORMAT = 0x4252;
constexpr u32 PYRO_STRIDE = 48;
// The pixel register the debug effects read the studied texture's size from.
constexpr u32 STUDIED_TEXTURE_REGISTER = 185;

// Written from any thread that draws, without a lock. It is a plain statistic, so relaxed order is
// enough: no other data depends on it.
std::atomic<u32> g_DrawCount{0};
std::atomic<bool> g_RepeatLogged{false};
// One counter shared by all skins, not one per skin; CGeometrySkinRenderData::Skin counts its
// calls with it.
std::atomic<u32> g_SkinThrottle{0};

// Ties one bit of a vertex format to the type, usage and usage index its element has in a vertex
// declaration.
struct SElementInfo
{
    u32 m_Flag;
    u8 m_Type;
    u8 m_Usage;
    u8 m_Index;
};

// Several bits can share a usage: 0x10 and 0x80000 are both texture coordinate 0, as full or as
// half floats. The packed vector bits 0x10000, 0x20000 and 0x40000 have no entry, because
// WidenVertexFormat replaces them before the table is used.
constexpr SElementInfo kElements[] = {
    {0x1, DECL_FLOAT3, USAGE_POSITION, 0},
    {0x2, DECL_FLOAT3, USAGE_NORMAL, 0},
    {0x4, DECL_COLOR, USAGE_COLOR, 0},
    {0x8, DECL_COLOR, USAGE_COLOR, 1},
    {0x10, DECL_FLOAT2, USAGE_TEXCOORD, 0},
    {0x20, DECL_FLOAT2, USAGE_TEXCOORD, 1},
    {0x40, DECL_FLOAT2, USAGE_TEXCOORD, 2},
    {0x80, DECL_FLOAT2, USAGE_TEXCOORD, 3},
    {0x2000, DECL_FLOAT3, USAGE_TANGENT, 0},
    {0x4000, DECL_FLOAT3, USAGE_BINORMAL, 0},
    {0x8000, DECL_FLOAT1, USAGE_TEXCOORD, 4},
    {0x80000, DECL_FLOAT16_2, USAGE_TEXCOORD, 0},
    {0x100000, DECL_FLOAT16_2, USAGE_TEXCOORD, 1},
    {0x200000, DECL_FLOAT16_2, USAGE_TEXCOORD, 2},
    {0x400000, DECL_FLOAT16_2, USAGE_TEXCOORD, 3},
    {0x800000, DECL_FLOAT4, USAGE_POSITIONT, 0},
    {0x1000000, DECL_FLOAT4, USAGE_TEXCOORD, 1},
    {0x2000000, DECL_FLOAT4, USAGE_TEXCOORD, 2},
    {0x4000000, DECL_FLOAT4, USAGE_TEXCOORD, 3},
    {0x8000000, DECL_FLOAT4, USAGE_TEXCOORD, 4},
};

// Null for a bit without an entry; BuildVertexDeclaration then leaves the element out.
const SElementInfo* InfoOf(u32 flag)
{
    for (const SElementInfo& e : kElements)
    {
        if (e.m_Flag == flag)
            return &e;
    }
    return nullptr;
}

// The order in which elements are listed in the declaration. Their offsets do not come from here
// but from GetVertexElementOffset, so a change of order moves no data.
constexpr u32 kStream0Order[] = {0x1,      0x8000, 0x800000, 0x2,  0x10000,  0x4,    0x8,     0x10,   0x80000, 0x20,
                                 0x100000, 0x40,   0x200000, 0x80, 0x400000, 0x2000, 0x20000, 0x4000, 0x40000};
// The instance stream carries no position or normal. The four-float texture coordinates from
// 0x1000000 up appear in this list alone, so the same bits in a stream 0 format are ignored.
constexpr u32 kStream1Order[] = {0x4,      0x8,  0x10,     0x80000,   0x20,      0x100000,  0x40,
                                 0x200000, 0x80, 0x400000, 0x1000000, 0x2000000, 0x4000000, 0x8000000};

// The packed vectors and the float forms they widen to.
constexpr u32 kPacked[3][2] = {{0x10000, 0x2}, {0x20000, 0x2000}, {0x40000, 0x4000}};

void CountDraw()
{
    g_DrawCount.fetch_add(1, std::memory_order_relaxed);
}

void Check(const char* source, s32 line, Gfx::Result result, const char* text)
{
    // Success is silent, and without a render interface of this kind a failure has nowhere to be
    // reported.
    CRenderInterface* ri = GetDx9RenderInterface();
    if (ri != nullptr && result != Gfx::Ok)
    {
        ri->CheckError(source, line, s32(result), "%s", text);
    }
}

// What a draw binds: the device buffers behind the render data.
struct SBound
{
    CVertexBufferRenderData* m_Vertices = nullptr;
    CFaceBufferRenderData* m_Faces = nullptr;
    u32 m_VertexCount = 0;
    u32 m_IndexCount = 0;
};

// Resolves the buffers to their device forms and sets them on the device. All checks come before
// the first device call, so a false result leaves the device as it was. A skin passes its blended
// buffer as stream0, which then replaces the mesh's own vertices.
bool Bind(const Kavu::SGeometryBuffers& buffers, bool instances, CVertexBufferRenderData* stream0, SBound* out)
{
    out->m_Vertices = stream0 != nullptr ? stream0 : dynamic_cast<CVertexBufferRenderData*>(buffers.m_Vertices);
    out->m_Faces = dynamic_cast<CFaceBufferRenderData*>(buffers.m_Faces);
    // The stride is tested because it is the divisor of the vertex count below.
    if (out->m_Vertices == nullptr || out->m_Faces == nullptr || out->m_Vertices->GetDeviceBuffer() == nullptr ||
        out->m_Faces->GetDeviceBuffer() == nullptr || out->m_Vertices->GetDeviceStride() == 0)
    {
        return false;
    }
    // Both counts come from the byte sizes: 960 bytes at a stride of 32 are 30 vertices. Indices
    // are 16-bit, hence the division by 2, which must change if Init ever creates another index
    // format.
    out->m_VertexCount = out->m_Vertices->GetSize() / out->m_Vertices->GetDeviceStride();
    out->m_IndexCount = out->m_Faces->GetSize() / 2;
    out->m_Vertices->BindAsStream0();
    // The instance buffer supplies stream 1, whose elements are described by the declaration that
    // BindAsStream0 has just set.
    if (instances && buffers.m_Instances != nullptr)
    {
        buffers.m_Instances->BindAsStream1();
    }
    out->m_Faces->SetIndices();
    return true;
}

void DrawRange(const SBound& bound, Gfx::Primitive primitive, u32 first, u32 count)
{
    Gfx::Device* d = GetDx9Device();
    // A list needs three indices per triangle, a strip two more than its triangles. With first 6
    // and count 4, a list needs 18 indices in the buffer and a strip 12. The sum is made in 64
    // bits so that large values cannot wrap and pass the test.
    const u64 indices = primitive == Gfx::Primitive::TriangleList ? u64(count) * 3 : u64(count) + 2;
    // A range that runs past the buffer is dropped whole. A count of zero returns here as well, so
    // callers may pass the empty strip or list of a sequence.
    if (d == nullptr || count == 0 || u64(first) + indices > bound.m_IndexCount)
    {
        return;
    }
    d->DrawIndexedPrimitive(primitive, 0, 0, bound.m_VertexCount, first, count);
    CountDraw();
    Kavu::CDisplay::CountRenderedBatch(bound.m_VertexCount, count);
}

void SetMatrices(const CKMatrix4x3& object, const CKMatrix4x3& inverse)
{
    if (CRenderInterface* ri = GetDx9RenderInterface())
    {
        ri->SetMatrixConstants(object.m, inverse.m);
    }
}

// Draws without a material go through the fixed-function program.
void UseFixedFunction(const CKMatrix4x3& object)
{
    Gfx::Device* d = GetDx9Device();
    if (d == nullptr)
    {
        return;
    }
    // Null shaders select the fixed-function program. Unit 0 is emptied too, or the draw would
    // show the texture left by an earlier material.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    // Widens the 4x3 matrix to 4x4: the rows of the 3x3 part get a 0 at the end, and the
    // translation in m[9] to m[11] becomes the last row with a 1.
    const f32 world[16] = {object.m[0], object.m[1], object.m[2], 0, object.m[3], object.m[4],  object.m[5],  0,
                           object.m[6], object.m[7], object.m[8], 0, object.m[9], object.m[10], object.m[11], 1};
    d->SetTransform(Gfx::Transform::World, world);
}

// Every enabled pass, repeated while the material asks (bounded).
template <class Draw> void DrawWithMaterial(Kavu::CMaterialRenderData& material, u32 flags, Draw draw)
{
    const u32 passes = material.GetPassCount();
    for (u32 pass = 0; pass < passes; ++pass)
    {
        if (!material.IsPassEnabled(pass))
        {
            continue;
        }
        // Starts at zero for each pass and is handed back to BeginPass on every repeat, so the
        // material can tell how far it has come.
        u32 state = 0;
        for (u32 repeat = 0;; ++repeat)
        {
            // True marks the last round, but that round is still drawn. EndPass follows even when
            // CanDraw refuses the draw, which keeps the two calls paired.
            const bool done = material.BeginPass(pass, flags, &state);
            if (material.CanDraw())
            {
                draw();
            }
            material.EndPass();
            if (done)
            {
                break;
            }
            // The counter starts at 0, so the round that reaches this limit is number
            // MAX_PASS_REPEATS. Without the limit, a material whose BeginPass stays false would
            // hang the frame.
            if (repeat + 1 >= KavuHD::CMaterialRenderData::MAX_PASS_REPEATS)
            {
                // The exchange lets one caller through, so the message appears once per run and
                // not once per frame.
                if (!g_RepeatLogged.exchange(true))
                {
                    std::fprintf(stderr, "Kavu: a material pass asked for more than %u draws; cut\n",
                                 KavuHD::CMaterialRenderData::MAX_PASS_REPEATS);
                }
                break;
            }
        }
    }
}

// Puts the material's diffuse texture in unit 0 without applying any other part of the material.
// When the parameter is absent or of another type, the texture already bound stays.
void BindDiffuseTexture(Kavu::CMaterialRenderData* material)
{
    Gfx::Device* d = GetDx9Device();
    Kavu::CMaterialSettingsBinding* binding = material != nullptr ? material->GetBinding() : nullptr;
    Kavu::CMaterialSettings* settings = binding != nullptr ? binding->GetSettings() : nullptr;
    const Kavu::CParameter* p = settings != nullptr ? settings->FindByHash(DATA_HASH_DIFFUSE_TEXTURE) : nullptr;
    Kavu::ITextureSeam* seam = Kavu::GetTextureSeam();
    // A parameter was found only if binding and settings exist, so binding can be used in the last
    // test. That test keeps the 4-byte key inside the value block: in a block of 16 bytes, 12 is
    // the last offset accepted.
    if (d == nullptr || p == nullptr || p->m_Type != Kavu::PARAM_TEXTURE || seam == nullptr ||
        size_t(p->m_Offset) + 4 > binding->GetBlock().size())
    {
        return;
    }
    u32 key;
    // Copied bytewise, since the block gives no promise that the key lies aligned.
    std::memcpy(&key, binding->GetValue(*p), 4);
    d->SetTexture(0, static_cast<Gfx::Texture*>(seam->GetDeviceTexture(key)));
}

// (width, height, 0, 0) of the texture the material's parameter holds, or
// (1, 1, 1, 1) when it has no such parameter or it holds no texture.
void SetStudiedTextureSize(const Kavu::CMaterialRenderData* material, u32 parameterHash)
{
    Gfx::Device* d = GetDx9Device();
    if (d == nullptr)
    {
        return;
    }
    // Stays in force unless a real texture is found; the register is written either way, so a size
    // from an earlier draw does not linger.
    f32 size[4] = {1, 1, 1, 1};
    Kavu::CMaterialSettingsBinding* binding = material != nullptr ? material->GetBinding() : nullptr;
    Kavu::CMaterialSettings* settings = binding != nullptr ? binding->GetSettings() : nullptr;
    const Kavu::CParameter* p = settings != nullptr ? settings->FindByHash(parameterHash) : nullptr;
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (p != nullptr && p->m_Type == Kavu::PARAM_TEXTURE && size_t(p->m_Offset) + 4 <= binding->GetBlock().size() &&
        textures != nullptr)
    {
        u32 key;
        std::memcpy(&key, binding->GetValue(*p), 4);
        Kavu::TTextureHandle handle;
        textures->FindHandle(key, &handle);
        const Kavu::CTexture* texture = handle.GetTexture();
        // The manager's default texture counts as none, so its size is not shown as if it were the
        // material's.
        if (texture != nullptr && texture != textures->GetDefaultTexture())
        {
            const f32 studied[4] = {f32(texture->GetWidth()), f32(texture->GetHeight()), 0, 0};
            std::memcpy(size, studied, sizeof size);
        }
    }
    d->SetPixelShaderConstantF(STUDIED_TEXTURE_REGISTER, size, 1);
}

// Multiplies a row vector by the 3x3 part of the matrix. Points also get the translation,
// directions such as normals do not. The result is not normalised.
CKVector3 Transform3(const CKVector3& v, const f32* m, bool point)
{
    CKVector3 r(v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
                v.x * m[2] + v.y * m[5] + v.z * m[8]);
    if (point)
    {
        r.x += m[9];
        r.y += m[10];
        r.z += m[11];
    }
    return r;
}
} // namespace

u32 GetGeometryDrawCount()
{
    return g_DrawCount.load(std::memory_order_relaxed);
}

CRenderInterface* GetDx9RenderInterface()
{
    // The cast gives null when there is no interface or it is of another kind. The helpers and
    // methods here ask anew each time instead of keeping the pointer, so they follow a change of
    // interface.
    return dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}

Gfx::Device* GetDx9Device()
{
    CRenderInterface* ri = GetDx9RenderInterface();
    return ri != nullptr ? ri->GetDevice() : nullptr;
}

// ---- declarations ------------------------------------------------------------------

u32 WidenVertexFormat(u32 format)
{
    // Swaps each packed bit for its float bit and leaves the rest: 0x10001, a position with a
    // packed normal, becomes 0x3. A format without packed vectors comes back unchanged, which Init
    // uses to see whether anything must be converted.
    for (const auto& pair : kPacked)
    {
        if ((format & pair[0]) != 0)
        {
            format = (format & ~pair[0]) | pair[1];
        }
    }
    return format;
}

// Fills out with the elements of both streams and an end marker and returns the count without the
// marker. The array must have room for MAX_DECL_ELEMENTS. Format 0x11 without instances gives two
// elements, with the marker in out[2].
u32 BuildVertexDeclaration(u32 format, u32 instanceFormat, SDeclElement* out)
{
    format = WidenVertexFormat(format);
    instanceFormat = WidenVertexFormat(instanceFormat);
    u32 n = 0;
    auto add = [&](u16 stream, u32 streamFormat, u32 flag)
    {
        const SElementInfo* info = InfoOf(flag);
        // The n + 1 keeps one place free for the end marker; elements that no longer fit are left
        // out.
        if ((streamFormat & flag) == 0 || info == nullptr || n + 1 >= MAX_DECL_ELEMENTS)
        {
            return;
        }
        // Taken from the widened format, because the device buffer is laid out that way and not
        // like the owner's data.
        const s32 offset = Kavu::GetVertexElementOffset(streamFormat, flag);
        out[n++] = SDeclElement{stream, u16(offset < 0 ? 0 : offset), info->m_Type, 0, info->m_Usage, info->m_Index};
    };
    for (u32 flag : kStream0Order)
    {
        add(0, format, flag);
    }
    for (u32 flag : kStream1Order)
    {
        add(1, instanceFormat, flag);
    }
    out[n] = SDeclElement{0xFF, 0, DECL_UNUSED, 0, 0, 0};
    return n;
}

// ---- vertex buffers ----------------------------------------------------------------

CVertexBufferRenderData::CVertexBufferRenderData(Kavu::CVertexBufferBase* owner) : Kavu::CVertexBufferRenderData(owner)
{
}

CVertexBufferRenderData::~CVertexBufferRenderData()
{
    // Returns the references that Init and RebuildDeclaration took over with Detach.
    if (m_DxVertexBuffer != nullptr)
        m_DxVertexBuffer->Release();
    if (m_Declaration != nullptr)
        m_Declaration->Release();
}

void CVertexBufferRenderData::Init(u8 firstHint, u8 secondHint)
{
    Kavu::CVertexBufferRenderData::Init(firstHint, secondHint);
    Gfx::Device* d = GetDx9Device();
    // A buffer that exists already is kept, so a second Init creates nothing and leaks nothing.
    if (d == nullptr || m_Owner == nullptr || m_DxVertexBuffer != nullptr)
    {
        return;
    }
    m_SourceFormat = m_Owner->GetFormat();
    m_SourceStride = m_Owner->GetElementSize();
    m_Format = WidenVertexFormat(m_SourceFormat);
    // Without packed vectors the owner's own element size is kept. Otherwise the stride grows: a
    // position and a packed normal take 12 + 4 = 16 bytes in the source and 24 on the device.
    m_Stride = m_Format == m_SourceFormat ? m_SourceStride : Kavu::GetVertexStride(m_Format);
    // Multiplied in 64 bits, so an oversized buffer is caught by the limit below instead of
    // wrapping to a small size.
    const u64 size = u64(m_Stride) * m_Owner->GetSize();
    // An empty buffer has nothing to hold or draw.
    if (size == 0 || size > 0x7FFFFFFF)
    {
        return;
    }
    Gfx::Ref<Gfx::VertexBuffer> buffer;
    Check("kavu_dx9_vertex_buffer", __LINE__, d->CreateVertexBuffer(u32(size), Gfx::UsageWriteOnly, &buffer),
          "CreateVertexBuffer()");
    // Detach moves the reference out of the local holder, which would otherwise release the buffer
    // on return.
    m_DxVertexBuffer = buffer.Detach();
    m_Size = m_DxVertexBuffer != nullptr ? u32(size) : 0;
    RebuildDeclaration();
}

// Describes both streams from the owner's current formats, since one layout has to cover the
// vertices and the instances. It can run again after a change of format.
void CVertexBufferRenderData::RebuildDeclaration()
{
    Gfx::Device* d = GetDx9Device();
    // The old layout goes first, so every early return or failure below leaves null, and
    // BindAsStream0 then binds nothing instead of an outdated layout.
    if (m_Declaration != nullptr)
    {
        m_Declaration->Release();
        m_Declaration = nullptr;
    }
    if (d == nullptr || m_Owner == nullptr)
    {
        return;
    }
    m_ElementCount = BuildVertexDeclaration(m_Owner->GetFormat(), m_Owner->GetInstanceFormat(), m_Elements);
    Gfx::VertexElement elements[MAX_DECL_ELEMENTS];
    for (u32 i = 0; i < m_ElementCount; ++i)
    {
        const SDeclElement& e = m_Elements[i];
        elements[i] = Gfx::VertexElement{e.m_Stream, e.m_Offset, Gfx::DeclType(e.m_Type), Gfx::DeclUsage(e.m_Usage),
                                         e.m_UsageIndex};
    }
    if (m_ElementCount == 0)
    {
        return;
    }
    Gfx::Ref<Gfx::VertexLayout> layout;
    Check("kavu_dx9_vertex_buffer", __LINE__, d->CreateVertexLayout(elements, m_ElementCount, &layout),
          "CreateVertexDeclaration()");
    m_Declaration = layout.Detach();
}

// Takes ownership of copy and frees it at the end, whether or not the device buffer could be
// filled. The caller must not use or free it afterwards.
void CVertexBufferRenderData::Upload(void* copy, u32 bytes)
{
    if (copy == nullptr)
    {
        return;
    }
    void* target = nullptr;
    if (m_DxVertexBuffer != nullptr && m_DxVertexBuffer->Lock(0, 0, &target, Gfx::LockNoSysLock) == Gfx::Ok)
    {
        // Limited by what the caller supplied and by what the device buffer holds, each in its own
        // stride: 1600 bytes at 16 and 2400 bytes at 24 both give 100 vertices. The max keeps a
        // zero stride from dividing by zero.
        const u32 vertices = std::min(bytes / std::max(1u, m_SourceStride), m_Size / std::max(1u, m_Stride));
        if (m_Format == m_SourceFormat)
        {
            std::memcpy(target, copy, size_t(vertices) * m_Stride);
        }
        else
        {
            // Widen the packed vectors; every other element moves as it is.
            const u8* src = static_cast<const u8*>(copy);
            u8* dst = static_cast<u8*>(target);
            for (u32 v = 0; v < vertices; ++v)
            {
                const u8* s = src + size_t(v) * m_SourceStride;
                u8* t = dst + size_t(v) * m_Stride;
                for (u32 i = 0; i < Kavu::VERTEX_ELEMENT_COUNT; ++i)
                {
                    const u32 bit = Kavu::g_VertexElements[i].m_Bit;
                    if ((m_Format & bit) == 0)
                        continue;
                    const s32 to = Kavu::GetVertexElementOffset(m_Format, bit);
                    // An offset of -1 means the source lacks this element in float form. The bit
                    // is then in m_Format only because a packed bit was widened, and the search
                    // through kPacked below finds that one.
                    s32 from = (m_SourceFormat & bit) != 0 ? Kavu::GetVertexElementOffset(m_SourceFormat, bit) : -1;
                    if (from >= 0)
                    {
                        std::memcpy(t + to, s + from, Kavu::g_VertexElements[i].m_Size);
                        continue;
                    }
                    for (const auto& pair : kPacked)
                    {
                        if (pair[1] != bit || (m_SourceFormat & pair[0]) == 0)
                            continue;
                        u32 word;
                        // The packed vector is one 32-bit word; it is unpacked into three floats,
                        // 12 bytes in the place of 4.
                        std::memcpy(&word, s + Kavu::GetVertexElementOffset(m_SourceFormat, pair[0]), 4);
                        const CKVector3 vector = Kavu::UnpackVector111110(word);
                        const f32 floats[3] = {vector.x, vector.y, vector.z};
                        std::memcpy(t + to, floats, sizeof floats);
                    }
                }
            }
        }
        m_DxVertexBuffer->Unlock();
    }
    KMemory::Free(copy);
}

// Sets the layout together with the buffer. If either is missing the device keeps its earlier
// stream, so Bind checks the buffer beforehand.
void CVertexBufferRenderData::BindAsStream0()
{
    Gfx::Device* d = GetDx9Device();
    if (d == nullptr || m_DxVertexBuffer == nullptr || m_Declaration == nullptr)
    {
        return;
    }
    // DrawParticles leaves a fixed format set on the device; it is cleared before the layout of
    // this buffer takes over.
    d->SetFixedFormat(0);
    d->SetVertexLayout(m_Declaration);
    d->SetStreamSource(0, m_DxVertexBuffer, 0, m_Stride);
}

// Sets no layout of its own: the elements of stream 1 are part of the declaration of the buffer on
// stream 0.
void CVertexBufferRenderData::BindAsStream1()
{
    Gfx::Device* d = GetDx9Device();
    if (d != nullptr && m_DxVertexBuffer != nullptr)
    {
        d->SetStreamSource(1, m_DxVertexBuffer, 0, m_Stride);
    }
}

// Gives the memory in the device layout, so writers must use GetDeviceFormat and GetDeviceStride,
// as Skin does. Null means the lock failed and Unlock must not follow; otherwise each Lock needs
// its Unlock.
void* CVertexBufferRenderData::Lock()
{
    void* data = nullptr;
    if (m_DxVertexBuffer == nullptr || m_DxVertexBuffer->Lock(0, 0, &data, 0) != Gfx::Ok)
    {
        return nullptr;
    }
    return data;
}

void CVertexBufferRenderData::Unlock()
{
    if (m_DxVertexBuffer != nullptr)
    {
        m_DxVertexBuffer->Unlock();
    }
}

// ---- face buffers ------------------------------------------------------------------

CFaceBufferRenderData::~CFaceBufferRenderData()
{
    if (m_DxFaceBuffer != nullptr)
        m_DxFaceBuffer->Release();
}

// Creates the index buffer once, with the same size limits as a vertex buffer. The format is fixed
// to 16-bit indices, on which the count in Bind relies.
void CFaceBufferRenderData::Init()
{
    Gfx::Device* d = GetDx9Device();
    if (d == nullptr || m_Owner == nullptr || m_DxFaceBuffer != nullptr)
    {
        return;
    }
    const u64 size = u64(m_Owner->GetElementSize()) * m_Owner->GetSize();
    if (size == 0 || size > 0x7FFFFFFF)
    {
        return;
    }
    Gfx::Ref<Gfx::IndexBuffer> buffer;
    const Gfx::Result result = d->CreateIndexBuffer(u32(size), Gfx::UsageWriteOnly, Gfx::Format::Index16, &buffer);
    if (result != Gfx::Ok)
    {
        char text[160];
        // The text is built on failure alone, to give the report the size that was asked for.
        std::snprintf(
            text, sizeof text,
            "CreateIndexBuffer(%d, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_DxFaceBuffer, KNULL)",
            int(size));
        Check("kavu_dx9_face_buffer", __LINE__, result, text);
    }
    m_DxFaceBuffer = buffer.Detach();
    // Zero when the creation failed, so the size never promises memory that is not there.
    m_Size = m_DxFaceBuffer != nullptr ? u32(size) : 0;
}

// Takes ownership of copy like the vertex upload and frees it even when there is no buffer or the
// lock fails. Bytes beyond the buffer's size are cut off.
void CFaceBufferRenderData::Upload(void* copy, u32 bytes)
{
    void* target = nullptr;
    if (m_DxFaceBuffer != nullptr && m_DxFaceBuffer->Lock(0, 0, &target, Gfx::LockNoSysLock) == Gfx::Ok)
    {
        if (copy != nullptr)
        {
            std::memcpy(target, copy, std::min(bytes, m_Size));
        }
        m_DxFaceBuffer->Unlock();
    }
    KMemory::Free(copy);
}

void CFaceBufferRenderData::SetIndices()
{
    Gfx::Device* d = GetDx9Device();
    if (d != nullptr && m_DxFaceBuffer != nullptr)
    {
        d->SetIndices(m_DxFaceBuffer);
    }
}

// ---- meshes ------------------------------------------------------------------------

void CGeometryMeshRenderData::Render(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                                     const Kavu::SGeometryBuffers& buffers)
{
    SBound bound;
    // The sequences tell which faces belong to which material, so this path draws nothing without
    // them. RenderSimple can do without.
    if (buffers.m_Sequences == nullptr || !Bind(buffers, true, nullptr, &bound))
    {
        return;
    }
    SetMatrices(object, inverse);
    for (const Kavu::SRenderSequence& s : buffers.m_Sequences->GetSequences())
    {
        Kavu::CMaterialRenderData* material = m_ForcedMaterial != nullptr ? m_ForcedMaterial : s.m_Material;
        if (m_StudiedTexture != 0)
        {
            // Measured on the sequence's own material even when a forced one draws, because the
            // debug effect is meant to show the texture of the original.
            SetStudiedTextureSize(s.m_Material, m_StudiedTexture);
        }
        // A mesh uses just the triangle list of a sequence; the strip range is drawn by skins. The
        // bound buffers are shared by all the sequences.
        auto draw = [&]() { DrawRange(bound, Gfx::Primitive::TriangleList, s.m_ListFirst, s.m_ListCount); };
        if (material != nullptr)
        {
            // The material decides how often the lambda runs: not at all, once, or several times
            // per pass.
            DrawWithMaterial(*material, flags, draw);
            continue;
        }
        UseFixedFunction(object);
        draw();
    }
}

// The short way to draw: no instance stream, and at most pass 0 of a material, once, with its
// states left out.
void CGeometryMeshRenderData::RenderSimple(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                                           const Kavu::SGeometryBuffers& buffers)
{
    SBound bound;
    if (!Bind(buffers, false, nullptr, &bound))
    {
        return;
    }
    SetMatrices(object, inverse);
    if ((flags & Kavu::DRAW_WHOLE_FACE_BUFFER) != 0 || buffers.m_Sequences == nullptr)
    {
        // Whole triangles only: 100 indices give 33 triangles, and the last index is not used.
        DrawRange(bound, Gfx::Primitive::TriangleList, 0, bound.m_IndexCount / 3);
        return;
    }
    for (const Kavu::SRenderSequence& s : buffers.m_Sequences->GetSequences())
    {
        Kavu::CMaterialRenderData* material = m_ForcedMaterial != nullptr ? m_ForcedMaterial : s.m_Material;
        u32 state = 0;
        if ((flags & Kavu::DRAW_WITH_MATERIAL) != 0 && material != nullptr)
        {
            material->BeginPass(0, Kavu::DRAW_NO_MATERIAL_STATES, &state);
        }
        if ((flags & Kavu::DRAW_DIFFUSE_TEXTURE) != 0)
        {
            // Comes after BeginPass, so this texture replaces whatever the pass put in unit 0.
            BindDiffuseTexture(material);
        }
        DrawRange(bound, Gfx::Primitive::TriangleList, s.m_ListFirst, s.m_ListCount);
        if ((flags & Kavu::DRAW_WITH_MATERIAL) != 0 && material != nullptr)
        {
            material->EndPass();
        }
    }
}

// ---- skins -------------------------------------------------------------------------

const CKMatrix4x3& PaletteBone(const Kavu::SBonePalette& palette, u32 index)
{
    // Static, because a reference to it is returned. A bone index beyond the palette, or a palette
    // without bones, gets this matrix instead of reading past the array.
    static const CKMatrix4x3 identity;
    return palette.m_Bones != nullptr && index < palette.m_Count ? palette.m_Bones[index] : identity;
}

CGeometrySkinRenderData::CGeometrySkinRenderData(Kavu::CGeometryMesh* geometry)
    : Kavu::CGeometrySkinRenderData(geometry)
{
}

CGeometrySkinRenderData::~CGeometrySkinRenderData() = default;

void CGeometrySkinRenderData::ResetThrottle()
{
    // Starts the count again for all skins, since they share it.
    g_SkinThrottle = 0;
}

Kavu::CVertexBufferBase* CGeometrySkinRenderData::GetSkinnedBuffer() const
{
    // The skin keeps a key and not a pointer, so the buffer is looked up on each call and null is
    // a normal answer.
    Kavu::CHardwareBufferManager* manager = Kavu::CHardwareBufferManager::GetInstance();
    return manager != nullptr && m_SkinnedBuffer != 0 ? manager->GetBufferAs<Kavu::CVertexBufferBase>(m_SkinnedBuffer)
                                                      : nullptr;
}

// Makes the buffer that Skin writes to, as a copy of the mesh's unskinned vertices. It needs the
// source data in memory and does nothing when a buffer exists already.
void CGeometrySkinRenderData::CreateSkinnedBuffer()
{
    Kavu::CHardwareBufferManager* manager = Kavu::CHardwareBufferManager::GetInstance();
    Kavu::CVertexBufferBase* source = m_Geometry != nullptr ? m_Geometry->GetVertexBuffer() : nullptr;
    if (manager == nullptr || source == nullptr || m_SkinnedBuffer != 0 || source->GetData() == nullptr)
    {
        return;
    }
    // Weights and bone indices are left out, as Skin reads them from the source and the device has
    // no use for them.
    const u32 format = source->GetFormat() & ~u32(Kavu::VERTEX_SKIN_WEIGHTS | Kavu::VERTEX_BONE_INDICES);
    m_SkinnedBuffer = manager->CreateBuffer(Kavu::CLASS_TAG_VERTEX_BUFFER_FLEXIBLE, 0);
    auto* skinned = manager->GetBufferAs<Kavu::CVertexBufferFlexible>(m_SkinnedBuffer);
    if (skinned == nullptr)
    {
        return;
    }
    skinned->SetLayout(source->GetSize(), format, 0, false);
    // Copies all the elements both formats share. Skin rewrites positions, normals, tangents and
    // binormals alone, so colours and texture coordinates have to be right from here on.
    for (u32 v = 0; v < source->GetSize(); ++v)
    {
        for (u32 i = 0; i < Kavu::VERTEX_ELEMENT_COUNT; ++i)
        {
            const u32 bit = Kavu::g_VertexElements[i].m_Bit;
            u8* to = (format & bit) != 0 ? skinned->GetElementPointer(bit, v) : nullptr;
            const u8* from = to != nullptr ? source->GetElementPointer(bit, v) : nullptr;
            if (from != nullptr)
                std::memcpy(to, from, Kavu::g_VertexElements[i].m_Size);
        }
    }
    // Comes last, when the layout and the contents are complete.
    skinned->InitRenderData();
}

void CGeometrySkinRenderData::ReleaseSkinnedBuffer()
{
    if (Kavu::CVertexBufferBase* skinned = GetSkinnedBuffer())
    {
        skinned->Release();
    }
    // Back to 0, or CreateSkinnedBuffer would take the released key for a living buffer and make
    // no new one.
    m_SkinnedBuffer = 0;
}

// Blends the source vertices with the bone palette and writes them straight to the device buffer.
// It reads from the untouched source each time, so errors do not add up from frame to frame.
void CGeometrySkinRenderData::Skin(const Kavu::SBonePalette& palette)
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_SKINNING);
    if (m_SkinPending == 0)
    {
        return;
    }
    const u32 count = g_SkinThrottle.fetch_add(1) + 1;
    // With reduced update on, calls 1 to 30 return below and call 31 resets the counter and skins.
    // As the counter is shared, that call belongs to whichever skin happens to make it. With the
    // switch off every pending skin goes on.
    if (count >= 31)
    {
        g_SkinThrottle = 0;
    }
    else if (Kavu::GetRenderSwitches().m_ReducedUpdate.load(std::memory_order_relaxed) != 0)
    {
        return;
    }
    Kavu::CVertexBufferBase* source = m_Geometry != nullptr ? m_Geometry->GetVertexBuffer() : nullptr;
    Kavu::CVertexBufferBase* skinned = GetSkinnedBuffer();
    auto* data = skinned != nullptr ? dynamic_cast<CVertexBufferRenderData*>(skinned->GetRenderData()) : nullptr;
    const u32 sourceFormat = source != nullptr ? source->GetFormat() : 0;
    if (data == nullptr || (sourceFormat & (Kavu::VERTEX_SKIN_WEIGHTS | Kavu::VERTEX_BONE_INDICES)) == 0)
    {
        return;
    }
    u8* out = static_cast<u8*>(data->Lock());
    if (out == nullptr)
    {
        return;
    }
    // Offsets in the target come from the device format, whose vectors may have been widened, and
    // not from the source's.
    const u32 format = data->GetDeviceFormat();
    const u32 stride = data->GetDeviceStride();
    // The smaller of both counts, so neither the source nor the locked memory is overrun.
    const u32 vertices = std::min(source->GetSize(), data->GetSize() / std::max(1u, stride));
    const u32 vectors[3] = {Kavu::VERTEX_NORMAL, Kavu::VERTEX_TANGENT, Kavu::VERTEX_BINORMAL};
    for (u32 v = 0; v < vertices; ++v)
    {
        // Three weights are stored for four bones; the fourth is what is missing to 1.
        f32 w[3];
        u8 bones[4];
        std::memcpy(w, source->GetElementPointer(Kavu::VERTEX_SKIN_WEIGHTS, v), sizeof w);
        std::memcpy(bones, source->GetElementPointer(Kavu::VERTEX_BONE_INDICES, v), sizeof bones);
        f32 blend[12];
        const CKMatrix4x3& m0 = PaletteBone(palette, bones[0]);
        for (u32 k = 0; k < 12; ++k)
        {
            blend[k] = w[0] * m0.m[k];
        }
        // Weights are expected to be filled from the front: a zero second weight ends the blend
        // with one bone, a zero third one with two. This spares most of the matrix work for simply
        // bound vertices.
        if (w[1] != 0.0f)
        {
            const CKMatrix4x3& m1 = PaletteBone(palette, bones[1]);
            for (u32 k = 0; k < 12; ++k)
                blend[k] += w[1] * m1.m[k];
            if (w[2] != 0.0f)
            {
                const CKMatrix4x3& m2 = PaletteBone(palette, bones[2]);
                const CKMatrix4x3& m3 = PaletteBone(palette, bones[3]);
                // With weights 0.5, 0.3 and 0.1 the fourth bone gets 0.1.
                const f32 w3 = 1.0f - w[0] - w[1] - w[2];
                for (u32 k = 0; k < 12; ++k)
                    blend[k] += w[2] * m2.m[k] + w3 * m3.m[k];
            }
        }
        u8* target = out + size_t(v) * stride;
        if (const u8* p = source->GetElementPointer(Kavu::VERTEX_POSITION, v))
        {
            CKVector3 position;
            std::memcpy(&position, p, 12);
            // The matrices are blended first, so the position and its vectors need one
            // transformation each instead of one per bone.
            const CKVector3 r = Transform3(position, blend, true);
            std::memcpy(target + Kavu::GetVertexElementOffset(format, Kavu::VERTEX_POSITION), &r, 12);
        }
        for (u32 bit : vectors)
        {
            // A vector that the device format or the source does not have is passed over, and its
            // bytes in the buffer stay as they are.
            const u8* p = (format & bit) != 0 ? source->GetElementPointer(bit, v) : nullptr;
            if (p == nullptr)
                continue;
            CKVector3 vector;
            std::memcpy(&vector, p, 12);
            const CKVector3 r = Transform3(vector, blend, false);
            std::memcpy(target + Kavu::GetVertexElementOffset(format, bit), &r, 12);
        }
    }
    // Reached by every path that got the lock: the returns above all come before it.
    data->Unlock();
}

void CGeometrySkinRenderData::Render(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                                     const Kavu::SGeometryBuffers& buffers)
{
    Kavu::CVertexBufferBase* skinned = GetSkinnedBuffer();
    auto* stream0 = skinned != nullptr ? dynamic_cast<CVertexBufferRenderData*>(skinned->GetRenderData()) : nullptr;
    SBound bound;
    // The skinned buffer takes the place of the mesh's vertices, while faces and instances are
    // still the mesh's. Without it nothing is drawn, rather than the unskinned shape.
    if (stream0 == nullptr || buffers.m_Sequences == nullptr || !Bind(buffers, true, stream0, &bound))
    {
        return;
    }
    SetMatrices(object, inverse);
    for (const Kavu::SRenderSequence& s : buffers.m_Sequences->GetSequences())
    {
        Kavu::CMaterialRenderData* material = m_ForcedMaterial != nullptr ? m_ForcedMaterial : s.m_Material;
        if (m_StudiedTexture != 0)
        {
            SetStudiedTextureSize(s.m_Material, m_StudiedTexture);
        }
        auto draw = [&]()
        {
            // A sequence of a skin can hold a strip and a list. Both belong to the same pass, and
            // DrawRange skips the one that is empty.
            DrawRange(bound, Gfx::Primitive::TriangleStrip, s.m_StripFirst, s.m_StripCount);
            DrawRange(bound, Gfx::Primitive::TriangleList, s.m_ListFirst, s.m_ListCount);
        };
        if (material != nullptr)
        {
            DrawWithMaterial(*material, flags, draw);
            continue;
        }
        UseFixedFunction(object);
        draw();
    }
}

void CGeometrySkinRenderData::RenderSimple(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                                           const Kavu::SGeometryBuffers& buffers)
{
    Kavu::CVertexBufferBase* skinned = GetSkinnedBuffer();
    auto* stream0 = skinned != nullptr ? dynamic_cast<CVertexBufferRenderData*>(skinned->GetRenderData()) : nullptr;
    SBound bound;
    if (stream0 == nullptr || !Bind(buffers, false, stream0, &bound))
    {
        return;
    }
    SetMatrices(object, inverse);
    // The whole buffer is drawn as a plain list, without material, strips or sequences.
    if ((flags & Kavu::DRAW_WHOLE_FACE_BUFFER) != 0 || buffers.m_Sequences == nullptr)
    {
        DrawRange(bound, Gfx::Primitive::TriangleList, 0, bound.m_IndexCount / 3);
        return;
    }
    for (const Kavu::SRenderSequence& s : buffers.m_Sequences->GetSequences())
    {
        Kavu::CMaterialRenderData* material = m_ForcedMaterial != nullptr ? m_ForcedMaterial : s.m_Material;
        u32 state = 0;
        // Kept in one flag so that BeginPass and EndPass are called under the same condition.
        const bool withMaterial = (flags & Kavu::DRAW_WITH_MATERIAL) != 0 && material != nullptr;
        if (withMaterial)
        {
            material->BeginPass(0, Kavu::DRAW_NO_MATERIAL_STATES, &state);
        }
        if ((flags & Kavu::DRAW_DIFFUSE_TEXTURE) != 0)
        {
            BindDiffuseTexture(material);
        }
        DrawRange(bound, Gfx::Primitive::TriangleStrip, s.m_StripFirst, s.m_StripCount);
        DrawRange(bound, Gfx::Primitive::TriangleList, s.m_ListFirst, s.m_ListCount);
        if (withMaterial)
        {
            material->EndPass();
        }
    }
}

// ---- Pyro particles ------------------------------------------------------------------

void CEntityParticlePyroRenderData::DrawParticles(const Kavu::SPyroVertex* vertices, u32 quadCount)
{
    Gfx::Device* d = GetDx9Device();
    // Besides missing input this stops a capacity of zero, with which the loop below would never
    // move on.
    if (d == nullptr || vertices == nullptr || quadCount == 0 || m_QuadIndices == nullptr || m_QuadCapacity == 0)
    {
        return;
    }
    static const CKMatrix4x3 identity;
    // Particles already in world space must not be moved again by the object's matrix; the inverse
    // is passed on in both cases.
    SetMatrices(m_WorldSpace != 0 ? identity : m_ObjectMatrix, m_InverseObjectMatrix);
    d->SetFixedFormat(PYRO_FORMAT);
    // The shared list indexes quadCapacity quads: longer runs go in slices.
    for (u32 first = 0; first < quadCount; first += m_QuadCapacity)
    {
        const u32 quads = std::min(m_QuadCapacity, quadCount - first);
        // Drawn from the caller's memory, not from a device buffer: four vertices and two
        // triangles for each quad.
        d->DrawIndexedPrimitiveUP(Gfx::Primitive::TriangleList, 0, quads * 4, quads * 2, m_QuadIndices,
                                  Gfx::Format::Index16, vertices + size_t(first) * 4, PYRO_STRIDE);
        CountDraw();
        Kavu::CDisplay::CountRenderedBatch(quads * 4, quads * 2);
    }
}

// ---- the factory ----------------------------------------------------------------------

Kavu::CTextureRenderData* CRenderDataFactory::CreateTextureRenderData(Kavu::CTexture* texture)
{
    // Like the other factory methods, gives null when memory runs out instead of throwing, so the
    // caller has to test the result. The device buffer is not made here but in Init.
    return new (std::nothrow) CTextureRenderData(texture);
}

Kavu::CFaceBufferRenderData* CRenderDataFactory::CreateFaceBufferRenderData(Kavu::CFaceBufferBase* faceBuffer)
{
    return new (std::nothrow) CFaceBufferRenderData(faceBuffer);
}

Kavu::CVertexBufferRenderData* CRenderDataFactory::CreateVertexBufferRenderData(Kavu::CVertexBufferBase* vertexBuffer)
{
    return new (std::nothrow) CVertexBufferRenderData(vertexBuffer);
}

Kavu::CGeometrySkinRenderData* CRenderDataFactory::CreateGeometrySkinRenderData(Kavu::CGeometryMesh* geometry)
{
    return new (std::nothrow) CGeometrySkinRenderData(geometry);
}

Kavu::CGeometryMeshRenderData* CRenderDataFactory::CreateGeometryMeshRenderData(Kavu::CGeometryMesh* geometry)
{
    return new (std::nothrow) CGeometryMeshRenderData(geometry);
}

Kavu::CEntityParticlePyroRenderData* CRenderDataFactory::CreateEntityParticlePyroRenderData(Kavu::CEntity* entity)
{
    return new (std::nothrow) CEntityParticlePyroRenderData(entity);
}

} // namespace KavuDx9
