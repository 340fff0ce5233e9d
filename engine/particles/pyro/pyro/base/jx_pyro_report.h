// Errors of the particle library. The library throws nothing: at an error it
// builds an exception object with the formatted message and destroys it at
// once, and goes on unless the caller's own rule says it stops. Nobody in the
// game sees the message; a report hook (null unless somebody installs one)
// lets tests and tools see which report a path made.
#pragma once

#include "jx_core/base/jx_types.h"

#include <cstdarg>

namespace PyroParticles
{

class CPyroException
{
public:
    CPyroException() : m_Message(nullptr) {}
    CPyroException(const CPyroException& other);
    explicit CPyroException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    CPyroException& operator=(const CPyroException&) = delete;
    ~CPyroException();

    const char* GetExceptionMessage() const { return m_Message; }

    // Formats into a message of its own (the run-time heap).
    void SetMessageV(const char* format, va_list args);

private:
    char* m_Message;
};

typedef void (*PyroReportHook)(const char* message);

// Installs the hook and answers the one it replaces.
PyroReportHook SetReportHook(PyroReportHook hook);
PyroReportHook GetReportHook();

// Builds the report (an exception object) and drops it.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Drops an already formatted message.
void ReportMessage(const char* message);

} // namespace PyroParticles
