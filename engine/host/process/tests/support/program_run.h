#pragma once

// Test helper: starts a program as a child with its own environment and
// working folder, collects its standard output and error, and waits for it
// with a deadline (killing it when the deadline passes). For the tests that
// run whole programs.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace JxTestSupport
{

struct ProgramResult
{
    std::string m_Out;
    std::string m_Err;
    int m_Status = 0;
    bool m_TimedOut = false;
    bool m_Started = false;
    // The exit code, or -1000 - signal number when a signal ended it.
    int Code() const { return WIFEXITED(m_Status) ? WEXITSTATUS(m_Status) : -1000 - WTERMSIG(m_Status); }
};

// Environment changes of a child: a value sets, an absent value unsets.
struct ProgramEnv
{
    std::map<std::string, std::string> m_Set;
    std::vector<std::string> m_Unset;
};

class RunningProgram
{
public:
    RunningProgram() = default;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        CloseFds();
    }

    bool Start(const std::string& program, const std::string& workdir, const ProgramEnv& env)
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return false;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (int fd : {out[0], out[1], err[0], err[1]})
                close(fd);
            for (const std::string& name : env.m_Unset)
                unsetenv(name.c_str());
            for (const auto& kv : env.m_Set)
                setenv(kv.first.c_str(), kv.second.c_str(), 1);
            if (chdir(workdir.c_str()) != 0)
                _exit(127);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        m_Out = out[0];
        m_Err = err[0];
        fcntl(m_Out, F_SETFL, O_NONBLOCK);
        fcntl(m_Err, F_SETFL, O_NONBLOCK);
        return m_Pid > 0;
    }

    int Pid() const { return m_Pid; }
    void Signal(int signal) const
    {
        if (m_Pid > 0)
            kill(m_Pid, signal);
    }

    // Waits for the end, reading both streams until every writer has closed
    // them (programs it started included); past the deadline the child is
    // killed and the result says so.
    ProgramResult Wait(std::chrono::milliseconds timeout)
    {
        ProgramResult result;
        result.m_Started = m_Pid > 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool reaped = m_Pid <= 0;
        while (!reaped || m_Out >= 0 || m_Err >= 0)
        {
            Drain(result);
            if (!reaped)
            {
                int status = 0;
                if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
                {
                    result.m_Status = status;
                    reaped = true;
                    continue;
                }
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                if (!reaped)
                {
                    kill(m_Pid, SIGKILL);
                    waitpid(m_Pid, &result.m_Status, 0);
                    reaped = true;
                }
                result.m_TimedOut = true;
                break;
            }
            pollfd fds[2] = {{m_Out, POLLIN, 0}, {m_Err, POLLIN, 0}};
            poll(fds, 2, 20);
        }
        m_Pid = -1;
        Drain(result);
        CloseFds();
        return result;
    }

private:
    // Reads what is there; an end of stream closes the descriptor.
    static void ReadAll(int& fd, std::string& into)
    {
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
            {
                into.append(buffer, std::size_t(n));
                continue;
            }
            if (n == 0)
            {
                close(fd);
                fd = -1;
            }
            return;
        }
    }
    void Drain(ProgramResult& result)
    {
        if (m_Out >= 0)
            ReadAll(m_Out, result.m_Out);
        if (m_Err >= 0)
            ReadAll(m_Err, result.m_Err);
    }
    void CloseFds()
    {
        for (int* fd : {&m_Out, &m_Err})
        {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }

    pid_t m_Pid = -1;
    int m_Out = -1;
    int m_Err = -1;
};

inline ProgramResult RunProgram(const std::string& program, const std::string& workdir, const ProgramEnv& env,
                                std::chrono::milliseconds timeout)
{
    RunningProgram running;
    if (!running.Start(program, workdir, env))
        return ProgramResult();
    return running.Wait(timeout);
}

// Whether a process other than this one holds a lock (flock) on the file,
// as /proc/locks lists it: the observable sign that a program took it.
inline bool IsFileLockedByAnotherProcess(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string self = std::to_string(getpid());
    while (std::getline(locks, line))
    {
        std::istringstream words(line);
        std::string number, kind, advisory, mode, pid, id;
        words >> number >> kind >> advisory >> mode >> pid >> id;
        if (kind == "->")
            continue;
        if (id == device && pid != self)
            return true;
    }
    return false;
}

inline unsigned CurrentUserId()
{
    return unsigned(getuid());
}

// A fresh temporary folder (removed by the caller).
inline std::string MakeTempFolder(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

} // namespace JxTestSupport
