// Interned names.
//
// A CKName is one pointer to a shared record holding the name's hash (its
// KCRC32String) and its text; each distinct name is stored once, so two equal
// names compare by pointer. Identity is the hash alone: two texts with the
// same CRC-32 share the record of whichever was interned first.
//
// Records are packed into 8 KB chunks, never move and are never freed one by
// one. Any thread may intern names: look-ups take no lock, the table's lock is
// taken only to re-check and add. The index over the records (open addressing
// by hash) doubles as it fills, so look-ups stay short however many names are
// interned.
#pragma once

#include "jx_core/base/jx_types.h"

#include <atomic>

struct SKNameRecord
{
    const SKNameRecord* m_Next; // unused by the index; kept for the record layout
    u32 m_Hash;
    char m_Text[4]; // NUL-terminated, as long as the name
};

class CKName
{
public:
    enum : u32
    {
        CHUNK_SIZE = 8192,
        CHUNK_HEADER_SIZE = 32, // next chunk, record count, first free byte, end
    };

    // Bytes a record of a text of that length takes in a chunk.
    static u32 GetRecordSize(u32 length);

    // The record every empty name points at.
    static constexpr SKNameRecord EMPTY_RECORD{nullptr, 0, {0, 0, 0, 0}};

    // The empty name.
    CKName() : m_Record(&EMPTY_RECORD) {}
    explicit CKName(const char* text) : CKName() { Set(text); }

    // Makes this name point at the record of the text, adding it when new.
    // Null and the empty text give the empty record.
    void Set(const char* text);
    CKName& operator=(const char* text)
    {
        Set(text);
        return *this;
    }

    // Looks the record of the text up without adding it. Answers whether it
    // was found; out is written only then. The empty name is always found.
    static bool Find(const char* text, CKName& out);
    static bool Find(const char* text, const SKNameRecord*& out);

    // Frees every chunk: every name taken before becomes invalid. For the end
    // of the program, when no other thread uses names.
    static void ReleaseChunks();

    u32 GetHash() const { return m_Record->m_Hash; }
    const char* GetText() const { return m_Record->m_Text; }
    const SKNameRecord* GetRecord() const { return m_Record; }
    bool IsEmpty() const { return m_Record->m_Hash == 0; }

    bool operator==(const CKName& other) const { return m_Record == other.m_Record; }
    bool operator!=(const CKName& other) const { return m_Record != other.m_Record; }

    // Statistics of the table (for tests and diagnostics).
    static u32 GetRecordCount();
    static u32 GetChunkCount();

private:
    const SKNameRecord* m_Record;
};
