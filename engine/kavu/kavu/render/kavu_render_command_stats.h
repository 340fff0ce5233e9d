// Counting of the render commands the main thread builds, by command class.
//
// The display creates the one instance; a debug view switches the counting
// on for as long as it is open. Every command-building site (the ring and
// the inline execution) tests IsCounting, a relaxed load, and only then calls
// Count, so the game pays one flag test per command.
//
// A class is keyed by the address of the constant text its GetName answers
// (the whole address: two classes never merge). The counts live in a fixed
// map of 128 entries inside the object; a class beyond them is not counted
// (one warning is traced). Publish copies the map into rows ordered by
// descending count (ties by name) with their total; the view runs it at each
// draw. Main thread only, the flag excepted.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"

#include <atomic>

namespace Kavu
{

class CRenderCommand;

class CRenderCommandStats : public CKSingleton<CRenderCommandStats>
{
public:
    static constexpr u32 MAX_CLASSES = 128;

    struct SRow
    {
        u32 m_Count;
        const char* m_Name;
    };

    CRenderCommandStats();
    ~CRenderCommandStats() override;

    // A switch to the other state empties the counts and the published rows;
    // switching to the current state keeps them.
    void Enable(bool on);
    bool IsEnabled() const { return m_Enabled; }
    // The call sites' test: whether an instance exists and counts.
    static bool IsCounting() { return s_Counting.load(std::memory_order_relaxed); }

    // Adds one to the command's class; commands of other threads than the
    // one that built the render interface are ignored.
    void Count(const CRenderCommand& command);

    // The counting map as rows, by descending count, then by name.
    void Publish();
    u32 GetRowCount() const { return m_RowCount; }
    const SRow& GetRow(u32 index) const { return m_Rows[index < m_RowCount ? index : 0]; }
    u32 GetTotal() const { return m_Total; }

    // The map's own reads (tests): classes held, count of one name text.
    u32 GetClassCount() const { return m_Used; }
    u32 GetCount(const char* name) const;

private:
    struct SEntry
    {
        uptr m_Key;
        SRow m_Row;
        SEntry* m_Next;
    };
    SEntry* Find(uptr key) const;
    void Clear();

    static inline std::atomic<bool> s_Counting{false};

    bool m_Enabled;
    bool m_WarnedFull;
    u32 m_Used;
    SEntry m_Entries[MAX_CLASSES];
    SEntry* m_Buckets[MAX_CLASSES];
    u32 m_RowCount;
    SRow m_Rows[MAX_CLASSES];
    u32 m_Total;
};

// The building sites' step: counts the command when the counting is on.
inline void CountRenderCommand(const CRenderCommand& command)
{
    if (CRenderCommandStats::IsCounting())
    {
        CRenderCommandStats* stats = CRenderCommandStats::GetInstance();
        if (stats != nullptr)
        {
            stats->Count(command);
        }
    }
}

} // namespace Kavu
