#pragma once

// Test helper: runs a function in a forked child and captures what it writes
// to standard error, for tests of crash reports and fatal exits.

#include <cstddef>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace JxTestSupport
{

struct ChildResult
{
    std::string m_Err; // what the child wrote to standard error
    int m_Status = 0;  // as waitpid reports it
    // The exit code, or -1000 - signal number when a signal ended the child.
    int Code() const { return WIFEXITED(m_Status) ? WEXITSTATUS(m_Status) : -1000 - WTERMSIG(m_Status); }
};

// Runs body in a forked child with its standard error captured. The child
// exits with 0 when body returns.
inline ChildResult RunChild(void (*body)())
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        body();
        _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.m_Err.append(buffer, std::size_t(n));
    close(fds[0]);
    waitpid(pid, &result.m_Status, 0);
    return result;
}

} // namespace JxTestSupport
