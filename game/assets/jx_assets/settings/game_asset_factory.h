// game::CAssetFactory: the asset descriptions. Reads every compiled
// description document below a folder once, keeps the documents, indexes
// each described asset type by its class id and hands the settings blocks to
// CGlobalSettings.
//
// Folders are read to MAX_DEPTH levels ("." and ".." never); a file that does
// not open or load is skipped. At most MAX_DOCUMENTS documents and
// MAX_DESCRIPTIONS map entries: what lies beyond is refused, the rest kept.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/system/jx_singleton.h"

class CKXmlNode;
class CKXmlNodeLite;

namespace game
{

class CAssetFactory : public CKAutoSingleton<CAssetFactory>
{
public:
    static constexpr u32 MAX_DOCUMENTS = 10000;
    static constexpr u32 MAX_DESCRIPTIONS = 10000;
    static constexpr u32 MAX_DEPTH = 16;
    static constexpr u32 MAX_TYPE_LENGTH = 255;

    CAssetFactory();
    ~CAssetFactory() override;
    CAssetFactory(const CAssetFactory&) = delete;
    CAssetFactory& operator=(const CAssetFactory&) = delete;

    // Answers the number of documents read.
    u32 LoadDescriptionFolder(const char* folder);
    // Indexes the document's "asset" elements and its named "settings"
    // blocks. The document stays the caller's.
    void RegisterDocument(const CKXmlNode& document);
    // The description element of the class, or null (then an empty entry
    // for the id is added, once).
    const CKXmlNode* FindDescription(u32 classId);

    u32 GetDocumentCount() const { return m_Documents.GetCount(); }
    u32 GetDescriptionEntryCount() const { return m_Descriptions.GetCount(); }
    // Frees every document and empties the map.
    void Clear();

private:
    u32 LoadFolder(const char* folder, u32 depth);
    bool LoadFile(const char* path);

    CKArray<CKXmlNodeLite*> m_Documents;
    CKHashMap<u32, const CKXmlNode*> m_Descriptions;
};

} // namespace game
