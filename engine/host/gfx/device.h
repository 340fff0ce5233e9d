// A device shaped like the one the renderer was written for, over OpenGL 3.3
// core. The conventions the renderer relies on (row-vector matrices, clip
// depth 0..1, pixel centres on integers, top-left origin of every target,
// depth writes with the test "off", clears bounded by viewport and
// rectangles, constants as device state) are emulated here once.
//
// Threads: the GL context is current on one thread at a time. `Create` makes
// it current on the caller; `ReleaseCurrent` and `MakeCurrent` move it to the
// render thread. Every other call, including the last release of an object,
// belongs on that thread. Objects outliving their device make no GL call.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/gfx/ref.h"
#include "host/gfx/result.h"
#include "host/gfx/types.h"

namespace JxHost::Win
{
class Window;
} // namespace JxHost::Win

namespace JxHost::Gfx
{

class Device;
class Surface;
struct DeviceImpl;

class Resource : public Object
{
public:
    Device* GetDevice() const { return m_Dev; }

protected:
    explicit Resource(Device* dev);
    ~Resource() override;
    // Frees the GL objects; called once, by the destructor or by the device
    // when it goes first. Must be callable twice.
    virtual void FreeGL() = 0;
    bool Alive() const { return m_Dev != nullptr; }
    Device* m_Dev;

private:
    friend class Device;
    friend struct DeviceImpl;
};

enum class TextureType
{
    Tex2D,
    Cube,
    Volume
};

class Texture : public Resource
{
public:
    TextureType Type() const { return m_Type; }
    Format GetFormat() const { return m_Format; }
    u32 GetLevelCount() const { return m_Levels; }
    u32 Width() const { return m_Width; }
    u32 Height() const { return m_Height; }
    u32 Depth() const { return m_Depth; }
    u32 GetUsage() const { return m_Usage; }
    Result GetLevelDesc(u32 level, SurfaceDesc* out) const;
    // Whole-level locks. Without LockWriteOnly the lock shows the current
    // contents. Faces 0-5 of a cube are +x, -x, +y, -y, +z, -z.
    Result LockRect(u32 level, LockedRect* out, u32 flags = 0, u32 face = 0);
    Result UnlockRect(u32 level, u32 face = 0);
    Result LockBox(u32 level, LockedBox* out, u32 flags = 0);
    Result UnlockBox(u32 level);
    // The surface holds a reference on the texture.
    Result GetSurfaceLevel(u32 level, Ref<Surface>* out, u32 face = 0);
    // Depth textures, which no lock shows: the level's depths (0 near, 1
    // far), rows from the top, LevelWidth x LevelHeight floats.
    Result ReadDepth(u32 level, float* out);

private:
    friend class Device;
    friend struct DeviceImpl;
    Texture(Device* dev) : Resource(dev) {}
    ~Texture() override;
    void FreeGL() override;
    u32 LevelWidth(u32 l) const { return m_Width >> l ? m_Width >> l : 1; }
    u32 LevelHeight(u32 l) const { return m_Height >> l ? m_Height >> l : 1; }
    u32 LevelDepth(u32 l) const { return m_Depth >> l ? m_Depth >> l : 1; }
    void Upload(u32 level, u32 face, const u8* data);
    void ReadBack(u32 level, u32 face, u8* data);

