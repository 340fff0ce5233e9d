/*
 * Loads effect files, hands out their emitters, and keeps the vertex and staging buffers for
 * drawing them. A library made by CreateParticleLibrary gets its device and buffers in Init and
 * gives the buffers back in Done. Both LoadPyroFile overloads wrap their source in an archive and
 * let CPyroFile::Read fill the scene, then the bitmaps, then the emitters, in stream order. The
 * loaded emitters serve as templates: CreateEmitter finds one by name and returns a copy. Textures
 * are made separately, by CreateTextures after loading.
 */
#include "pyro/file/jx_pyro_library.h"

#include "pyro/base/jx_pyro_report.h"
#include "pyro/particle/jx_pyro_particle.h"

#include <cstring>
#include <memory>
#include <new>

namespace PyroParticles
{

// --- library -------------------------------------------------------------------

CPyroParticleLibrary::~CPyroParticleLibrary()
{
    Done();
}

s32 CPyroParticleLibrary::GetVertexStride() const
{
    // The 48-byte flag is tested first, so it wins when both layout flags are set; with neither,
    // the stride is 28. GetVertexFormat must test in the same order, or the buffer's stride and
    // format would disagree.
    if ((m_Flags & PYRO_FLAG_VERTEX_48) != 0)
    {
        return 48;
    }
    return (m_Flags & PYRO_FLAG_VERTEX_24) != 0 ? 24 : 28;
}

u32 CPyroParticleLibrary::GetVertexFormat() const
{
    if ((m_Flags & PYRO_FLAG_VERTEX_48) != 0)
    {
        return PyroGraphics::VERTEX_FORMAT_48;
    }
    return (m_Flags & PYRO_FLAG_VERTEX_24) != 0 ? PyroGraphics::VERTEX_FORMAT_24 : PyroGraphics::VERTEX_FORMAT_28;
}

s32 CPyroParticleLibrary::Init(PyroGraphics::IDevice* device)
{
    // Releasing the old buffers first lets Init be called again, for example with a new device,
    // without leaking them.
    Done();
    m_Device = device;
    s32 stride = GetVertexStride();
    // Four vertices for each unit of batch capacity: 512 * 4 = 2048 vertices, which at the default
    // 28-byte stride makes a staging buffer of 57344 bytes.
    s32 vertices = m_BatchCapacity * 4;
    // A null device or a failed creation is reported but does not stop Init: the staging buffer is
    // still allocated and the result is still 0. Callers learn of the failure only from the report
    // or from a null GetVertexBuffer.
    if (device == nullptr || device->CreateVertexBuffer2(&m_VertexBuffer, vertices, stride, GetVertexFormat(), 0) < 0)
    {
        m_VertexBuffer = nullptr;
        Report("Can't particles vertex buffer");
    }
    m_StagingBuffer = new u8[size_t(stride) * size_t(vertices)];
    m_NextVertex = 0;
    return 0;
}

void CPyroParticleLibrary::Done()
{
    // Pointers are nulled after deletion, so Done can run repeatedly, as it does when Init and
    // later the destructor both call it.
    delete[] m_StagingBuffer;
    m_StagingBuffer = nullptr;
    delete m_VertexBuffer;
    m_VertexBuffer = nullptr;
    PyroParticles::FreeParticlePool();
}

void CPyroParticleLibrary::FreeParticlePool()
{
    // The qualifier selects the namespace function; an unqualified name would resolve to this
    // method and recurse without end.
    PyroParticles::FreeParticlePool();
}

bool CPyroParticleLibrary::CreateBitmap(PyroGraphics::CBitmap** out, const void* data, s32 size)
{
    *out = nullptr;
    if ((m_Flags & PYRO_FLAG_EMBEDDED_BITMAPS) == 0 || m_Device == nullptr)
    {
        return false;
    }
    // A success code with a null bitmap also counts as failure, so true guarantees a usable
    // pointer and every false leaves *out null.
    if (m_Device->CreateBitmap(out, data, size, 0, 1) < 0 || *out == nullptr)
    {
        *out = nullptr;
        return false;
    }
    return true;
}

IPyroFile* CPyroParticleLibrary::LoadPyroFile(IPyroFileIO* stream)
{
    if (stream == nullptr)
    {
        return nullptr;
    }
    CPyroFileIO file(stream);
    Engine::CArchive ar(&file, false);
    // Holding the file in a unique_ptr means each early return below also frees whatever had been
    // read so far.
    std::unique_ptr<CPyroFile> result(new (std::nothrow) CPyroFile(this));
    if (!result)
    {
        return nullptr;
    }
    // A cut stream fails the archive before the position can tell.
    if (!result->Read(ar) || file.Tell() != file.GetSize())
    {
        Report("Invalid or corrupted .pyro file ");
        return nullptr;
    }
    return result.release();
}

IPyroFile* CPyroParticleLibrary::LoadPyroFile(const char* path)
{
    Engine::CFile file;
    if (!file.OpenReported(path))
    {
        Report("Unable to open .pyro file '%s'", path != nullptr ? path : "");
        return nullptr;
    }
    Engine::CArchive ar(&file, false);
    std::unique_ptr<CPyroFile> result(new (std::nothrow) CPyroFile(this));
    if (!result)
    {
        return nullptr;
    }
    if (!result->Read(ar) || file.Tell() != file.GetSize())
    {
        Report("Invalid or corrupted .pyro file '%s'", path);
        return nullptr;
    }
    return result.release();
}

// --- file ----------------------------------------------------------------------

CPyroFile::~CPyroFile()
{
    delete[] m_Bitmaps;
    m_Bitmaps = nullptr;
    delete[] m_Emitters;
    m_Emitters = nullptr;
    m_Scene.Destroy();
}

bool CPyroFile::ReadBitmaps(Engine::CArchive& ar)
{
    s32 count = ar.ReadS32();
    if (count == 0)
    {
        // A failed archive reads as zeros, so a count of 0 may mean either no bitmaps or a broken
        // stream; the flag tells them apart.
        return !ar.IsFailed();
    }
    // Checking the count against the bytes left, at the smallest record size for this version,
    // rejects negative counts and keeps a corrupt count from causing a huge allocation.
    if (!ar.CheckCount(count, CPyroBitmap::MinRecordBytes(m_Version)))
    {
        return false;
    }
    m_Bitmaps = new CPyroBitmap[size_t(count)];
    m_NumBitmaps = count;
    for (s32 i = 0; i < count; ++i)
    {
        m_Bitmaps[i].m_Library = m_Library;
        if (!m_Bitmaps[i].Read(ar, m_Version))
        {
            return false;
        }
    }
    return true;
}

bool CPyroFile::ReadEmitters(Engine::CArchive& ar)
{
    s32 count = ar.ReadS32();
    if (count == 0)
    {
        return !ar.IsFailed();
    }
    if (!ar.CheckCount(count, CPyroParticleEmitter::MinRecordBytes(m_Version)))
    {
        return false;
    }
    m_Emitters = new CPyroParticleEmitter[size_t(count)];
    m_NumEmitters = count;
    for (s32 i = 0; i < count; ++i)
    {
        // Links are set before Read so that the record has its library and file at hand while it
        // loads. This file's scene and bitmaps are already complete by then.
        m_Emitters[i].SetLinks(m_Library, this, this);
        if (!m_Emitters[i].Read(ar, m_Version))
        {
            return false;
        }
    }
    return true;
}

bool CPyroFile::Read(Engine::CArchive& ar)
{
    if (ar.ReadU32() != PYRO_FILE_ID)
    {
        Report("Invalid .pyro file ID");
        return false;
    }
    m_Version = ar.ReadS32();
    // A version outside the known range only draws a report; reading goes on, and the later checks
    // decide whether the data is accepted.
    if (m_Version < PYRO_OLDEST_VERSION)
    {
        Report("File was saved using old Pyro editor. Please, update this .pyro file.");
    }
    else if (m_Version > PYRO_NEWEST_VERSION)
    {
        Report("File was saved using new Pyro editor. Please, make sure your are using SDK from the same "
               "distribution.");
    }
    if (!m_Scene.Read(ar, m_Version) || !ReadBitmaps(ar) || !ReadEmitters(ar))
    {
        return false;
    }
    m_Scene.CreateMeshBuffers(m_Library != nullptr ? m_Library->GetDevice() : nullptr);
    // The trailer values are not used, but they must be consumed because LoadPyroFile requires the
    // position to end exactly at the file size. Version 0x23000 and later skip 4 + 12 * 4 = 52
    // bytes, versions from 0x16000 up to that skip 4, and older ones none.
    if (m_Version >= PYRO_VERSION_TRAILER_WORD)
    {
        ar.ReadU32();
    }
    if (m_Version >= PYRO_VERSION_TRAILER_GROUPS)
    {
        for (s32 i = 0; i < 12; ++i)
        {
            ar.ReadU32();
        }
    }
    return !ar.IsFailed();
}

void CPyroFile::CreateTextures()
{
    for (s32 b = 0; b < m_NumBitmaps; ++b)
    {
        CPyroBitmap* bitmap = &m_Bitmaps[b];
        // Only bitmaps used by at least one emitter get textures; the break keeps a bitmap shared
        // by several emitters from being created more than once.
        for (s32 e = 0; e < m_NumEmitters; ++e)
        {
            if (m_Emitters[e].UsesBitmap(bitmap))
            {
                bitmap->CreateFrameTextures();
                break;
            }
        }
    }
    m_Scene.CreateImageBitmaps(m_Library);
}

void CPyroFile::DestroyTextures()
{
    for (s32 b = 0; b < m_NumBitmaps; ++b)
    {
        m_Bitmaps[b].DestroyFrameTextures();
    }
}

void CPyroFile::RestoreTextures()
{
    for (s32 b = 0; b < m_NumBitmaps; ++b)
    {
        m_Bitmaps[b].RestoreFrameTextures();
    }
}

IPyroParticleEmitter* CPyroFile::FindEmitter(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    // The comparison is case-sensitive, and with duplicate names the first emitter in file order
    // wins.
    for (s32 i = 0; i < m_NumEmitters; ++i)
    {
        const char* own = m_Emitters[i].GetName();
        if (own != nullptr && std::strcmp(own, name) == 0)
        {
            return &m_Emitters[i];
        }
    }
    return nullptr;
}

IPyroParticleEmitter* CPyroFile::GetEmitter(s32 index) const
{
    return index >= 0 && index < m_NumEmitters ? &m_Emitters[index] : nullptr;
}

IPyroParticleEmitter* CPyroFile::CreateEmitter(const char* name)
{
    IPyroParticleEmitter* found = FindEmitter(name);
    if (found == nullptr)
    {
        Report("Unable to find Pyro emitter '%s'", name != nullptr ? name : "(null)");
        return nullptr;
    }
    // The cast holds because FindEmitter returns only elements of m_Emitters. The copy belongs to
    // the caller, and the template stays with the file.
    return new (std::nothrow) CPyroParticleEmitter(*static_cast<CPyroParticleEmitter*>(found));
}

CPyroBitmap* CPyroFile::FindBitmap(u32 id) const
{
    for (s32 i = 0; i < m_NumBitmaps; ++i)
    {
        if (m_Bitmaps[i].m_Id == id)
        {
            return &m_Bitmaps[i];
        }
    }
    return nullptr;
}

} // namespace PyroParticles

PyroParticles::IPyroParticleLibrary* CreateParticleLibrary(u32 version, u32 flags)
{
    // A mismatch is only reported, and the library is still created. The version packs major,
    // minor and build: 0x1010C unpacks to 1, 1 and 12.
    if (version != PyroParticles::PYRO_SDK_VERSION)
    {
        PyroParticles::Report("Incompatible Pyro.dll and SDK version (DLL = %d.%d.%d, SDK = %d.%d.%d)",
                              int(version >> 16), int((version >> 8) & 0xFF), int(version & 0xFF), 1, 1, 12);
    }
    return new (std::nothrow) PyroParticles::CPyroParticleLibrary(flags);
}

void DestroyParticleLibrary(PyroParticles::IPyroParticleLibrary* library)
{
    delete library;
}
