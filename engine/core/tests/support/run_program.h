// Runs a program through the shell with its standard output and standard
// error captured, for tests of command-line programs (exit codes, messages).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace JxTest
{

struct SProgramRun
{
    int m_Exit = -1; // the exit code; -1 when the program did not exit by itself
    std::string m_Out;
    std::string m_Err;
};

// One shell word.
inline std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The words quoted and joined.
inline std::string ShellWords(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& w : words)
        line += (line.empty() ? "" : " ") + ShellQuote(w);
    return line;
}

inline std::string ReadWholeText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// commandLine is shell text (quote its words with ShellQuote); standard
// input is empty.
inline SProgramRun RunProgram(const std::string& commandLine)
{
    SProgramRun run;
    std::string base = (std::filesystem::temp_directory_path() / "jx_run_XXXXXX").string();
    std::vector<char> name(base.begin(), base.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return run;
    std::fclose(fdopen(fd, "w"));
    const std::string out = std::string(name.data()) + ".out", err = std::string(name.data()) + ".err";
    const int status =
        std::system(("(" + commandLine + ") </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err)).c_str());
    if (status != -1 && WIFEXITED(status))
        run.m_Exit = WEXITSTATUS(status);
    run.m_Out = ReadWholeText(out);
    run.m_Err = ReadWholeText(err);
    std::error_code ignored;
    for (const std::string& path : {std::string(name.data()), out, err})
        std::filesystem::remove(path, ignored);
    return run;
}

// Every line of a text, without its line end.
inline std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace JxTest
