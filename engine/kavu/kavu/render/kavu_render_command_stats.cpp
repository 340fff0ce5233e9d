/*
 * Counts commands in a hash map whose entries come from a fixed array and are chained per bucket.
 * Count looks up the address of the command's name text, then raises that entry's count or takes
 * the next free array slot. Publish copies the entries into a separate row array and sorts only
 * that copy, so the bucket chains stay intact. Published rows therefore keep their values until
 * the next Publish or a change of state through Enable.
 */
#include "kavu/render/kavu_render_command_stats.h"

#include "kavu/render/kavu_render_command.h"

#include "jx_core/system/jx_thread.h"
#include "jx_diagnostics/tracer/jx_tracer.h"

#include <algorithm>
#include <cstring>

namespace Kavu
{

namespace
{
// The host's thread id is a system call: each thread asks once.
thread_local u32 t_StatsThreadId = 0;

u32 StatsCurrentThreadId()
{
    if (t_StatsThreadId == 0)
    {
        t_StatsThreadId = KSystem::CThread::GetCurrentThreadId();
    }
    return t_StatsThreadId;
}
} // namespace

CRenderCommandStats::CRenderCommandStats()
    : m_Enabled(false), m_WarnedFull(false), m_Used(0), m_Entries{}, m_Buckets{}, m_RowCount(0), m_Rows{}, m_Total(0)
{
}

CRenderCommandStats::~CRenderCommandStats()
{
    if (GetInstance() == this)
    {
        s_Counting.store(false, std::memory_order_relaxed);
    }
    m_RowCount = 0;
    Clear();
}

void CRenderCommandStats::Enable(bool on)
{
    if (on == m_Enabled)
    {
        return;
    }
    Clear();
    m_RowCount = 0;
    m_Enabled = on;
    m_Total = 0;
    if (GetInstance() == this)
    {
        s_Counting.store(on, std::memory_order_relaxed);
    }
}

void CRenderCommandStats::Clear()
{
    // Clearing the bucket heads and m_Used is enough: old entries can no longer be reached and are
    // overwritten when their slots are taken again.
    std::memset(m_Buckets, 0, sizeof(m_Buckets));
    m_Used = 0;
    m_WarnedFull = false;
}

CRenderCommandStats::SEntry* CRenderCommandStats::Find(uptr key) const
{
    for (SEntry* entry = m_Buckets[key % MAX_CLASSES]; entry != nullptr; entry = entry->m_Next)
    {
        if (entry->m_Key == key)
        {
            return entry;
        }
    }
    return nullptr;
}

void CRenderCommandStats::Count(const CRenderCommand& command)
{
    // The counts are plain integers without a lock, so only the update thread may get past this
    // test.
    if (!m_Enabled || StatsCurrentThreadId() != GetUpdateThreadId())
    {
        return;
    }
    const char* name = command.GetName();
    const uptr key = reinterpret_cast<uptr>(name);
    SEntry* entry = Find(key);
    if (entry != nullptr)
    {
        ++entry->m_Row.m_Count;
        return;
    }
    // Tested only after the lookup failed, so a full map still counts the classes it already
    // holds.
    if (m_Used == MAX_CLASSES)
    {
        if (!m_WarnedFull)
        {
            KTrace(KDebug::eDefaultChannel, KDebug::eTypeWarning,
                   "Render command stats: more than %u command classes, %s is not counted", MAX_CLASSES, name);
            m_WarnedFull = true;
        }
        return;
    }
    entry = &m_Entries[m_Used++];
    // Being a reference, head lets the last assignment relink the bucket itself: keys 5 and 133
    // share bucket 5, and the newer one comes first.
    SEntry*& head = m_Buckets[key % MAX_CLASSES];
    entry->m_Key = key;
    entry->m_Row = SRow{1, name};
    entry->m_Next = head;
    head = entry;
}

u32 CRenderCommandStats::GetCount(const char* name) const
{
    const SEntry* entry = Find(reinterpret_cast<uptr>(name));
    return entry != nullptr ? entry->m_Row.m_Count : 0;
}

void CRenderCommandStats::Publish()
{
    m_Total = 0;
    for (u32 i = 0; i < m_Used; ++i)
    {
        m_Rows[i] = m_Entries[i].m_Row;
        m_Total += m_Rows[i].m_Count;
    }
    m_RowCount = m_Used;
    std::sort(m_Rows, m_Rows + m_RowCount,
              [](const SRow& a, const SRow& b)
              {
                  // std::sort does not keep the order of equal elements, so ties need the name to
                  // give a fixed order.
                  if (a.m_Count != b.m_Count)
                  {
                      return a.m_Count > b.m_Count;
                  }
                  return std::strcmp(a.m_Name, b.m_Name) < 0;
              });
}

} // namespace Kavu
