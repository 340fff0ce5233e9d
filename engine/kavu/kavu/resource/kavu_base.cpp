/*
 * Gives the root object its minimal record, a class tag, and provides the bounded stream helpers
 * that other records build on.
 */
#include "kavu/resource/kavu_base.h"

#include "jx_core/file/jx_file_null.h"
#include "jx_core/stream/jx_stream.h"

namespace Kavu
{

bool CBase::Save(CKStream* stream)
{
    return KStreamWriteU32(stream, GetClassTag());
}

bool CBase::Load(CKStream* stream)
{
    u32 tag;
    return KStreamReadU32(stream, &tag);
}

u32 GetSaveSize(CBase* object)
{
    if (object == nullptr)
    {
        return 0;
    }
    CKNullFile counter;
    counter.Open(0, true);
    // Running the real virtual Save makes the count follow whatever the object's class writes.
    object->Save(&counter);
    return counter.GetFileSize();
}

u32 StreamKnownRemaining(CKStream* stream)
{
    return KStreamKnownRemaining(stream);
}

bool StreamSkip(CKStream* stream, u32 size)
{
    return KStreamSkipOrRead(stream, size);
}

bool StreamReadStringCut(CKStream* stream, char* buffer, u32 bufferSize, u32* storedLength)
{
    if (storedLength != nullptr)
    {
        *storedLength = 0;
    }
    if (buffer == nullptr || bufferSize == 0)
    {
        return false;
    }
    buffer[0] = 0;
    u32 length;
    if (!KStreamReadU32(stream, &length))
    {
        return false;
    }
    if (storedLength != nullptr)
    {
        *storedLength = length;
    }
    // One byte is reserved for the terminator: with a 256-byte buffer, a length of 300 keeps 255
    // bytes and skips 45.
    u32 kept = length < bufferSize - 1 ? length : bufferSize - 1;
    // Rejects an impossible length before reading, leaving an empty string; a stream that cannot
    // tell reports 0xFFFFFFFF and passes.
    if (length > StreamKnownRemaining(stream))
    {
        return false;
    }
    if (kept != 0 && !stream->Read(buffer, kept))
    {
        return false;
    }
    buffer[kept] = 0;
    return StreamSkip(stream, length - kept);
}

} // namespace Kavu
