// Resource banks: the list of resources one owner (an actor, a scene, an
// actor group) holds with a reference, and the "geo" and "ani" bank files.
//
// A bank file is a sequence of resource sections (see
// kavu_resource_manager.h), each read and written by one manager: a "geo"
// file holds geometry meshes, materials and face trees, in that order; an
// "ani" file animation data, then animation key buffers. The managers of the
// resource types register themselves for their section; a section whose
// manager is absent is skipped when read and written empty.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/resource/kavu_resource.h"

class CKStream;

namespace Kavu
{

class CResourceManagerBase;

class CResourceBank
{
public:
    // maximum 0 means 32.
    explicit CResourceBank(u32 maximum = 0);
    // ReleaseAll, then the storage is freed.
    ~CResourceBank();

    CResourceBank(const CResourceBank&) = delete;
    CResourceBank& operator=(const CResourceBank&) = delete;

    // Frees the old storage (without releasing anything: call ReleaseAll
    // first); capacity 32, maximum = the argument or 32 when 0. The storage
    // grows by capacity / 4 + 16, never past the maximum.
    void Init(u32 maximum);
    // Takes a reference and appends the resource when it is not yet in the
    // bank. False when it is not taken (null, or the bank is full).
    bool Add(CResourceBase* resource);
    // Removes it when present and drops the bank's reference; at zero the
    // resource is destroyed through its manager. False when absent.
    bool Remove(CResourceBase* resource);
    // Drops the bank's reference on every resource in order, destroying those
    // that nobody else holds; the bank is emptied.
    void ReleaseAll();
    // Appends every resource of other without changing reference counts and
    // empties other (what does not fit stays in other).
    void MoveFrom(CResourceBank& other);
    // The first 'KMAT' resource whose root material (followed through its
    // clone sources) has that key.
    CResourceBase* FindMaterial(u32 key) const;

    u32 GetCount() const { return m_Resources.GetCount(); }
    u32 GetCapacity() const { return m_Resources.GetCapacity(); }
    u32 GetMaximum() const { return m_Resources.GetMaximum(); }
    bool IsFull() const { return m_Resources.GetCount() >= m_Resources.GetMaximum(); }
    bool Contains(const CResourceBase* resource) const;
    CResourceBase* GetAt(u32 index) const { return index < GetCount() ? m_Resources[index] : nullptr; }

    // Maximum of the banks of scenes and actors (8192 unless the pool-size
    // configuration's "resourcebank" entry sets it).
    static u32 GetDefaultMaximum();
    static void SetDefaultMaximum(u32 maximum);

private:
    CKArray<CResourceBase*> m_Resources;
};

// Sections of the bank files.
enum EBankSection : u32
{
    eBankSectionGeometryMesh = 0,
    eBankSectionMaterial,
    eBankSectionFaceTree,
    eBankSectionAnimationData,
    eBankSectionAnimationKeyBuffer,
    eBankSectionCount
};

// The manager that reads and writes a section (null: none).
void SetBankSectionManager(EBankSection section, CResourceManagerBase* manager);
CResourceManagerBase* GetBankSectionManager(EBankSection section);
// Clears every section the manager holds (its destructor calls this).
void ForgetBankSectionManager(CResourceManagerBase* manager);

// Skips one section without loading anything. False on a short stream.
bool SkipResourceSection(CKStream* stream);

// Reads the three "geo" sections. Without a stream, the file is the name
// with its extension replaced by "geo" (a name without extension is used
// unchanged), relative to the data root, opened for reading and closed
// afterwards. keysOut (keysCapacity entries) and countOut receive the keys
// of the geometry-mesh section. False when the file cannot be opened
// (nothing is loaded) or a section was not read whole.
bool LoadGeometryResources(const char* name, CKStream* stream, CResourceBank* bank, u32* keysOut = nullptr,
                           u32 keysCapacity = 0, u32* countOut = nullptr);
// Reads the two "ani" sections from the file with the extension "ani",
// through the caller's buffer (buffered open) when one is given.
bool LoadAnimationResources(const char* name, void* buffer, u32 bufferSize, CResourceBank* bank);
bool LoadAnimationResourcesFromStream(CKStream* stream, CResourceBank* bank);
// Writes the sections of a "geo" or an "ani" file.
bool SaveGeometryResources(CKStream* stream);
bool SaveAnimationResources(CKStream* stream);

} // namespace Kavu
