// CKTextFontManager: the registry of the fonts folder ("common/fonts") and the
// owner of every font in use. The scan turns each ".ttf" into a face reachable
// by face name, file name or alias, and each bitmap descriptor (".xml",
// ".xmc") into a ready font id; fonts are created on first request and
// counted. Whole ".ttf" files are cached in memory for the TrueType fonts.
// The text manager serialises every call.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/file/jx_file.h"
#include "ui/font/jx_text_font.h"

struct FT_LibraryRec_;

struct CKTextFontVariant
{
    s32 m_Size;
    u8 m_Bold;
    u8 m_Italic;
    u8 m_Outline;
    f32 m_OutlineWidth;

    bool operator==(const CKTextFontVariant& other) const;
};

class CKTextFontManager
{
public:
    static constexpr u32 MAX_FONTS = 100;
    static constexpr u32 MAX_FAMILIES = 200;
    static constexpr u32 MAX_VARIANTS = 10000;
    static constexpr u32 ALIAS_SIZE = 128;
    static constexpr u32 FACE_NAME_SIZE = 160;
    static constexpr const char* FOLDER = "common/fonts";

    // A cached file, shared by the cache and every face made from it: it is
    // freed when the last of them lets it go.
    struct SFontFile
    {
        u32 m_References;
        u32 m_Size;
        u8* m_Bytes;
    };
    struct SFamily
    {
        u32 m_Kind; // 1 TrueType, 0 bitmap
        CKArray<CKTextFontVariant> m_Variants;
    };

    CKTextFontManager();
    ~CKTextFontManager();
    CKTextFontManager(const CKTextFontManager&) = delete;
    CKTextFontManager& operator=(const CKTextFontManager&) = delete;

    // Back to the state of a new manager: every font and cached file
    // released, the registry emptied and the folder scanned again. The
    // tables keep their storage.
    void Reset();
    void ScanFolder();
    u32 LoadFont(const char* name, s32 size, const CKTextFontStyle* style);
    u32 MakeFontId(const char* name, const CKTextFontStyle* style, s32 size) const;
    CKTextFont* GetFont(u32 fontId) const;
    CKTextFont* FindFont(const char* name, s32 size, const CKTextFontStyle* style) const;
    void ReleaseFont(u32 fontId);
    // out: at least KFILE_MAX_PATH bytes.
    bool ResolveFontName(char* out, u32 outSize, const char* name, bool allowAlias) const;
    const char* GetFaceName(const char* fontFileName) const;

    bool LoadFontFile(const char* faceName, const CKTextFontStyle* style);
    void UnloadFontFile(const char* faceName, const CKTextFontStyle* style);
    void ClearFontFiles();
    void SetFontFileCacheDisabled(bool disabled) { m_CacheDisabled = disabled; }
    u32 MakeFontFileKey(const char* name, const CKTextFontStyle* style) const;
    // The cached file of the key with one more reference, or null.
    SFontFile* AcquireFontFile(u32 key);
    static void ReleaseFontFile(SFontFile* file);

    static u32 NameKey(const char* name);
    FT_LibraryRec_* GetLibrary() const { return m_Library; }
    u32 GetFontCount() const { return m_Fonts.GetCount(); }
    u32 GetReferenceCount(u32 fontId) const;
    const SFamily* GetFamily(const char* name) const;
    // The alias recorded for a family, or null.
    const char* GetAlias(const char* familyName) const;

private:
    struct SPath
    {
        char m_Text[KFILE_MAX_PATH];
    };
    struct SAlias
    {
        char m_Text[ALIAS_SIZE];
    };
    struct SFaceName
    {
        char m_Text[FACE_NAME_SIZE];
    };

    void ReleaseAll();
    void ScanTrueType(const char* fileName, const char* path, char* registered, u32 registeredSize);
    void ScanBitmap(const char* path, bool compiled, char* registered, u32 registeredSize);
    SFamily* AddFamily(const char* name, u32 kind);
    u32 LoadBitmapFont(const char* name, const char* path, s32 size, const CKTextFontStyle* style);
    u32 LoadTrueTypeFont(const char* name, const CKTextFontStyle* style, s32 size);
    u32 RegisterFont(bool built, u32 id, CKTextFont* font, const char* name, s32 size, const CKTextFontStyle* style);
    u32 AddReference(u32 id);

    CKHashMap<u32, CKTextFont*> m_Fonts;
    CKHashMap<u32, u32> m_References;
    CKHashMap<u32, SFontFile*> m_FontFiles;
    CKHashMap<u32, SPath> m_Faces;
    CKHashMap<u32, SPath> m_BitmapFonts;
    CKHashMap<u32, SFamily*> m_Families;
    CKHashMap<u32, SFaceName> m_FileNames;
    CKHashMap<u32, SAlias> m_Aliases;
    FT_LibraryRec_* m_Library = nullptr;
    bool m_Scanned = false;
    bool m_CacheDisabled = false;
};
