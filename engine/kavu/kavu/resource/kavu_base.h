// Kavu::CBase: the root of every engine object that can be saved, loaded,
// named or shared. It gives each class a four-letter class tag, a kind test
// over the class chain and a pair of stream operations.
//
// Class tags are multi-character constants whose most significant byte is the
// first letter ('KBAS' = 0x4B424153). A native-order stream stores them
// little-endian, so their letters appear reversed in files ("SABK").
#pragma once

#include "jx_core/base/jx_types.h"

class CKStream;

namespace Kavu
{

enum : u32
{
    CLASS_TAG_BASE = 'KBAS',
    CLASS_TAG_NAMED = 'KNAM',
    CLASS_TAG_RESOURCE_BASE = 'KREB',
    CLASS_TAG_RESOURCE = 'KRES',
    CLASS_TAG_MATERIAL = 'KMAT',
};

class CBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_BASE;

    CBase() {}
    virtual ~CBase() {}

    // True for the class's own tag and every base class's tag.
    virtual bool IsKindOf(u32 classType) const { return classType == ClassType; }
    virtual u32 GetClassTag() const { return ClassType; }
    virtual void CreateRenderData() {}
    // The base writes its class tag and reads back (and drops) 4 bytes.
    virtual bool Save(CKStream* stream);
    virtual bool Load(CKStream* stream);
};

// Bytes that object->Save writes, counted through a null file.
u32 GetSaveSize(CBase* object);

// Stream helpers shared by the object records.
// Bytes left when the stream can tell (an open file or a bounded view), else
// 0xFFFFFFFF.
u32 StreamKnownRemaining(CKStream* stream);
// Skips size bytes; streams that cannot skip are read through.
bool StreamSkip(CKStream* stream, u32 size);
// A stream string (u32 byte count, then the bytes) into a buffer of
// bufferSize bytes: a longer text is cut to bufferSize - 1 bytes and the rest
// of it skipped, so the stream stays at the next field. False on a short
// stream (the buffer then holds what was read, terminated).
bool StreamReadStringCut(CKStream* stream, char* buffer, u32 bufferSize, u32* storedLength = nullptr);

} // namespace Kavu
