/*
 * Implements the stream forms and the reference count that hardware buffers share. Saving puts the
 * class tag before the raw form; loading reads a tag without comparing it, so the caller must
 * already have created an object of the right class. The last Release goes through the manager,
 * which finds the buffer by its handle.
 */
#include "kavu/buffer/kavu_hardware_buffer.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"

namespace Kavu
{

bool CHardwareBufferBase::Save(CKStream* stream)
{
    return KStreamWriteU32(stream, GetClassTag()) && WriteRaw(stream);
}

bool CHardwareBufferBase::Load(CKStream* stream)
{
    u32 tag;
    return KStreamReadU32(stream, &tag) && ReadRaw(stream);
}

bool CHardwareBufferBase::WriteRaw(CKStream* stream)
{
    // A buffer whose local data was freed can still answer its old size, so without a block it is
    // written as count 0 and no bytes.
    const u32 count = GetData() != nullptr ? GetSize() : 0;
    const u32 bytes = GetElementSize() * count;
    return KStreamWriteU32(stream, count) && (bytes == 0 || stream->Write(GetData(), bytes));
}

bool CHardwareBufferBase::ReadCount(CKStream* stream, u32 elementBytes, u32* count)
{
    // Elements of no bytes hold nothing: a count of them would make the
    // buffer claim vertices it has no data for, and save as empty.
    return KStreamReadU32(stream, count) && (elementBytes != 0 || *count == 0) &&
           u64(*count) * elementBytes <= KStreamKnownRemaining(stream);
}

bool CHardwareBufferBase::ReadRaw(CKStream* stream)
{
    u32 count;
    if (!ReadCount(stream, GetElementSize(), &count))
    {
        return false;
    }
    SetSize(count);
    u32 bytes = GetElementSize() * count;
    return bytes == 0 || stream->Read(GetData(), bytes);
}

void CHardwareBufferBase::Release()
{
    // An unregistered buffer has handle 0 and is not deleted here, even at count 0.
    if (--m_RefCount != 0 || m_Handle == 0)
    {
        return;
    }
    if (CHardwareBufferManager* manager = CHardwareBufferManager::GetInstance())
    {
        manager->DeleteBuffer(m_Handle);
    }
}

u32 CHardwareBufferBase::ComputeContentCrc()
{
    return KCRC32Buffer(GetData(), GetElementSize() * GetSize());
}

} // namespace Kavu
