// Runs a test with a process locale whose decimal separator is a comma, to
// show that the engine's number formatting and parsing ignore the locale.
//
// An installed locale is used when there is one; otherwise one is generated
// with the system's localedef (from the locale sources on this machine, no
// network) into a folder under the temporary folder, shared by the test
// processes. When neither works, Select answers false and the test skips.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class CCommaLocaleScope
{
public:
    CCommaLocaleScope() = default;
    ~CCommaLocaleScope() { setlocale(LC_ALL, "C"); }
    CCommaLocaleScope(const CCommaLocaleScope&) = delete;
    CCommaLocaleScope& operator=(const CCommaLocaleScope&) = delete;

    // Makes a comma locale the process locale; false when none can be had.
    bool Select()
    {
        static const char* const kNames[] = {"de_DE.UTF-8", "de_DE.utf8",  "fr_FR.UTF-8", "fr_FR.utf8", "es_ES.UTF-8",
                                             "it_IT.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE",      "fr_FR"};
        for (const char* name : kNames)
        {
            if (TrySelect(name))
            {
                return true;
            }
        }
        return Generate();
    }

    const std::string& GetName() const { return m_Name; }

private:
    bool TrySelect(const char* name)
    {
        if (setlocale(LC_ALL, name) != nullptr && localeconv()->decimal_point[0] == ',')
        {
            m_Name = name;
            return true;
        }
        setlocale(LC_ALL, "C");
        return false;
    }

    static bool RunLocaledef(const std::string& output)
    {
        pid_t pid = fork();
        if (pid < 0)
        {
            return false;
        }
        if (pid == 0)
        {
            // Quiet: the child's output would only clutter the test log.
            if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr)
            {
                _exit(127);
            }
            execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", output.c_str(), (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
        {
            return false;
        }
        // localedef answers 1 for warnings with a usable result.
        return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    }

    bool Generate()
    {
        const char* tmp = getenv("TMPDIR");
        std::string root = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/jx_test_locales";
        mkdir(root.c_str(), 0700);
        setenv("LOCPATH", root.c_str(), 1);
        // Only ask for the name once its files exist: the C library remembers
        // a name it failed to find for the rest of the process.
        std::string final = root + "/de_DE.UTF-8";
        struct stat info;
        if (stat((final + "/LC_NUMERIC").c_str(), &info) == 0)
        {
            if (TrySelect("de_DE.UTF-8"))
            {
                return true;
            }
            unsetenv("LOCPATH");
            return false;
        }
        // Build beside the final name and rename, so concurrent test
        // processes never see a half-written locale.
        std::string scratch = root + "/build." + std::to_string(getpid());
        if (!RunLocaledef(scratch))
        {
            unsetenv("LOCPATH");
            return false;
        }
        if (rename(scratch.c_str(), final.c_str()) != 0)
        {
            // Another process was faster; its copy is as good.
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        }
        if (TrySelect("de_DE.UTF-8"))
        {
            return true;
        }
        unsetenv("LOCPATH");
        return false;
    }

    std::string m_Name;
};
