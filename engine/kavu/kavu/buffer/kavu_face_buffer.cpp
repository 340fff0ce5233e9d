/*
 * Moves face and sequence data from CPU buffers to the render thread, and to and from streams.
 * InitRenderData creates the render data once and ends with a full upload; before that, Upload
 * does nothing. Reading elements from a stream changes only the CPU side, so an Upload must follow
 * for existing render data to see it. Faces travel as a raw block, sequences as an array with
 * their materials already looked up.
 */
#include "kavu/buffer/kavu_face_buffer.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/renderdata/kavu_material_seam.h"

namespace Kavu
{

namespace
{
// Zero means the whole buffer, and a count beyond size is cut to it. With 10 elements of 6 bytes,
// count 0 or 12 gives 60 and count 4 gives 24.
u32 UploadBytes(u32 count, u32 size, u32 elementSize)
{
    return (count == 0 || count > size ? size : count) * elementSize;
}
} // namespace

// ---- face buffers --------------------------------------------------------------

CFaceBufferBase::~CFaceBufferBase()
{
    delete m_RenderData;
}

EIndexFormat CFaceBufferBase::GetIndexFormat() const
{
    // A face is three indices, so 3 * 2 bytes is 6 and 3 * 4 bytes is 12.
    switch (GetElementSize())
    {
    case 6:
        return INDEX_FORMAT_16;
    case 12:
        return INDEX_FORMAT_32;
    default:
        return INDEX_FORMAT_NONE;
    }
}

void CFaceBufferBase::InitRenderData()
{
    if (m_RenderData != nullptr)
    {
        return;
    }
    m_RenderData = MakeFaceBufferRenderData(this);
    if (m_RenderData == nullptr)
    {
        return;
    }
    SubmitRenderCommand<CFaceBufferRenderCommandInit>(m_RenderData);
    // A discard requested before the render data existed is submitted now, after Init and ahead of
    // the first upload.
    if (m_DiscardPending != 0)
    {
        SubmitRenderCommand<CFaceBufferRenderCommandDiscardLocalData>(m_RenderData);
    }
    Upload(0);
}

void CFaceBufferBase::Upload(u32 count)
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    // The copy holds every face even for a partial upload; only the byte count shrinks. With 10
    // faces and count 4, 60 bytes are copied and 24 are passed on.
    void* copy = CopyBufferData(GetData(), GetSize() * GetElementSize());
    SubmitRenderCommand<CFaceBufferRenderCommandUpload>(m_RenderData, copy,
                                                        UploadBytes(count, GetSize(), GetElementSize()));
}

void CFaceBufferBase::DiscardLocalData()
{
    if (m_RenderData == nullptr)
    {
        m_DiscardPending = 1;
        return;
    }
    SubmitRenderCommand<CFaceBufferRenderCommandDiscardLocalData>(m_RenderData);
}

bool CFaceBuffer::WriteElements(CKStream* stream)
{
    if (!KStreamWriteU32(stream, GetSize()))
    {
        return false;
    }
    for (const CFace16& face : m_Faces)
    {
        for (u16 index : face.m_Index)
        {
            if (!KStreamWriteU16(stream, index))
                return false;
        }
    }
    return true;
}

bool CFaceBuffer::ReadElements(CKStream* stream)
{
    u32 count;
    if (!ReadCount(stream, GetElementSize(), &count))
    {
        return false;
    }
    SetSize(count);
    for (CFace16& face : m_Faces)
    {
        for (u16& index : face.m_Index)
        {
            if (!KStreamReadU16(stream, &index))
                return false;
        }
    }
    return true;
}

// ---- sequence buffers ----------------------------------------------------------

CSequenceBufferBase::~CSequenceBufferBase()
{
    delete m_RenderData;
}

void CSequenceBufferBase::InitRenderData()
{
    if (m_RenderData != nullptr)
    {
        return;
    }
    m_RenderData = MakeSequenceBufferRenderData(this);
    if (m_RenderData != nullptr)
    {
        Upload(0);
    }
}

void CSequenceBufferBase::Upload(u32 count)
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    u32 bytes = UploadBytes(count, GetSize(), GetElementSize());
    // Back from bytes to whole sequences of 20 bytes: count 3 of 5 gives 60 bytes, so n is 3.
    u32 n = bytes / u32(sizeof(CMeshSequence));
    CKArray<SRenderSequence> copy(n, n);
    const CMeshSequence* sequences = reinterpret_cast<const CMeshSequence*>(GetData());
    for (u32 i = 0; i < n; ++i)
    {
        const CMeshSequence& s = sequences[i];
        // The material key is resolved here, on the calling thread, so the command carries the
        // render data pointer and no key.
        copy.PushBack(SRenderSequence{s.m_StripFirst, s.m_ListFirst, s.m_StripCount, s.m_ListCount,
                                      GetMaterialRenderData(s.m_MaterialKey)});
    }
    SubmitRenderCommand<CSequenceRenderCommandUpload>(m_RenderData, bytes, std::move(copy));
}

void* CSequenceBufferBase::CopyLocalData()
{
    return CopyBufferData(GetData(), GetSize() * GetElementSize());
}

bool CSequenceBuffer::WriteElements(CKStream* stream)
{
    return KStreamWriteU32(stream, GetSize()) &&
           (GetSize() == 0 || KStreamWriteArray(stream, GetData(), 4, GetSize() * 5));
}

bool CSequenceBuffer::ReadElements(CKStream* stream)
{
    u32 count;
    if (!ReadCount(stream, GetElementSize(), &count))
    {
        return false;
    }
    // Sized before reading, as the words go straight into the array; a failed read leaves the new
    // size in place.
    SetSize(count);
    // Five u32 per sequence, so 3 sequences are read as 15 elements of 4 bytes.
    return count == 0 || KStreamReadArray(stream, GetData(), 4, count * 5);
}

} // namespace Kavu
