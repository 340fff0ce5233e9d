/*
 * Names an address by mapping the module's file and scanning its ELF symbol tables. ElfSymbolName
 * checks the header and section table, turns the address into a module-relative one and tries each
 * symbol table through FindInTable. MapFile keeps the mappings in a small process-wide cache that
 * only grows, so pointers into it stay valid. Offsets read from the file are checked against its
 * size before the tables they locate are read.
 */
#include "host/crash/elf_symbols.h"

#include <atomic>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JxHost
{
namespace
{

struct Mapping
{
    char m_Path[256];
    const unsigned char* m_Data;
    std::size_t m_Size;
};

constexpr int kMaxMappings = 8;
Mapping s_Mappings[kMaxMappings];
std::atomic<int> s_MappingCount{0};
// Tried once and never waited for: a handler that interrupted the holder on the same thread would
// otherwise spin forever.
std::atomic_flag s_MappingLock = ATOMIC_FLAG_INIT;

bool SameText(const char* a, const char* b)
{
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    // Equal only if both stopped at the terminator: "ab" against "abc" compares 0 with 'c'.
    return *a == *b;
}

// The file mapped read-only, kept for later lookups; null when it cannot be
// opened or the cache is full.
const Mapping* MapFile(const char* path)
{
    int count = s_MappingCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (SameText(s_Mappings[i].m_Path, path))
            return &s_Mappings[i];

    // A second thread that faults at the same time simply gets no name.
    if (s_MappingLock.test_and_set(std::memory_order_acquire))
        return nullptr;
    const Mapping* result = nullptr;
    count = s_MappingCount.load(std::memory_order_relaxed);
    std::size_t len = 0;
    while (path[len])
        ++len;
    // A path of 255 characters still fits with its terminator; a longer one gets no mapping.
    if (count < kMaxMappings && len < sizeof(s_Mappings[0].m_Path))
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            struct stat st;
            if (fstat(fd, &st) == 0 && st.st_size > 0)
            {
                void* data = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
                if (data != MAP_FAILED)
                {
                    Mapping& m = s_Mappings[count];
                    for (std::size_t i = 0; i <= len; ++i)
                        m.m_Path[i] = path[i];
                    m.m_Data = static_cast<const unsigned char*>(data);
                    m.m_Size = std::size_t(st.st_size);
                    // Published last, with release, so a lock-free reader that counts this entry
                    // sees its path, data and size filled in.
                    s_MappingCount.store(count + 1, std::memory_order_release);
                    result = &m;
                }
            }
            // The mapping outlives the descriptor.
            close(fd);
        }
    }
    s_MappingLock.clear(std::memory_order_release);
    return result;
}

bool InFile(const Mapping& m, u64 offset, u64 size)
{
    // Subtracting avoids the overflow of offset + size. In a file of 100 bytes, offset 90 with
    // size 20 fails because only 10 remain.
    return offset <= m.m_Size && size <= m.m_Size - offset;
}

bool FindInTable(const Mapping& m, const Elf64_Shdr& symtab, uptr rel, char* out, std::size_t size)
{
    const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(m.m_Data);
    // sh_link is the section index of the table's names. The entry size must match, as the table
    // is walked as an Elf64_Sym array.
    if (symtab.sh_link >= eh->e_shnum || symtab.sh_entsize != sizeof(Elf64_Sym))
        return false;
    const Elf64_Shdr* sections = reinterpret_cast<const Elf64_Shdr*>(m.m_Data + eh->e_shoff);
    const Elf64_Shdr& strtab = sections[symtab.sh_link];
    if (!InFile(m, symtab.sh_offset, symtab.sh_size) || !InFile(m, strtab.sh_offset, strtab.sh_size))
        return false;

    const Elf64_Sym* syms = reinterpret_cast<const Elf64_Sym*>(m.m_Data + symtab.sh_offset);
    std::size_t count = symtab.sh_size / sizeof(Elf64_Sym);
    const Elf64_Sym* best = nullptr;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Elf64_Sym& s = syms[i];
        int type = ELF64_ST_TYPE(s.st_info);
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || s.st_shndx == SHN_UNDEF || s.st_value == 0)
            continue;
        if (rel < s.st_value)
            continue;
        // A sized symbol covers a half-open range: value 0x1000 with size 0x40 holds 0x103F but
        // not 0x1040. One without a size matches its exact address only.
        if (s.st_size ? rel < s.st_value + s.st_size : rel == s.st_value)
        {
            best = &s;
            break;
        }
    }
    if (!best || best->st_name >= strtab.sh_size)
        return false;

    const char* name = reinterpret_cast<const char*>(m.m_Data + strtab.sh_offset + best->st_name);
    // Stops the copy at the end of the string table even if the name has no terminator there.
    std::size_t limit = strtab.sh_size - best->st_name;
    std::size_t n = 0;
    while (n + 1 < size && n < limit && name[n])
    {
        out[n] = name[n];
        ++n;
    }
    out[n] = 0;
    // An empty name counts as not found, so the caller goes on to the next table.
    return n > 0;
}

} // namespace

bool ElfSymbolName(const char* path, uptr bias, uptr address, char* out, std::size_t size)
{
    if (!path || !path[0] || !out || size == 0)
        return false;
    out[0] = 0;
    const Mapping* m = MapFile(path);
    if (!m || m->m_Size < sizeof(Elf64_Ehdr))
        return false;
    const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(m->m_Data);
    if (eh->e_ident[EI_MAG0] != ELFMAG0 || eh->e_ident[EI_MAG1] != ELFMAG1 || eh->e_ident[EI_MAG2] != ELFMAG2 ||
        eh->e_ident[EI_MAG3] != ELFMAG3 || eh->e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    // FindInTable indexes the section table without checking its extent again, so all of it must
    // lie in the file.
    if (eh->e_shentsize != sizeof(Elf64_Shdr) || !InFile(*m, eh->e_shoff, u64(eh->e_shnum) * sizeof(Elf64_Shdr)))
        return false;
    // An address below the bias is outside the module, and the subtraction would wrap to a huge
    // value.
    if (address < bias)
        return false;
    uptr rel = address - bias;

    const Elf64_Shdr* sections = reinterpret_cast<const Elf64_Shdr*>(m->m_Data + eh->e_shoff);
    // The full table first; the dynamic one when the file is stripped.
    const Elf64_Word tables[2] = {SHT_SYMTAB, SHT_DYNSYM};
    for (Elf64_Word wanted : tables)
        for (unsigned i = 0; i < eh->e_shnum; ++i)
            if (sections[i].sh_type == wanted && FindInTable(*m, sections[i], rel, out, size))
                return true;
    return false;
}

} // namespace JxHost