    TextureType m_Type = TextureType::Tex2D;
    Format m_Format = Format::Unknown;
    u32 m_Width = 0, m_Height = 0, m_Depth = 1, m_Levels = 1, m_Usage = 0;
    u32 m_Name = 0;
    u32 m_Target = 0;
    bool m_SoftDxt = false;
    size_t m_Bytes = 0;
    std::vector<std::vector<u8>> m_Shadow; // block data of soft-decoded DXT levels
    // The bytes of the locked level: read back or written whole by the
    // caller (LockWriteOnly), so never filled in advance.
    std::unique_ptr<u8[]> m_Lock;
    int m_LockLevel = -1;
    u32 m_LockFace = 0;
    u32 m_LockFlags = 0;
};

class Surface : public Resource
{
public:
    enum class Kind
    {
        TextureLevel,
        RenderBuffer,
        Plain,
        BackBuffer
    };
    Result GetDesc(SurfaceDesc* out) const;
    Kind GetKind() const { return m_Kind; }
    // Plain surfaces and lockable texture levels.
    Result LockRect(LockedRect* out, u32 flags = 0);
    Result UnlockRect();
    Texture* GetTexture() const { return m_Tex.Get(); }
    u32 Level() const { return m_Level; }
    u32 Face() const { return m_Face; }

private:
    friend class Device;
    friend struct DeviceImpl;
    friend class Texture;
    Surface(Device* dev) : Resource(dev) {}
    ~Surface() override;
    void FreeGL() override;
    Kind m_Kind = Kind::Plain;
    SurfaceDesc m_Desc{};
    Ref<Texture> m_Tex;
    u32 m_Level = 0, m_Face = 0;
    u32 m_Renderbuffer = 0;
    size_t m_Bytes = 0;
    std::vector<u8> m_Plain;
};

class VertexBuffer : public Resource
{
public:
    u32 Size() const { return m_Size; }
    u32 GetUsage() const { return m_Usage; }
    // size 0 = to the end. LockDiscard orphans the storage first.
    Result Lock(u32 offset, u32 size, void** out, u32 flags = 0);
    Result Unlock();

protected:
    friend class Device;
    friend struct DeviceImpl;
    VertexBuffer(Device* dev) : Resource(dev) {}
    ~VertexBuffer() override;
    void FreeGL() override;
    // Creates the GL buffer of length bytes and counts it as live; on a GL
    // error the size stays 0 and the answer is OutOfVideoMemory.
    Result CreateStorage(u32 length, u32 usage);
    u32 m_Target = 0;
    u32 m_Name = 0;
    u32 m_Size = 0;
    u32 m_Usage = 0;
    std::vector<u8> m_Staging;
    bool m_Locked = false;
    u32 m_LockOffset = 0, m_LockSize = 0, m_LockFlags = 0;
};

class IndexBuffer : public VertexBuffer
{
public:
    Format GetFormat() const { return m_Format; }

private:
    friend class Device;
    friend struct DeviceImpl;
    IndexBuffer(Device* dev) : VertexBuffer(dev) {}
    Format m_Format = Format::Index16;
};

class VertexLayout : public Object
{
public:
    const std::vector<VertexElement>& Elements() const { return m_Elements; }

private:
    friend class Device;
    friend struct DeviceImpl;
    VertexLayout() = default;
    std::vector<VertexElement> m_Elements;
};

class Shader : public Resource
{
public:
    enum class Stage : u32
    {
        Vertex = 0,
        Pixel = 1
    };
    Stage GetStage() const { return m_Stage; }

private:
    friend class Device;
    friend struct DeviceImpl;
    Shader(Device* dev) : Resource(dev) {}
    ~Shader() override;
    void FreeGL() override;
    Stage m_Stage = Stage::Vertex;
    u32 m_Name = 0;
    u64 m_Id = 0;
};

class Fence : public Resource
{
public:
    void Issue();
    // True once the GPU has passed the last Issue (or none was issued).
    bool Poll(bool flush);

private:
    friend class Device;
    friend struct DeviceImpl;
    Fence(Device* dev) : Resource(dev) {}
    ~Fence() override;
    void FreeGL() override;
    void* m_Sync = nullptr;
};

// The GPU time of the commands between Begin and End, from two GPU
// timestamps; results arrive a few frames later.
class TimerQuery : public Resource
{
public:
    // False while this timer is open or waiting for its result.
    bool Begin();
    void End();
    // True once the last End's result is in: the elapsed nanoseconds go to
    // out. False while none is pending or it is not in yet.
    bool Poll(u64* nanoseconds);
    bool IsOpen() const { return m_Open; }
    bool IsPending() const { return m_Pending; }

private:
    friend class Device;
    friend struct DeviceImpl;
    TimerQuery(Device* dev) : Resource(dev) {}
    ~TimerQuery() override;
    void FreeGL() override;
    u32 m_Names[2] = {0, 0};
    bool m_Open = false;
    bool m_Pending = false;
};

// Desktop full screen (the window covers the display and the back buffer
// keeps its size: Present scales it with the aspect kept) or windowed.
// Window calls belong to the main thread.
Result SetWindowFullscreen(JxHost::Win::Window* window, bool fullscreen);

class Device : public Object
{
public:
    // Creates the GL context on the open `window`, which outlives the
    // device, and makes it current on the calling thread. `Fail` without a
    // context.
    static Result Create(JxHost::Win::Window& window, const PresentParams& params, Ref<Device>* out);

