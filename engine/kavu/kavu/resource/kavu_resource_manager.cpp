/*
 * Handles the parts of reading a section that do not depend on the resource type.
 * CResourceManager::ReadSection reads a record head, wraps the stream in a payload view of the
 * size the head gives, lets the resource load from that view, then calls Finish before it reads
 * the next head. Nothing else may move the parent stream in between, because the view counts the
 * bytes itself.
 */
#include "kavu/resource/kavu_resource_manager.h"

#include "jx_core/file/jx_file.h"

#include <cstring>

namespace Kavu
{

CResourceManagerBase::~CResourceManagerBase()
{
    ForgetBankSectionManager(this);
}

bool ReadResourceRecordHead(CKStream* stream, SResourceRecordHead* head)
{
    u32 length = 0;
    if (!StreamReadStringCut(stream, head->m_Name, sizeof head->m_Name, &length))
    {
        return false;
    }
    // An overlong name is no failure here: the rest of the head is still read, so the caller can
    // refuse the record and skip its payload.
    head->m_NameFits = length <= RESOURCE_NAME_MAX;
    if (!KStreamReadU32(stream, &head->m_ClassTag) || !KStreamReadU32(stream, &head->m_PayloadSize))
    {
        return false;
    }
    return head->m_PayloadSize <= StreamKnownRemaining(stream);
}

CResourcePayloadStream::CResourcePayloadStream(CKStream* parent, u32 size)
    : CKStream(parent->IsNativeByteOrder()), m_Parent(parent), m_File(dynamic_cast<CKFile*>(parent)), m_End(0),
      m_Remaining(size), m_Broken(false)
{
    if (m_File != nullptr)
    {
        // Added in 64 bits so that a large size cannot wrap and pass the check. Past the file's
        // end the view is broken and m_End goes unused.
        u64 end = u64(m_File->GetPosition()) + size;
        if (end > m_File->GetFileSize())
        {
            m_Broken = true;
        }
        m_End = u32(end);
    }
}

CResourcePayloadStream::~CResourcePayloadStream() {}

template <class Move> bool CResourcePayloadStream::Consume(u32 size, Move move)
{
    // An oversized request moves nothing: with 8 bytes left, a read of 12 fails and a read of 8
    // still succeeds.
    if (size > m_Remaining || m_Broken)
    {
        return false;
    }
    if (!move())
    {
        // Where a failed read leaves the parent is its own affair: a file
        // is put right by Finish, any other stream is given up.
        if (m_File == nullptr)
            m_Broken = true;
        m_Remaining = 0;
        return false;
    }
    m_Remaining -= size;
    return true;
}

bool CResourcePayloadStream::Read(void* data, u32 size)
{
    return Consume(size, [&] { return m_Parent->Read(data, size); });
}

bool CResourcePayloadStream::Skip(u32 size)
{
    return Consume(size, [&] { return StreamSkip(m_Parent, size); });
}

bool CResourcePayloadStream::Finish()
{
    if (m_Broken)
    {
        return false;
    }
    if (m_File != nullptr)
    {
        m_Remaining = 0;
        return m_File->GetPosition() == m_End || m_File->Seek(m_End);
    }
    // Without a file there is no position to seek to, so the unread rest is skipped: 60 bytes when
    // 40 of 100 were read.
    bool ok = StreamSkip(m_Parent, m_Remaining);
    m_Remaining = 0;
    return ok;
}

} // namespace Kavu
