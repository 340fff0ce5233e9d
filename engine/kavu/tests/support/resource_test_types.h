// A stand-in resource type and its manager for the resource manager and bank
// tests: CTestResource<N> is a distinct type (and so has its own manager) for
// each N. Its payload is the CNamed record, a u32 value and a stream string.
#pragma once

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/resource/kavu_resource_manager.h"

#include <string>
#include <utility>
#include <vector>

namespace KavuTest
{

// How a resource's Load treats its payload.
enum ELoadMode
{
    eReadAll,
    eReadHeadOnly, // stops after the CNamed record
    eReadTooMuch,  // asks for more than the payload holds
};

inline ELoadMode g_LoadMode = eReadAll;
constexpr u32 kUnknownTag = 'NONE';

template <int N> class CTestResource : public Kavu::CResource<CTestResource<N>>
{
    using Base = Kavu::CResource<CTestResource<N>>;

public:
    static constexpr u32 ClassType = N == 9 ? u32(Kavu::CLASS_TAG_MATERIAL) : u32('KTS0' + N);

    bool IsKindOf(u32 tag) const override { return tag == ClassType || Base::IsKindOf(tag); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* s) override { return Kavu::CNamed::Save(s) && KStreamWriteU32(s, m_Value) && m_Blob.Write(s); }
    bool Load(CKStream* s) override
    {
        ++m_Loads;
        if (!Kavu::CNamed::Load(s))
            return false;
        if (g_LoadMode == eReadHeadOnly)
            return true;
        if (!KStreamReadU32(s, &m_Value) || !m_Blob.Read(s))
            return false;
        if (g_LoadMode == eReadTooMuch)
        {
            u8 extra[64];
            return s->Read(extra, sizeof extra);
        }
        this->SetMemorySize(m_Value);
        return true;
    }
    void SetMemory(u32 bytes) { this->SetMemorySize(bytes); }

    u32 m_Value = 0;
    CKStr m_Blob;
    u32 m_Loads = 0;
};

template <int N> class CTestManager : public Kavu::CResourceManager<CTestResource<N>>
{
    using Base = Kavu::CResourceManager<CTestResource<N>>;

public:
    explicit CTestManager(u32 pool = 64, u32 list = 64) : Base(pool, list) {}
    // The template leaves resources to the derived manager.
    ~CTestManager() override
    {
        std::vector<CTestResource<N>*> all;
        this->ForEachResource([&](u32, CTestResource<N>* r) { all.push_back(r); });
        for (CTestResource<N>* r : all)
            Base::Destroy(r);
    }
    CTestResource<N>* Create(const char*, u32 tag) override
    {
        if (tag == kUnknownTag)
            return nullptr;
        ++m_Created;
        return new CTestResource<N>();
    }
    void InitializeResources() override {}

    u32 m_Created = 0;
};

// Section bytes, written by hand (native order).
struct CSectionWriter
{
    std::vector<u8> bytes;
    void U32(u32 v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(u8(v >> (8 * i)));
    }
    void Str(const std::string& s)
    {
        U32(u32(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // A record listed under recordName whose payload is a CNamed record
    // carrying payloadName, a value and a blob, plus `extra` bytes that no
    // Load reads.
    void Record(const std::string& recordName, const std::string& payloadName, u32 tag, u32 value,
                const std::string& blob, u32 extra)
    {
        CSectionWriter payload;
        payload.U32(tag);
        payload.Str(payloadName);
        payload.Str("");
        payload.U32(value);
        payload.Str(blob);
        payload.bytes.insert(payload.bytes.end(), extra, 0xEE);
        Str(recordName);
        U32(tag);
        U32(u32(payload.bytes.size()));
        bytes.insert(bytes.end(), payload.bytes.begin(), payload.bytes.end());
    }
};

// Section bytes open as a read-only memory file (a terminator past the end).
struct CSectionReader
{
    explicit CSectionReader(std::vector<u8> b) : bytes(std::move(b))
    {
        bytes.push_back(0);
        opened =
            file.OpenMemory(bytes.data(), u32(bytes.size() - 1), u32(bytes.size()), eRead, KFILE_FLAG_NATIVE, "sec");
    }
    std::vector<u8> bytes;
    CKMemoryFile file;
    bool opened = false;
};

// One test manager per bank section, registered for the object's lifetime
// (pool and list sizes as given).
struct CBankManagers
{
    explicit CBankManagers(u32 pool = 64)
        : mesh(pool, pool), material(pool, pool), tree(pool, pool), anim(pool, pool), keys(pool, pool)
    {
        Kavu::SetBankSectionManager(Kavu::eBankSectionGeometryMesh, &mesh);
        Kavu::SetBankSectionManager(Kavu::eBankSectionMaterial, &material);
        Kavu::SetBankSectionManager(Kavu::eBankSectionFaceTree, &tree);
        Kavu::SetBankSectionManager(Kavu::eBankSectionAnimationData, &anim);
        Kavu::SetBankSectionManager(Kavu::eBankSectionAnimationKeyBuffer, &keys);
    }
    u32 GeometryCount() const
    {
        return mesh.GetResourceCount() + material.GetResourceCount() + tree.GetResourceCount();
    }
    u32 AnimationCount() const { return anim.GetResourceCount() + keys.GetResourceCount(); }
    u32 Count() const { return GeometryCount() + AnimationCount(); }

    CTestManager<2> mesh;
    CTestManager<9> material; // tagged 'KMAT'
    CTestManager<3> tree;
    CTestManager<4> anim;
    CTestManager<5> keys;
};

} // namespace KavuTest
