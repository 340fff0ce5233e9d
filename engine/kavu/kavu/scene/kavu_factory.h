// Kavu::CFactory: the process-wide table that turns a class tag read from a
// stream back into a new object of that class. Entries are searched in the
// order they were registered; the table holds at most 256.
//
// Class tags of the scene's abstract classes, which only answer IsKindOf,
// are listed here as well.
#pragma once

#include "jx_core/system/jx_singleton.h"
#include "kavu/resource/kavu_base.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_RENDERABLE = 'KREN',
    CLASS_TAG_CAMERA_BASE = 'KCAB',
    CLASS_TAG_PARTICLE_SYSTEM_BASE = 'KPSB',
    CLASS_TAG_HARDWARE_BUFFER = 'KHBU',
    CLASS_TAG_VERTEX_BUFFER_BASE = 'KVBB',
    CLASS_TAG_FACE_BUFFER_BASE = 'KFBB',
};

class CFactory : public CKSingleton<CFactory>
{
public:
    static constexpr u32 CAPACITY = 256;
    // A new object of the class (its render data made), owned by the caller.
    typedef CBase* (*Creator)();

    struct SEntry
    {
        u32 m_ClassTag;
        Creator m_Creator;
    };

    // The table of every streamed engine class that exists.
    CFactory();
    ~CFactory() override;

    // Null when no entry has the tag.
    CBase* Create(u32 classTag) const;
    // The creator of the first entry with the tag, or null.
    Creator Find(u32 classTag) const;
    // False when the table is full.
    bool Register(u32 classTag, Creator creator);
    u32 GetCount() const { return m_Count; }
    const SEntry& GetEntry(u32 index) const { return m_Entries[index]; }

    // The instance's Create, null without a factory.
    static CBase* CreateObject(u32 classTag);

private:
    SEntry m_Entries[CAPACITY];
    u32 m_Count;
};

// A creator for class T: constructs it and makes its render data.
template <class T> CBase* CreateFactoryObject()
{
    T* object = new T;
    object->CreateRenderData();
    return object;
}

} // namespace Kavu
