// The library's outer frame: the library object the host creates with its
// flags and device, the loading of effect files from a host stream or a path,
// and the loaded file with its bitmaps, emitter templates and mesh scene.
#pragma once

#include "pyro/bitmap/jx_pyro_bitmap.h"
#include "pyro/device/jx_pyro_device.h"
#include "pyro/emitter/jx_pyro_emitter.h"
#include "pyro/io/jx_pyro_file_io.h"
#include "pyro/scene/jx_pyro_ase.h"

namespace PyroParticles
{

// The library version the host is built against.
constexpr u32 PYRO_SDK_VERSION = 0x1010C;
constexpr u32 PYRO_FILE_ID = 0x4F525950;
// Editor versions read without a report.
constexpr s32 PYRO_OLDEST_VERSION = 0x24000;
constexpr s32 PYRO_NEWEST_VERSION = 0x28000;
enum : s32
{
    PYRO_VERSION_TRAILER_WORD = 0x16000,
    PYRO_VERSION_TRAILER_GROUPS = 0x23000,
};

// Library flags.
enum : u32
{
    PYRO_FLAG_EMBEDDED_BITMAPS = 1,
    PYRO_FLAG_VERTEX_24 = 2,
    PYRO_FLAG_VERTEX_48 = 4,
};

constexpr s32 PYRO_BATCH_CAPACITY = 512;

class IPyroFile
{
public:
    virtual void CreateTextures() = 0;
    virtual void DestroyTextures() = 0;
    // A new instance of the named template, owned by the caller; null when
    // there is no such template.
    virtual IPyroParticleEmitter* CreateEmitter(const char* name) = 0;
    virtual s32 GetNumEmitters() const = 0;
    virtual IPyroParticleEmitter* FindEmitter(const char* name) const = 0;
    virtual IPyroParticleEmitter* GetEmitter(s32 index) const = 0;
    virtual void RestoreTextures() = 0;
    virtual ~IPyroFile() = default;
};

class IPyroParticleLibrary
{
public:
    virtual ~IPyroParticleLibrary() = default;
    // Null when the data is not a whole effect file; the stream stays the
    // caller's.
    virtual IPyroFile* LoadPyroFile(IPyroFileIO* stream) = 0;
    virtual IPyroFile* LoadPyroFile(const char* path) = 0;
    virtual s32 Init(PyroGraphics::IDevice* device) = 0;
    virtual void Done() = 0;
    virtual void FreeParticlePool() = 0;
    virtual s32 GetBatchCapacity() const = 0;
};

class CPyroParticleLibrary : public IPyroParticleLibrary
{
public:
    explicit CPyroParticleLibrary(u32 flags) : m_Flags(flags) {}
    ~CPyroParticleLibrary() override;
    CPyroParticleLibrary(const CPyroParticleLibrary&) = delete;
    CPyroParticleLibrary& operator=(const CPyroParticleLibrary&) = delete;

    IPyroFile* LoadPyroFile(IPyroFileIO* stream) override;
    IPyroFile* LoadPyroFile(const char* path) override;
    s32 Init(PyroGraphics::IDevice* device) override;
    void Done() override;
    void FreeParticlePool() override;
    s32 GetBatchCapacity() const override { return m_BatchCapacity; }

    // A device bitmap of embedded image bytes; false when the flags do not
    // allow it, there is no device or the device fails.
    bool CreateBitmap(PyroGraphics::CBitmap** out, const void* data, s32 size);

    PyroGraphics::IDevice* GetDevice() const { return m_Device; }
    PyroGraphics::IVertexBuffer2* GetVertexBuffer() const { return m_VertexBuffer; }
    u8* GetStagingBuffer() const { return m_StagingBuffer; }
    u32 GetFlags() const { return m_Flags; }
    s32 GetNextVertex() const { return m_NextVertex; }
    void SetNextVertex(s32 vertex) { m_NextVertex = vertex; }
    // The vertex layout the flags choose.
    s32 GetVertexStride() const;
    u32 GetVertexFormat() const;

private:
    PyroGraphics::IDevice* m_Device = nullptr;
    PyroGraphics::IVertexBuffer2* m_VertexBuffer = nullptr;
    u8* m_StagingBuffer = nullptr;
    s32 m_BatchCapacity = PYRO_BATCH_CAPACITY;
    s32 m_NextVertex = 0;
    u32 m_Flags;
};

class CPyroFile : public IPyroFile, public IPyroRecordLinks
{
public:
    explicit CPyroFile(CPyroParticleLibrary* library) : m_Library(library) {}
    ~CPyroFile() override;
    CPyroFile(const CPyroFile&) = delete;
    CPyroFile& operator=(const CPyroFile&) = delete;

    // Reads the whole effect; false when it is refused or cut short.
    bool Read(Engine::CArchive& ar);

    void CreateTextures() override;
    void DestroyTextures() override;
    IPyroParticleEmitter* CreateEmitter(const char* name) override;
    s32 GetNumEmitters() const override { return m_NumEmitters; }
    IPyroParticleEmitter* FindEmitter(const char* name) const override;
    IPyroParticleEmitter* GetEmitter(s32 index) const override;
    void RestoreTextures() override;

    CPyroBitmap* FindBitmap(u32 id) const override;
    CPyroAseInstance* FindMeshInstance(u32 id) const override { return m_Scene.FindInstance(id); }
    CPyroAse* GetScene() const override { return const_cast<CPyroAse*>(&m_Scene); }

    s32 GetVersion() const { return m_Version; }
    s32 GetNumBitmaps() const { return m_NumBitmaps; }
    CPyroBitmap* GetBitmap(s32 index) const { return &m_Bitmaps[index]; }
    CPyroParticleEmitter* GetTemplate(s32 index) const { return &m_Emitters[index]; }

private:
    bool ReadBitmaps(Engine::CArchive& ar);
    bool ReadEmitters(Engine::CArchive& ar);

    CPyroAse m_Scene;
    CPyroParticleLibrary* m_Library;
    s32 m_NumEmitters = 0;
    CPyroParticleEmitter* m_Emitters = nullptr;
    s32 m_NumBitmaps = 0;
    CPyroBitmap* m_Bitmaps = nullptr;
    s32 m_Version = 0;
};

} // namespace PyroParticles

// Exported to the host.
PyroParticles::IPyroParticleLibrary* CreateParticleLibrary(u32 version, u32 flags);
void DestroyParticleLibrary(PyroParticles::IPyroParticleLibrary* library);
