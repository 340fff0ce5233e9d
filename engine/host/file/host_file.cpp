#include "host/file/host_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace JxHost
{

struct File
{
    int m_Fd;
    bool m_Replacing;        // written to a temporary file, renamed at commit
    std::string m_FinalPath; // OS path of the file being replaced
    std::string m_TempPath;  // OS path of the temporary file
};

namespace
{

thread_local u64 t_SystemCalls = 0;

// Every system call of this layer goes through here, so tests can count them.
template <class F, class... A> auto Sys(F function, A... arguments)
{
    ++t_SystemCalls;
    return function(arguments...);
}

void SetError(int* error, int value)
{
    if (error)
        *error = value;
}

unsigned char u8char(char c)
{
    return static_cast<unsigned char>(c);
}

bool IsSep(char c)
{
    return c == '/' || c == '\\';
}

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
    return *a == *b;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return Sys(::stat, path.empty() ? "." : path.c_str(), &st) == 0;
}

// Converts into a std::string: "Z:" dropped, separators made '/', runs of
// separators collapsed.
std::string OsForm(const char* path)
{
    std::string out;
    if (!path)
        return out;
    if ((path[0] == 'Z' || path[0] == 'z') && path[1] == ':' && (IsSep(path[2]) || path[2] == 0))
        path += 2;
    for (const char* p = path; *p; ++p)
    {
        if (IsSep(*p))
        {
            if (!out.empty() && out.back() == '/')
                continue;
            out.push_back('/');
        }
        else
            out.push_back(*p);
    }
    return out;
}

// Splits an OS path into its leading part ("/" for an absolute path, "" for a
// relative one) and its components.
void Split(const std::string& os, std::string* lead, std::vector<std::string>* parts)
{
    lead->clear();
    parts->clear();
    size_t i = 0;
    if (!os.empty() && os[0] == '/')
    {
        *lead = "/";
        i = 1;
    }
    while (i < os.size())
    {
        size_t j = os.find('/', i);
        if (j == std::string::npos)
            j = os.size();
        if (j > i)
            parts->push_back(os.substr(i, j - i));
        i = j + 1;
    }
}

std::string Join(const std::string& base, const std::string& name)
{
    if (base.empty())
        return name;
    if (base.back() == '/')
        return base + name;
    return base + "/" + name;
}

// Name in folder matching name without case; the first in name order.
bool FindNoCase(const std::string& folder, const std::string& name, std::string* found)
{
    DIR* dir = Sys(::opendir, folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> matches;
    while (dirent* e = Sys(::readdir, dir))
        if (EqualNoCase(e->d_name, name.c_str()))
            matches.push_back(e->d_name);
    Sys(::closedir, dir);
    if (matches.empty())
        return false;
    std::sort(matches.begin(), matches.end());
    *found = matches.front();
    return true;
}

// Resolves as many leading components as exist (exactly or without case);
// answers the number resolved and the path built so far in *out (the
// remaining components appended as written).
size_t Resolve(const char* path, std::string* out)
{
    std::string os = OsForm(path);
    std::string lead;
    std::vector<std::string> parts;
    Split(os, &lead, &parts);
    if (!os.empty() && PathExists(os))
    {
        // The usual case: the path exists as written.
        *out = os;
        return parts.size();
    }
    std::string cur = lead;
    size_t resolved = 0;
    bool missing = false;
    for (const std::string& part : parts)
    {
        if (!missing)
        {
            std::string exact = Join(cur, part);
            if (part == "." || part == ".." || PathExists(exact))
            {
                cur = exact;
                ++resolved;
                continue;
            }
            std::string found;
            if (FindNoCase(cur, part, &found))
            {
                cur = Join(cur, found);
                ++resolved;
                continue;
            }
            missing = true;
        }
        cur = Join(cur, part);
    }
    if (cur.empty() && !os.empty())
        cur = os;
    *out = cur;
    return resolved;
}

size_t ComponentCount(const char* path)
{
    std::string lead;
    std::vector<std::string> parts;
    Split(OsForm(path), &lead, &parts);
    return parts.size();
}

bool CopyOut(const std::string& s, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    if (s.size() + 1 > outSize)
    {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

std::string ParentOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An existing file that may not be written: without write permission for
// this process, or with no write bit at all (the read-only attribute of the
// system the data come from, which binds every user).
bool IsReadOnly(const std::string& path)
{
    struct stat st;
    if (Sys(::stat, path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return (st.st_mode & 0222) == 0 || Sys(::access, path.c_str(), W_OK) != 0;
}

// A file opened for reading. A folder opens on Linux; it is no file here.
File* Adopt(int fd, s64* size, int* error)
{
    struct stat st;
    const bool known = Sys(::fstat, fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode))
    {
        Sys(::close, fd);
        SetError(error, EISDIR);
        return nullptr;
    }
    File* file = new File();
    file->m_Fd = fd;
    file->m_Replacing = false;
    if (size)
        *size = known ? s64(st.st_size) : -1;
    return file;
}

bool FsyncFolder(const std::string& folder)
{
    int fd = Sys(::open, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    Sys(::fsync, fd);
    Sys(::close, fd);
    return true;
}

} // namespace

bool ToOsPath(const char* path, char* out, size_t outSize)
{
    return CopyOut(OsForm(path), out, outSize);
}

bool ResolveExisting(const char* path, char* out, size_t outSize)
{
    std::string found;
    size_t n = Resolve(path, &found);
    if (n != ComponentCount(path) || !PathExists(found))
    {
        if (out && outSize)
            out[0] = 0;
        return false;
    }
    return CopyOut(found, out, outSize);
}

bool ResolveForCreate(const char* path, char* out, size_t outSize)
{
    std::string found;
    Resolve(path, &found);
    return CopyOut(found, out, outSize);
}

namespace
{

// The temporary file of a replacing write: "jx_<name>.XXXXXX" beside the
// target. Its writer holds an exclusive lock on it from creation to commit,
// so an unlocked one belongs to a writer that died (a killed process).
constexpr const char* kTempSuffix = ".XXXXXX";

bool IsTempNameOf(const char* entry, const std::string& prefix)
{
    const size_t suffix = std::strlen(kTempSuffix) - 1;
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0 || std::strlen(entry) != prefix.size() + suffix)
        return false;
    for (const char* p = entry + prefix.size(); *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
            return false;
    return true;
}

// Removes the temporaries of earlier writes of the same target whose writers
// are gone. A live writer's file is locked and stays.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix)
{
    DIR* dir = Sys(::opendir, folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> candidates;
    while (dirent* e = Sys(::readdir, dir))
        if (IsTempNameOf(e->d_name, prefix))
            candidates.push_back(Join(folder, e->d_name));
    Sys(::closedir, dir);
    for (const std::string& path : candidates)
    {
        const int fd = Sys(::open, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held, named;
        // Only the file that was opened, and only a plain one, is removed.
        if (Sys(::flock, fd, LOCK_EX | LOCK_NB) == 0 && Sys(::fstat, fd, &held) == 0 && S_ISREG(held.st_mode) &&
            Sys(::lstat, path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            Sys(::unlink, path.c_str());
        Sys(::close, fd);
    }
}

// A fresh temporary file for the target, locked for the writer's lifetime.
// -1 with errno set when none can be made.
int CreateLockedTemporary(const std::string& folder, const std::string& prefix, std::string* path)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        std::string name = Join(folder, prefix + (kTempSuffix + 1));
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back(0);
        const int fd = Sys(::mkostemp, buf.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat st;
        // A cleaner that opened the name before the lock was taken may have
        // removed it: the file is then nameless and another one is made.
        if (Sys(::flock, fd, LOCK_EX) == 0 && Sys(::fstat, fd, &st) == 0 && st.st_nlink > 0)
        {
            *path = buf.data();
            return fd;
        }
        Sys(::close, fd);
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

u64 FileSystemCallCount()
{
    return t_SystemCalls;
}

File* FileOpen(const char* path, FileAccess access, int* error, s64* size)
{
    if (!path || !*path)
    {
        SetError(error, ENOENT);
        return nullptr;
    }
    std::string os;
    if (access == eFileRead)
    {
        // The path as written first; only a missing one is looked up
        // without case.
        os = OsForm(path);
        int fd = Sys(::open, os.empty() ? "." : os.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        {
            const int missing = errno;
            std::string found;
            Resolve(path, &found);
            if (found != os)
                fd = Sys(::open, found.c_str(), O_RDONLY | O_CLOEXEC);
            else
                errno = missing;
        }
        if (fd < 0)
        {
            SetError(error, errno);
            return nullptr;
        }
        return Adopt(fd, size, error);
    }
    Resolve(path, &os);
    File* file = new File();
    file->m_Fd = -1;
    file->m_Replacing = false;
    switch (access)
    {
    case eFileAppend:
        if (IsReadOnly(os))
        {
            errno = EACCES;
            break;
        }
        file->m_Fd = Sys(::open, os.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (file->m_Fd >= 0 && Sys(::lseek, file->m_Fd, 0, SEEK_END) < 0)
        {
            int e = errno;
            Sys(::close, file->m_Fd);
            file->m_Fd = -1;
            errno = e;
        }
        break;
    case eFileWrite:
    case eFileReadWrite:
    {
        // A replacing write: a temporary file beside the target, renamed over
        // it at commit. The old file's permission bits are kept.
        // The rename would replace a file the caller may not write, which a
        // plain truncating open refuses.
        if (IsReadOnly(os))
        {
            errno = EACCES;
            break;
        }
        // The temporary name is cut so that it stays a valid name when the
        // target's own name is near the system's limit.
        std::string base = BaseOf(os);
        const size_t room = NAME_MAX - std::strlen("jx_") - std::strlen(kTempSuffix);
        if (base.size() > room)
            base.resize(room);
        const std::string folder = ParentOf(os);
        const std::string prefix = "jx_" + base + ".";
        RemoveStaleTemporaries(folder, prefix);
        std::string temp;
        file->m_Fd = CreateLockedTemporary(folder, prefix, &temp);
        if (file->m_Fd >= 0)
        {
            struct stat st;
            mode_t mode = 0666;
            if (Sys(::stat, os.c_str(), &st) == 0)
            {
                if (S_ISDIR(st.st_mode))
                {
                    Sys(::unlink, temp.c_str());
                    Sys(::close, file->m_Fd);
                    file->m_Fd = -1;
                    errno = EISDIR;
                    break;
                }
                mode = st.st_mode & 07777;
            }
            else
            {
                mode_t mask = Sys(::umask, 0);
                Sys(::umask, mask);
                mode = 0666 & ~mask;
            }
            Sys(::fchmod, file->m_Fd, mode);
            file->m_Replacing = true;
            file->m_FinalPath = os;
            file->m_TempPath = temp;
        }
        break;
    }
    default:
        errno = EINVAL;
        break;
    }
    if (file->m_Fd < 0)
    {
        SetError(error, errno);
        delete file;
        return nullptr;
    }
    if (size)
        *size = FileGetSize(file, nullptr);
    return file;
}

bool FileClose(File* file, bool commit, int* error)
{
    if (!file)
    {
        SetError(error, EBADF);
        return false;
    }
    bool ok = true;
    int err = 0;
    if (!file->m_Replacing)
    {
        if (Sys(::close, file->m_Fd) != 0)
        {
            ok = false;
            err = errno;
        }
        delete file;
        if (!ok)
            SetError(error, err);
        return ok;
    }
    // A replacing write keeps its temporary file open, and so locked, until
    // it is renamed or removed: an unlocked temporary is a dead writer's.
    if (commit && Sys(::fsync, file->m_Fd) != 0)
    {
        ok = false;
        err = errno;
    }
    if (ok && commit)
    {
        if (Sys(::rename, file->m_TempPath.c_str(), file->m_FinalPath.c_str()) != 0)
        {
            ok = false;
            err = errno;
            Sys(::unlink, file->m_TempPath.c_str());
        }
        else
            FsyncFolder(ParentOf(file->m_FinalPath));
    }
    else
        Sys(::unlink, file->m_TempPath.c_str());
    // After fsync the data is on disk; close reports nothing more about it.
    Sys(::close, file->m_Fd);
    delete file;
    if (!ok)
        SetError(error, err);
    return ok;
}

namespace
{
// One read call retried over signals; a short count is the caller's business.
template <typename ReadCall> bool ReadOnce(File* file, size_t* got, int* error, ReadCall read)
{
    if (got)
        *got = 0;
    if (!file)
    {
        SetError(error, EBADF);
        return false;
    }
    for (;;)
    {
        ssize_t n = read(file->m_Fd);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            SetError(error, errno);
            return false;
        }
        if (got)
            *got = size_t(n);
        return true;
    }
}
} // namespace

bool FileRead(File* file, void* data, size_t size, size_t* got, int* error)
{
    return ReadOnce(file, got, error, [&](int fd) { return Sys(::read, fd, data, size); });
}

bool FileReadAt(File* file, void* data, size_t size, u64 position, size_t* got, int* error)
{
    return ReadOnce(file, got, error, [&](int fd) { return Sys(::pread, fd, data, size, off_t(position)); });
}

bool FileWrite(File* file, const void* data, size_t size, size_t* written, int* error)
{
    size_t done = 0;
    if (written)
        *written = 0;
    if (!file)
    {
        SetError(error, EBADF);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (done < size)
    {
        ssize_t n = Sys(::write, file->m_Fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            SetError(error, n < 0 ? errno : EIO);
            if (written)
                *written = done;
            return false;
        }
        done += size_t(n);
    }
    if (written)
        *written = done;
    return true;
}

bool FileSeek(File* file, u64 position, int* error)
{
    if (!file)
    {
        SetError(error, EBADF);
        return false;
    }
    if (Sys(::lseek, file->m_Fd, off_t(position), SEEK_SET) < 0)
    {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool FileSeekEnd(File* file, int* error)
{
    if (!file)
    {
        SetError(error, EBADF);
        return false;
    }
    if (Sys(::lseek, file->m_Fd, 0, SEEK_END) < 0)
    {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool FileFlush(File* file, int* error)
{
    if (!file)
    {
        SetError(error, EBADF);
        return false;
    }
    if (Sys(::fdatasync, file->m_Fd) != 0 && errno != EINVAL && errno != EROFS)
    {
        SetError(error, errno);
        return false;
    }
    return true;
}

s64 FileGetSize(File* file, int* error)
{
    struct stat st;
    if (!file || Sys(::fstat, file->m_Fd, &st) != 0)
    {
        SetError(error, file ? errno : EBADF);
        return -1;
    }
    return s64(st.st_size);
}

bool FileExists(const char* path)
{
    std::string os;
    if (Resolve(path, &os) != ComponentCount(path))
        return false;
    struct stat st;
    return Sys(::stat, os.c_str(), &st) == 0 && S_ISREG(st.st_mode) && Sys(::access, os.c_str(), R_OK) == 0;
}

bool FileGetModifiedTime(const char* path, s64* seconds, int* error)
{
    std::string os;
    if (Resolve(path, &os) != ComponentCount(path))
    {
        SetError(error, ENOENT);
        return false;
    }
    struct stat st;
    if (Sys(::stat, os.c_str(), &st) != 0)
    {
        SetError(error, errno);
        return false;
    }
    if (seconds)
        *seconds = s64(st.st_mtime);
    return true;
}

bool FileDelete(const char* path, int* error)
{
    std::string os;
    if (Resolve(path, &os) != ComponentCount(path))
    {
        SetError(error, ENOENT);
        return false;
    }
    struct stat st;
    if (Sys(::stat, os.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    {
        SetError(error, EISDIR);
        return false;
    }
    if (Sys(::unlink, os.c_str()) != 0)
    {
        SetError(error, errno);
        return false;
    }
    return true;
}

bool FolderExists(const char* path)
{
    std::string os;
    if (Resolve(path, &os) != ComponentCount(path))
        return false;
    struct stat st;
    return Sys(::stat, os.empty() ? "." : os.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderCreate(const char* path, int* error)
{
    std::string os;
    Resolve(path, &os);
    if (os.empty())
        return true;
    if (Sys(::mkdir, os.c_str(), 0777) == 0)
        return true;
    int e = errno;
    struct stat st;
    if (e == EEXIST && Sys(::stat, os.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    SetError(error, e);
    return false;
}

bool FolderList(const char* path, FolderCallback callback, void* context, int* error)
{
    std::string os;
    if (Resolve(path, &os) != ComponentCount(path))
    {
        SetError(error, ENOENT);
        return false;
    }
    std::string folder = os.empty() ? "." : os;
    DIR* dir = Sys(::opendir, folder.c_str());
    if (!dir)
    {
        SetError(error, errno);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = Sys(::readdir, dir))
    {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.push_back(e->d_name);
    }
    Sys(::closedir, dir);
    // The order of the system the data were authored on: names compared
    // with ASCII letters upper-cased (ties broken byte-wise).
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b)
              {
                  size_t n = std::min(a.size(), b.size());
                  for (size_t i = 0; i < n; ++i)
                  {
                      char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
                      char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
                      if (x != y)
                          return u8char(x) < u8char(y);
                  }
                  if (a.size() != b.size())
                      return a.size() < b.size();
                  return a < b;
              });
    for (const std::string& name : names)
    {
        struct stat st;
        std::string full = Join(folder, name);
        if (Sys(::stat, full.c_str(), &st) != 0)
            continue; // a dangling link or an entry removed meanwhile
        FolderEntry entry;
        entry.m_Name = name.c_str();
        entry.m_IsFolder = S_ISDIR(st.st_mode);
        entry.m_Size = entry.m_IsFolder ? 0 : u64(st.st_size);
        if (callback)
            callback(entry, context);
    }
    return true;
}

bool CreateTempFolder(char* out, size_t outSize)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    std::string templ = base + "/jx_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!Sys(::mkdtemp, buf.data()))
        return false;
    std::string result = std::string("Z:") + buf.data() + "/";
    if (!CopyOut(result, out, outSize))
    {
        Sys(::rmdir, buf.data());
        return false;
    }
    return true;
}

} // namespace JxHost
