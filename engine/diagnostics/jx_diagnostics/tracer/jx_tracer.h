// The tracer: numbered message channels and types, each switchable, written
// with a "[channel-TYPE] " prefix under one lock to the console stream
// (debugger output and standard output).
//
// Channel 0 exists from the start (no name, every type sent to the tracer's
// own console); further channels are added by name. A message whose
// channel or type is switched off costs a few tests and takes no lock; each
// message is built in the tracer's fixed buffer, without allocation.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/stream/jx_console.h"

#include <cstdarg>

namespace KDebug
{

enum ETraceType : s32
{
    eAllTypes = -1,
    eTypeInfo = 0,
    eTypeWarning = 1,
    eTypeError = 2,
    eTypeFatal = 3,
    eTypeDevA = 4,
    eTypeDevB = 5,
    eTypeCount = 6,
};

enum ETraceChannel : s32
{
    eAllChannels = -1,
    eDefaultChannel = 0,
    eChannelCount = 8,
};

constexpr u32 TRACER_BUFFER_SIZE = 16384;
constexpr u32 TRACER_CHANNEL_NAME_SIZE = 20;
constexpr u32 TRACER_TYPE_NAME_SIZE = 17;

class CTracer : public CKStreamDosConsole
{
public:
    CTracer();
    ~CTracer() override;

    // Writes one message (see the class comment). A channel or type out of
    // range is a failed check and writes nothing.
    void Trace(s32 channel, s32 type, const char* format, va_list arguments);
    // The same with the text taken as it is (not as a format).
    void TracePlain(s32 channel, s32 type, const char* text);

    bool IsEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool GetNewline() const { return m_Newline; }
    void SetNewline(bool newline) { m_Newline = newline; }

    // Out-of-range numbers answer false and change nothing.
    bool IsTypeEnabled(s32 type) const;
    bool SetTypeEnabled(s32 type, bool enabled);
    const char* GetTypeName(s32 type) const;
    bool IsChannelEnabled(s32 channel) const;
    bool SetChannelEnabled(s32 channel, bool enabled);
    const char* GetChannelName(s32 channel) const;
    s32 GetNextFreeChannel() const { return m_NextFreeChannel; }

    // A new enabled channel sending every type to the tracer's console with
    // the prefix; the name is cut to 19 characters. -1 when all are in use.
    s32 AddChannel(const char* name);
    // Where a channel's messages of one type go (null: nowhere), and whether
    // they carry the prefix. False for numbers out of range.
    bool SetOutput(s32 channel, s32 type, CKStream* output);
    bool SetPrefix(s32 channel, s32 type, bool prefix);

private:
    struct SChannel
    {
        bool m_Enabled = false;
        char m_Name[TRACER_CHANNEL_NAME_SIZE] = {};
        CKStream* m_Output[eTypeCount] = {};
        bool m_Prefix[eTypeCount] = {};
    };
    struct SType
    {
        bool m_Enabled = true;
        char m_Name[TRACER_TYPE_NAME_SIZE] = {};
    };

    bool IsValidChannel(s32 channel) const { return channel > eAllChannels && channel < m_NextFreeChannel; }
    static bool IsValidType(s32 type) { return type > eAllTypes && type < eTypeCount; }
    bool CheckTarget(s32 channel, s32 type);
    CKStream* OutputOf(s32 channel, s32 type) const;
    u32 WritePrefix(s32 channel, s32 type);
    void Emit(s32 channel, s32 type, u32 length);

    KSystem::CMutex m_Lock;
    bool m_Enabled;
    bool m_Newline;
    s32 m_NextFreeChannel;
    SChannel m_Channels[eChannelCount];
    SType m_Types[eTypeCount];
    char m_Buffer[TRACER_BUFFER_SIZE];
};

// The process's tracer, created on first use (destroyed at program exit).
CTracer& GetTracer();

} // namespace KDebug

// Writes one message through the process's tracer.
void KTrace(s32 channel, s32 type, const char* format, ...) __attribute__((format(printf, 3, 4)));
void KTraceV(s32 channel, s32 type, const char* format, va_list arguments);