    Result MakeCurrent();
    Result ReleaseCurrent();
    // Frees SDL's per-thread state of the calling thread (its current
    // context record). A thread not started by SDL that made a context
    // current calls it last, after ReleaseCurrent.
    static void EndThread();

    const PresentParams& GetPresentParams() const { return m_Params; }
    Result GetBackBuffer(Ref<Surface>* out) const;
    Result TestCooperativeLevel() const { return Ok; }
    // New back-buffer size and interval; the back buffer, front buffer and
    // automatic depth follow. Other objects are untouched.
    Result Reset(const PresentParams& params);
    Result Present();
    // Copies the last presented image into a plain A8R8G8B8 surface.
    Result GetFrontBufferData(Surface* dest);
    // Copies a render target (or texture level) into a plain surface.
    Result GetRenderTargetData(Surface* src, Surface* dest);
    u64 AvailableTextureMemory() const;
    // What the window shows (its drawable), as 0xAARRGGBB, top row first.
    Result ReadWindowPixels(std::vector<u32>* out, u32* width, u32* height);
    Result BeginScene();
    Result EndScene();

    Result CreateTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Ref<Texture>* out);
    Result CreateCubeTexture(u32 edge, u32 levels, u32 usage, Format format, Ref<Texture>* out);
    Result CreateVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format,
                               Ref<Texture>* out);
    Result CreateRenderTarget(u32 width, u32 height, Format format, u32 samples, Ref<Surface>* out);
    Result CreateDepthStencilSurface(u32 width, u32 height, Format format, u32 samples, Ref<Surface>* out);
    Result CreateOffscreenPlainSurface(u32 width, u32 height, Format format, Ref<Surface>* out);
    Result CreateVertexBuffer(u32 length, u32 usage, Ref<VertexBuffer>* out);
    Result CreateIndexBuffer(u32 length, u32 usage, Format format, Ref<IndexBuffer>* out);
    Result CreateVertexLayout(const VertexElement* elements, u32 count, Ref<VertexLayout>* out);
    // Payload: "KGLS", u32 stage (0 vertex, 1 pixel), u32 reserved, GLSL body.
    Result CreateVertexShader(const void* code, size_t size, Ref<Shader>* out);
    Result CreatePixelShader(const void* code, size_t size, Ref<Shader>* out);
    Result CreateFence(Ref<Fence>* out);
    // NotAvailable when the context has no timer queries.
    Result CreateTimerQuery(Ref<TimerQuery>* out);
    bool HasTimerQueries() const;

    Result SetRenderTarget(u32 index, Surface* surface);
    Result GetRenderTarget(u32 index, Ref<Surface>* out) const;
    Result SetDepthStencilSurface(Surface* surface);
    Result GetDepthStencilSurface(Ref<Surface>* out) const;
    Result StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, Filter filter);

    Result SetTexture(u32 stage, Texture* texture);
    Result SetSamplerFilter(u32 stage, Filter min, Filter mag, Filter mip, u32 maxAnisotropy = 1);
    Result SetSamplerAddress(u32 stage, Address u, Address v, Address w = Address::Wrap);

    Result SetStreamSource(u32 stream, VertexBuffer* vb, u32 offset, u32 stride);
    Result SetIndices(IndexBuffer* ib);
    Result SetVertexLayout(VertexLayout* layout);
    // A fixed vertex format code (position, normal, diffuse, specular and
    // float2 texture coordinates); 0 selects none.
    Result SetFixedFormat(u32 code);
    Result SetVertexShader(Shader* shader);
    Result SetPixelShader(Shader* shader);

    Result SetVertexShaderConstantF(u32 first, const float* data, u32 count);
    Result SetPixelShaderConstantF(u32 first, const float* data, u32 count);
    Result SetVertexShaderConstantI(u32 first, const s32* data, u32 count);
    Result SetPixelShaderConstantI(u32 first, const s32* data, u32 count);
    Result SetVertexShaderConstantB(u32 first, const s32* data, u32 count);
    Result SetPixelShaderConstantB(u32 first, const s32* data, u32 count);
    Result GetVertexShaderConstantF(u32 first, float* data, u32 count) const;
    Result GetPixelShaderConstantF(u32 first, float* data, u32 count) const;

    void SetBlend(bool on, Blend src, Blend dst, bool separateAlpha = false, Blend srcAlpha = Blend::One,
                  Blend dstAlpha = Blend::Zero);
    void SetAlphaTest(bool on, Cmp cmp, u32 ref);
    void SetDepth(bool test, bool write, Cmp cmp);
    void SetStencil(bool on, Cmp cmp, u32 ref, u32 readMask, u32 writeMask, StencilOp fail, StencilOp zfail,
                    StencilOp pass);
    void SetCull(Cull cull);
    void SetFill(Fill fill);
    void SetDepthBias(float bias);
    void SetColorWriteMask(u32 rgbaMask); // bit 0 red .. bit 3 alpha
    Result SetViewport(const Viewport& vp);
    Viewport GetViewport() const { return m_Viewport; }
    Result SetTransform(Transform which, const float* m16);
    Result GetTransform(Transform which, float* m16) const;
    void SetMaterial(const Material& m) { m_Material = m; }
    // States with no effect here (lighting, ambient, specular, dither, ...).
    void SetLegacyState(u32 state, u32 value) { m_Legacy[state] = value; }
    u32 GetLegacyState(u32 state) const;
    Result SetSwapInterval(PresentInterval interval);

    Result DrawPrimitive(Primitive type, u32 startVertex, u32 count);
    Result DrawIndexedPrimitive(Primitive type, s32 baseVertex, u32 minIndex, u32 numVertices, u32 startIndex,
                                u32 count);
    Result DrawPrimitiveUP(Primitive type, u32 count, const void* data, u32 stride);
    Result DrawIndexedPrimitiveUP(Primitive type, u32 minIndex, u32 numVertices, u32 count, const void* indices,
                                  Format indexFormat, const void* data, u32 stride);
    Result Clear(u32 rectCount, const Rect* rects, u32 flags, u32 argb, float z, u32 stencil);

    // Renderer-facing facts about the context.
    bool HasS3TC() const;
    bool UsesSoftDxt() const;
    const std::string& RendererName() const { return m_RendererName; }
    // PCI vendor id guessed from GL_VENDOR (0 when unknown, as for Mesa's
    // software rasteriser); the display stores it.
    u32 VendorId() const { return m_VendorId; }

