// Kavu::CNamed: a CBase with a name and its hash, the file or resource path
// it came from (kept in lower case) and a link into a chain of clones.
//
// Object-stream record (the head of every derived class's record): u32 class
// tag, name as a stream string, file name as a stream string. On loading,
// the tag is dropped, the name replaces the name (hash recomputed without
// case) and a non-empty file name replaces the file name; names longer than
// 255 bytes are cut to 255.
//
// The clone chain runs source -> first clone -> clone of that clone ...;
// m_Clone points forward, m_Source back. An object is in at most one chain;
// destroying it links its neighbours to each other.
#pragma once

#include "jx_core/string/jx_string.h"
#include "kavu/resource/kavu_base.h"

namespace Kavu
{

class CNamed : public CBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_NAMED;
    // Longest name and file name a record gives back.
    static constexpr u32 MAX_NAME_LENGTH = 255;

    CNamed();
    ~CNamed() override;

    CNamed(const CNamed&) = delete;
    CNamed& operator=(const CNamed&) = delete;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CBase::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    // The record above. False when the stream fails (a short read leaves the
    // fields with what was read).
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    virtual const char* GetClassName() const { return "CNamed"; }
    // When the file name begins with prefix, it becomes replacement followed
    // by the rest, in lower case. False (nothing changes) when it does not
    // begin with prefix or the result would exceed 255 bytes.
    virtual bool ReplaceFileNamePrefix(const char* prefix, const char* replacement);

    const char* GetName() const { return m_Name.GetText(); }
    u32 GetNameHash() const { return m_NameHash; }
    const char* GetFileName() const { return m_FileName.GetText(); }
    // Name and its hash (KCRC32StringNoCase).
    void SetName(const char* name);
    // Stored in lower case.
    void SetFileName(const char* fileName);

    CNamed* GetClone() const { return m_Clone; }
    CNamed* GetSource() const { return m_Source; }

    // Called by the Clone operations after copying: an unnamed clone takes
    // the source's name; the clone joins the end of the source's chain; with
    // a source file name the process-wide clone counter goes up and the
    // clone's file name becomes the source's with "_clone<counter>".
    static void SetupClone(CNamed* source, CNamed* clone);
    static s32 GetCloneCounter();
    // Back to 0 (for tools that want repeatable names).
    static void ResetCloneCounter();

protected:
    // Leaves the chain, linking the neighbours to each other.
    void Unlink();

    CKStr m_Name;
    u32 m_NameHash;
    CKStr m_FileName;
    CNamed* m_Clone;
    CNamed* m_Source;
};

} // namespace Kavu
