/*
 * Formats error messages into exception objects that own a malloc copy, and passes the text to an
 * optional hook. Report builds the object on its stack, hands the message on through ReportMessage
 * and frees it on return, so a hook must copy text it wants to keep.
 */
#include "pyro/base/jx_pyro_report.h"

#include "pyro/base/jx_pyro_string.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace PyroParticles
{

namespace
{
std::atomic<PyroReportHook> sReportHook{nullptr};

char* CopyToRuntimeHeap(const char* text, size_t length)
{
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr)
    {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}
} // namespace

CPyroException::CPyroException(const CPyroException& other) : m_Message(nullptr)
{
    if (other.m_Message != nullptr)
    {
        m_Message = CopyToRuntimeHeap(other.m_Message, std::strlen(other.m_Message));
    }
}

CPyroException::CPyroException(const char* format, ...) : m_Message(nullptr)
{
    va_list args;
    va_start(args, format);
    SetMessageV(format, args);
    va_end(args);
}

CPyroException::~CPyroException()
{
    std::free(m_Message);
    m_Message = nullptr;
}

void CPyroException::SetMessageV(const char* format, va_list args)
{
    Engine::CString text;
    text.VFormat(format, args);
    // Freed after formatting, so the arguments may point into the old message.
    std::free(m_Message);
    m_Message = CopyToRuntimeHeap(text.CStr(), size_t(text.GetLength()));
}

PyroReportHook SetReportHook(PyroReportHook hook)
{
    return sReportHook.exchange(hook);
}

PyroReportHook GetReportHook()
{
    return sReportHook.load();
}

void ReportMessage(const char* message)
{
    // One load serves both test and call, so a hook removed in between cannot leave a null pointer
    // to call.
    if (PyroReportHook hook = sReportHook.load())
    {
        hook(message);
    }
}

void Report(const char* format, ...)
{
    CPyroException report;
    va_list args;
    va_start(args, format);
    report.SetMessageV(format, args);
    va_end(args);
    // The message is null when malloc failed; the hook then gets an empty text.
    ReportMessage(report.GetExceptionMessage() != nullptr ? report.GetExceptionMessage() : "");
}

} // namespace PyroParticles