private:
    friend class Resource;
    friend class Texture;
    friend class Surface;
    friend class VertexBuffer;
    friend class Shader;
    friend class Fence;
    friend class TimerQuery;
    friend struct DeviceImpl;
    Device();
    ~Device() override;
    // A render-buffer surface of checked size and format; sampleBytes is the
    // size of one sample's storage.
    Result CreateRenderBuffer(u32 w, u32 h, Format format, u32 usage, u32 internalFormat, size_t sampleBytes,
                              u32 samples, Ref<Surface>* out);
    Result CreateTextureCommon(TextureType type, u32 w, u32 h, u32 d, u32 levels, u32 usage, Format format,
                               Ref<Texture>* out);
    Result CreateShader(Shader::Stage stage, const void* code, size_t size, Ref<Shader>* out);
    void AssertThread() const;

    std::unique_ptr<DeviceImpl> m_Impl;
    void* m_Window = nullptr; // the native window
    void* m_Context = nullptr;
    std::thread::id m_Owner;
    PresentParams m_Params;
    std::string m_RendererName;
    u32 m_VendorId = 0;
    std::unordered_set<Resource*> m_Resources;
    Ref<Surface> m_BackBuffer;
    Ref<Surface> m_AutoDepth;
    Ref<Surface> m_Target;
    Ref<Surface> m_Depth;
    Viewport m_Viewport{};
    Material m_Material{};
    std::map<u32, u32> m_Legacy;
    u64 m_LiveBytes = 0;
    u64 m_Budget = 0;
    bool m_InScene = false;
};

} // namespace JxHost::Gfx
