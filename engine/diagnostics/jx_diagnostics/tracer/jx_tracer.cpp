/*
 * Builds each message in one shared buffer and hands it to the stream its channel and type are
 * routed to. Trace and TracePlain ask CheckTarget whether the message is wanted, then hold m_Lock
 * while the prefix, the text and Emit's newline are laid one behind the other in m_Buffer. KTrace
 * and KTraceV do this on the one tracer that GetTracer returns.
 */
#include "jx_diagnostics/tracer/jx_tracer.h"

#include "jx_diagnostics/assert/jx_assert.h"

#include <cstdio>
#include <cstring>

namespace KDebug
{
namespace
{
// Indexed by ETraceType, so the order must follow that enum; the constructor cuts a name after 16
// characters.
const char* const kTypeNames[eTypeCount] = {"INFO", "WARNING", "ERROR", "FATAL", "DEV_A", "DEV_B"};

// A failed check of the tracer, with the condition as the tracer's checks
// have always printed it.
void Check(const char* condition)
{
    if (KAssertFailed(__FILE__, __LINE__, condition, nullptr))
        KDebugBreak();
}

void CopyName(char* out, u32 size, const char* name)
{
    std::snprintf(out, size, "%s", name ? name : "");
}
} // namespace

CTracer::CTracer() : m_Enabled(true), m_Newline(true), m_NextFreeChannel(1)
{
    m_Lock.Create();
    for (s32 t = 0; t < eTypeCount; ++t)
        CopyName(m_Types[t].m_Name, sizeof m_Types[t].m_Name, kTypeNames[t]);
    SChannel& channel = m_Channels[eDefaultChannel];
    channel.m_Enabled = true;
    for (s32 t = 0; t < eTypeCount; ++t)
    {
        channel.m_Output[t] = this;
        channel.m_Prefix[t] = true;
    }
    m_Buffer[0] = 0;
}

CTracer::~CTracer()
{
    m_Lock.Destroy();
}

// The range tests come first because both numbers index the tables, so a bad number fails its
// check even while the tracer is off.
bool CTracer::CheckTarget(s32 channel, s32 type)
{
    if (!IsValidChannel(channel))
    {
        Check("ChannelID>eAllChannels && ChannelID<m_NextFreeChannel");
        return false;
    }
    if (!IsValidType(type))
    {
        Check("Type>eAllTypes && Type<eTypeCount");
        return false;
    }
    return m_Enabled && m_Channels[channel].m_Enabled && m_Types[type].m_Enabled &&
           m_Channels[channel].m_Output[type] != nullptr;
}

CKStream* CTracer::OutputOf(s32 channel, s32 type) const
{
    return m_Channels[channel].m_Output[type];
}

// Returns the length written, which is where the text starts. An unnamed channel with type INFO
// gives "[INFO] " and 7; a channel named NET gives "[NET-INFO] " and 11.
u32 CTracer::WritePrefix(s32 channel, s32 type)
{
    const SChannel& c = m_Channels[channel];
    const char* channelName = c.m_Name;
    const char* typeName = m_Types[type].m_Name;
    if (!c.m_Prefix[type] || (channelName[0] == 0 && typeName[0] == 0))
        return 0;
    const char* separator = channelName[0] != 0 && typeName[0] != 0 ? "-" : "";
    int n = std::snprintf(m_Buffer, sizeof m_Buffer, "[%s%s%s] ", channelName, separator, typeName);
    return n > 0 ? u32(n) : 0;
}

// The caller holds m_Lock and has left space for the newline and the terminator; the length given
// to Write leaves the terminator out.
void CTracer::Emit(s32 channel, s32 type, u32 length)
{
    if (m_Newline)
    {
        m_Buffer[length++] = '\n';
        m_Buffer[length] = 0;
    }
    OutputOf(channel, type)->Write(m_Buffer, length);
}

void CTracer::Trace(s32 channel, s32 type, const char* format, va_list arguments)
{
    if (!CheckTarget(channel, type))
        return;
    KSystem::CMutexScope hold(m_Lock);
    u32 prefix = WritePrefix(channel, type);
    // Space for the text once the terminator, the newline and the prefix are kept back: with a
    // 7-character prefix and newlines on, 16383 - 1 - 7 = 16375.
    s32 room = s32(TRACER_BUFFER_SIZE - 1) - (m_Newline ? 1 : 0) - s32(prefix);
    if (room < 0)
    {
        Check("MaxSize>=0");
        return;
    }
    // The size includes the terminator, hence the + 1. The result is the length the whole text
    // would need, so it is cut back to the room; a negative one leaves just the prefix.
    int n = std::vsnprintf(m_Buffer + prefix, u32(room) + 1, format ? format : "", arguments);
    u32 length = prefix + (n < 0 ? 0 : (u32(n) > u32(room) ? u32(room) : u32(n)));
    m_Buffer[length] = 0;
    Emit(channel, type, length);
}

void CTracer::TracePlain(s32 channel, s32 type, const char* text)
{
    if (!CheckTarget(channel, type))
        return;
    KSystem::CMutexScope hold(m_Lock);
    u32 prefix = WritePrefix(channel, type);
    u32 room = TRACER_BUFFER_SIZE - 1 - (m_Newline ? 1 : 0) - prefix;
    // Looks at no more than room bytes, so longer text is cut and needs no terminator within that
    // range.
    u32 size = text ? u32(strnlen(text, room)) : 0;
    std::memcpy(m_Buffer + prefix, text ? text : "", size);
    m_Buffer[prefix + size] = 0;
    Emit(channel, type, prefix + size);
}

bool CTracer::IsTypeEnabled(s32 type) const
{
    return IsValidType(type) && m_Types[type].m_Enabled;
}

bool CTracer::SetTypeEnabled(s32 type, bool enabled)
{
    if (!IsValidType(type))
        return false;
    m_Types[type].m_Enabled = enabled;
    return true;
}

const char* CTracer::GetTypeName(s32 type) const
{
    return IsValidType(type) ? m_Types[type].m_Name : "";
}

bool CTracer::IsChannelEnabled(s32 channel) const
{
    return IsValidChannel(channel) && m_Channels[channel].m_Enabled;
}

bool CTracer::SetChannelEnabled(s32 channel, bool enabled)
{
    if (!IsValidChannel(channel))
        return false;
    m_Channels[channel].m_Enabled = enabled;
    return true;
}

const char* CTracer::GetChannelName(s32 channel) const
{
    return IsValidChannel(channel) ? m_Channels[channel].m_Name : "";
}

s32 CTracer::AddChannel(const char* name)
{
    KSystem::CMutexScope hold(m_Lock);
    if (m_NextFreeChannel >= eChannelCount)
        return -1;
    SChannel& channel = m_Channels[m_NextFreeChannel];
    channel.m_Enabled = true;
    CopyName(channel.m_Name, sizeof channel.m_Name, name);
    for (s32 t = 0; t < eTypeCount; ++t)
    {
        channel.m_Output[t] = this;
        channel.m_Prefix[t] = true;
    }
    // The old count becomes the number: the first added channel gets 1, the seventh 7, and then
    // the table is full.
    return m_NextFreeChannel++;
}

// The pointer is stored without ownership, so the stream must live for as long as it is routed
// here.
bool CTracer::SetOutput(s32 channel, s32 type, CKStream* output)
{
    if (!IsValidChannel(channel) || !IsValidType(type))
        return false;
    KSystem::CMutexScope hold(m_Lock);
    m_Channels[channel].m_Output[type] = output;
    return true;
}

bool CTracer::SetPrefix(s32 channel, s32 type, bool prefix)
{
    if (!IsValidChannel(channel) || !IsValidType(type))
        return false;
    m_Channels[channel].m_Prefix[type] = prefix;
    return true;
}

CTracer& GetTracer()
{
    static CTracer tracer;
    return tracer;
}

} // namespace KDebug

void KTraceV(s32 channel, s32 type, const char* format, va_list arguments)
{
    KDebug::GetTracer().Trace(channel, type, format, arguments);
}

void KTrace(s32 channel, s32 type, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    KTraceV(channel, type, format, arguments);
    va_end(arguments);
}
