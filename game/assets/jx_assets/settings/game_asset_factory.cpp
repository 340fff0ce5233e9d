/*
 * Walks a description folder, loads the .xmc files as XML documents and indexes the asset elements
 * in them by the CRC-32 of their type. The index holds bare pointers into the documents' trees, so
 * the documents stay in memory until Clear drops both together. Settings blocks found on the way
 * go to CGlobalSettings, which has to exist before loading starts, or they are dropped. Control
 * passes from folder to file to RegisterDocument; FindDescription then answers from the index.
 */
#include "jx_assets/settings/game_asset_factory.h"

#include "jx_assets/settings/game_global_settings.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace game
{

namespace
{

constexpr u32 FACTORY_INITIAL_MAP = 32;
constexpr u32 FACTORY_INITIAL_DOCUMENTS = 10;

bool ReadFactoryType(const CKXmlNode& element, char (&type)[CAssetFactory::MAX_TYPE_LENGTH + 1])
{
    return element.GetAttributeText("type", type, sizeof type) && type[0] != 0;
}

void AddSettingsBlock(const CKXmlNode& element, u32 blockId)
{
    if (CGlobalSettings* global = CGlobalSettings::GetInstance())
    {
        global->AddBlock(element, blockId);
    }
}

} // namespace

CAssetFactory::CAssetFactory()
{
    m_Documents.Init(FACTORY_INITIAL_DOCUMENTS, MAX_DOCUMENTS);
    m_Descriptions.Init(FACTORY_INITIAL_MAP, MAX_DESCRIPTIONS);
}

CAssetFactory::~CAssetFactory()
{
    Clear();
}

// The index is emptied along with the documents it points into. Blocks already handed to
// CGlobalSettings stay there.
void CAssetFactory::Clear()
{
    for (CKXmlNodeLite* document : m_Documents)
    {
        delete document;
    }
    m_Documents.Clear();
    m_Descriptions.Init(FACTORY_INITIAL_MAP, MAX_DESCRIPTIONS);
}

u32 CAssetFactory::LoadDescriptionFolder(const char* folder)
{
    return folder != nullptr ? LoadFolder(folder, 0) : 0;
}

u32 CAssetFactory::LoadFolder(const char* folder, u32 depth)
{
    // The starting folder has depth 0, so folders at depths 0 to 15 are read and one at depth 16
    // counts as empty.
    if (depth >= MAX_DEPTH)
    {
        return 0;
    }
    CKFileList list;
    KFileFindFiles(folder, &list);
    u32 loaded = 0;
    for (const CKFileListEntry* entry = list.m_Head; entry != nullptr; entry = entry->m_Next)
    {
        if (std::strcmp(entry->m_Name, ".") == 0 || std::strcmp(entry->m_Name, "..") == 0)
        {
            continue;
        }
        char path[KFILE_MAX_PATH];
        const int n = std::snprintf(path, sizeof path, "%s/%s", folder, entry->m_Name);
        // A path that was cut short could name another file, so the entry is skipped whole.
        if (n < 0 || u32(n) >= sizeof path)
        {
            continue;
        }
        if (entry->m_IsFolder)
        {
            loaded += LoadFolder(path, depth + 1);
            continue;
        }
        char extension[16];
        KPathGetExtension(entry->m_Name, extension, sizeof extension);
        if (std::strcmp(extension, "xmc") == 0 && LoadFile(path))
        {
            ++loaded;
        }
    }
    return loaded;
}

bool CAssetFactory::LoadFile(const char* path)
{
    if (m_Documents.IsFull())
    {
        return false;
    }
    std::unique_ptr<CKFile> file(KFileOpen(path, eRead, KFILE_FLAG_QUIET));
    if (file == nullptr)
    {
        return false;
    }
    std::unique_ptr<CKXmlNodeLite> document(new CKXmlNodeLite());
    const bool loaded = document->Load(file.get());
    file->Close();
    if (!loaded)
    {
        return false;
    }
    // Ownership passes to m_Documents here. RegisterDocument stores pointers into the tree, so the
    // document must live as long as the index.
    m_Documents.PushBack(document.get());
    RegisterDocument(*document.release());
    return true;
}

void CAssetFactory::RegisterDocument(const CKXmlNode& document)
{
    char type[MAX_TYPE_LENGTH + 1];
    for (const CKXmlNode* asset = document.GetChild("asset"); asset != nullptr; asset = asset->GetNextSibling("asset"))
    {
        if (!ReadFactoryType(*asset, type))
        {
            continue;
        }
        // Taken before the component loop, which reuses the type buffer.
        const u32 id = KCRC32String(type);
        if (const CKXmlNode** slot = m_Descriptions.Insert(id))
        {
            *slot = asset;
        }
        if (const CKXmlNode* settings = asset->GetChild("settings"))
        {
            AddSettingsBlock(*settings, id);
        }
        for (const CKXmlNode* c = asset->GetChild("component"); c != nullptr; c = c->GetNextSibling("component"))
        {
            const CKXmlNode* settings = c->GetChild("settings");
            if (settings != nullptr && ReadFactoryType(*c, type))
            {
                // An asset id of 0xF0F0F0F0 and a component CRC of 0x0F0F0F0F give block id
                // 0xFFFFFFFF, so a component type can have different settings under different
                // asset types.
                AddSettingsBlock(*settings, id ^ KCRC32String(type));
            }
        }
    }
    char name[MAX_TYPE_LENGTH + 1];
    for (const CKXmlNode* s = document.GetChild("settings"); s != nullptr; s = s->GetNextSibling("settings"))
    {
        if (s->GetAttributeText("name", name, sizeof name) && name[0] != 0)
        {
            AddSettingsBlock(*s, KCRC32String(name));
        }
    }
}

const CKXmlNode* CAssetFactory::FindDescription(u32 classId)
{
    if (const CKXmlNode* const* element = m_Descriptions.FindValue(classId))
    {
        return *element;
    }
    // The null entry lets the next query for this id end at FindValue. It uses up one of the map's
    // entries, and a document registered later still wins, because the newer entry of a key is
    // found first.
    if (const CKXmlNode** slot = m_Descriptions.Insert(classId))
    {
        *slot = nullptr;
    }
    return nullptr;
}

} // namespace game
