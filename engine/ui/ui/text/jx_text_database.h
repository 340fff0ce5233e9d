// Localised texts: one loaded ".lng" file (CKTextFile) and the set of loaded
// files (CKTextDatabase), keyed by the CRC-32 of the path relative to the
// data root.
//
// ".lng" layout (u32 little-endian words, no padding): flags (bit 0: expand
// variables), id mask, V kept variants, N text records, M code points, M code
// points, N records {id, F, F pairs {G, key}} in ascending id order, P, P pool
// bytes. G bit 24 keeps the variant, bit 23 marks variables, bits 0-22 give
// the pool offset of its NUL-terminated UTF-8 text.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/string/jx_string_utf8.h"

class CKStream;

class CKTextFile
{
public:
    static constexpr u32 MAX_VARIANTS = 65536;
    static constexpr u32 MAX_CHOICES = 8;
    static constexpr u32 MAX_EXPANSION_DEPTH = 8;
    static constexpr u32 VARIANT_KEPT = 0x01000000u;
    static constexpr u32 VARIANT_VARIABLES = 0x00800000u;
    static constexpr u32 VARIANT_OFFSET_MASK = 0x007FFFFFu;

    CKTextFile() = default;
    ~CKTextFile() { Clear(); }
    CKTextFile(const CKTextFile&) = delete;
    CKTextFile& operator=(const CKTextFile&) = delete;

    // Reads the rest of the stream as a ".lng" file. Every count and offset is
    // checked against the bytes the stream has; on failure the file stays
    // empty and the text manager's charset is not touched.
    bool Read(CKStream* stream);
    // The same over a block of bytes in little-endian order.
    bool ReadBuffer(const u8* bytes, u32 size, bool swapped = false);
    void Clear();

    s32 FindText(u32 id) const;
    bool GetText(CKStrUTF8& out, u32 id, s32 context) const;
    // Expands %(name) variables of source into out through the text manager's
    // variable callback; variables nested deeper than MAX_EXPANSION_DEPTH
    // expand to nothing.
    void Expand(const CKStrUTF8& source, u32 id, s32 context, CKStrUTF8& out, u32 depth) const;

    u32 GetTextCount() const { return m_TextCount; }
    u32 GetVariantCount() const { return m_VariantCount; }
    u32 GetIdMask() const { return m_IdMask; }

    u32 m_RefCount = 0;

private:
    struct SText
    {
        u32 m_Id;
        u16 m_Count;
        u16 m_First;
    };
    struct SVariant
    {
        u32 m_Offset;
        u32 m_Key;
        u8 m_Expand;
    };

    u32 m_IdMask = 0;
    u32 m_TextCount = 0;
    u32 m_VariantCount = 0;
    u32 m_PoolSize = 0;
    SText* m_Texts = nullptr;
    SVariant* m_Variants = nullptr;
    char* m_Pool = nullptr;
};

class CKTextDatabase
{
public:
    static constexpr u32 MAX_FILES = 16;

    CKTextDatabase();
    ~CKTextDatabase();
    CKTextDatabase(const CKTextDatabase&) = delete;
    CKTextDatabase& operator=(const CKTextDatabase&) = delete;

    static u32 GetFileId(const char* path);
    // 0 when the file cannot be opened, is malformed, or 16 files are loaded.
    u32 LoadFile(const char* path);
    void UnloadFile(u32 fileId);
    bool GetText(CKStrUTF8& out, u32 id, s32 context) const;
    // Frees every file whatever its references.
    void Clear();

    u32 GetFileCount() const { return m_Files.GetCount(); }
    const CKTextFile* GetFile(u32 fileId) const;

private:
    CKHashMap<u32, CKTextFile*> m_Files;
};
