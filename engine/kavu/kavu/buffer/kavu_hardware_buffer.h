// Kavu::CHardwareBufferBase: what vertex, face and sequence buffers share.
// A buffer owns a CPU copy of its elements, is known to the hardware buffer
// manager by its handle, and hands its elements to the render thread through
// its render data.
//
// Streams: the raw form is u32 count, then element size x count bytes as
// they lie in memory; the element-wise form writes every field in the
// stream's byte order. Save writes the u32 class tag and the raw form, Load
// skips the tag and reads the raw form; a count the stream cannot hold is
// refused before anything is allocated.
#pragma once

#include "kavu/resource/kavu_base.h"
#include "kavu/scene/kavu_factory.h"

namespace Kavu
{

class CHardwareBufferBase : public CBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_HARDWARE_BUFFER;

    CHardwareBufferBase() : m_Saved(0), m_RefCount(1), m_Handle(0), m_ContentCrc(0) {}
    ~CHardwareBufferBase() override = default;
    CHardwareBufferBase(const CHardwareBufferBase&) = delete;
    CHardwareBufferBase& operator=(const CHardwareBufferBase&) = delete;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CBase::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    virtual const char* GetClassName() const { return "CHardwareBufferBase"; }
    virtual void SetSize(u32 count) = 0;
    virtual u32 GetSize() const = 0;
    virtual u32 GetElementSize() const = 0;
    virtual u8* GetData() = 0;
    virtual void Reserved() {}
    virtual void InitRenderData() = 0;
    // Count 0 = all; a count beyond the size is cut to it.
    virtual void Upload(u32 count) = 0;
    virtual bool WriteElements(CKStream* stream) = 0;
    virtual bool ReadElements(CKStream* stream) = 0;
    virtual bool WriteRaw(CKStream* stream);
    virtual bool ReadRaw(CKStream* stream);
    virtual void SetSaved(bool saved) { m_Saved = saved ? 1 : 0; }
    virtual void FreeLocalData() = 0;
    virtual void AddRef() { ++m_RefCount; }
    // At 0 a registered buffer asks the manager to delete it.
    virtual void Release();

    bool IsSaved() const { return m_Saved != 0; }
    s32 GetRefCount() const { return m_RefCount; }
    u32 GetHandle() const { return m_Handle; }
    u32 GetContentCrc() const { return m_ContentCrc; }
    // CRC-32 of element size x count bytes of the CPU copy.
    u32 ComputeContentCrc();
    // Set by the manager.
    void SetRegistration(u32 handle, u32 crc)
    {
        m_Handle = handle;
        m_ContentCrc = crc;
    }

protected:
    // The u32 count of a raw or element-wise form, refused when count
    // elements of elementBytes bytes cannot be in the stream, or when it
    // counts elements of no bytes (a vertex format without elements).
    static bool ReadCount(CKStream* stream, u32 elementBytes, u32* count);

    u8 m_Saved;
    s32 m_RefCount;
    u32 m_Handle;
    u32 m_ContentCrc;
};

} // namespace Kavu
