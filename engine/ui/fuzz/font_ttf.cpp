// Any bytes as a ".ttf" file in the fonts folder: scanned, then built at
// one of a few sizes, plain or outlined, and kerned.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/file/jx_file_system.h"
#include "jx_core/string/jx_string_format.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/text/jx_text_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// The fonts folder as the input alone, read-only, from memory: writing each
// input into a file, listing the folder (each listing allocates a block the
// sanitizer fills) and reading the file twice took a third of an input.
class CFontInputProvider : public IKFileProvider
{
public:
    CFontInputProvider()
    {
        KFileResolvePath("common/fonts/fuzz.ttf", 0, m_Path, sizeof m_Path);
        KFileResolvePath("common/fonts", 0, m_Folder, sizeof m_Folder - 1);
        const size_t n = std::strlen(m_Folder);
        if (n != 0 && m_Folder[n - 1] != '\\')
        {
            m_Folder[n] = '\\';
            m_Folder[n + 1] = 0;
        }
    }
    void SetInput(const uint8_t* data, size_t size)
    {
        static uint8_t empty = 0;
        m_Data = size != 0 ? const_cast<uint8_t*>(data) : &empty;
        m_Size = u32(size);
    }
    bool FindEntry(const char* resolvedPath, bool* readWhole) override
    {
        *readWhole = true;
        return m_Path[0] != 0 && KStrEqualsNoCase(resolvedPath, m_Path);
    }
    CKFile* OpenEntry(const char* resolvedPath, u32 mode, u32 flags, void*, u32, KMemory::CAllocator*, bool) override
    {
        bool whole = true;
        if (mode != eRead || !FindEntry(resolvedPath, &whole))
        {
            return nullptr;
        }
        std::unique_ptr<CKMemoryFile> file(new CKMemoryFile());
        if (!file->OpenMemory(m_Data, m_Size, m_Size, mode, flags, resolvedPath))
        {
            return nullptr;
        }
        return file.release();
    }
    u32 ListFolder(const char* resolvedFolder, CKFileNameSet* seen, CKFileList* list) override
    {
        const u32 hash = CKFileNameSet::HashName("fuzz.ttf");
        if (!KStrEqualsNoCase(resolvedFolder, m_Folder) || seen->Contains(hash))
        {
            return 0;
        }
        list->Append("fuzz.ttf", false, m_Size);
        seen->Insert(hash);
        return 1;
    }

private:
    char m_Path[KFILE_MAX_PATH] = {};
    char m_Folder[KFILE_MAX_PATH] = {};
    uint8_t* m_Data = nullptr;
    u32 m_Size = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CFontInputProvider* input = []
    {
        // A data root below a file: every lookup on the disk fails at its
        // first step, without listing a folder.
        KSetDataRoot("Z:/dev/null/jx_fuzz_font/");
        auto* provider = new CFontInputProvider();
        KFileSetProvider(provider);
        return provider;
    }();
    input->SetInput(data, size);
    // One manager for the process, reset to its new state for every input:
    // building one made and zeroed its tables each time, most of the run.
    static CKTextManager manager;
    manager.Reset();
    const char* face = manager.GetFaceName("fuzz");
    const u32 codes[] = {0x41, 0x42, 0x20, 0x416, 0xFFFF};
    // The last byte picks one of the six builds (three sizes, plain or
    // outlined), so each input builds its face once: building all six took
    // six times as long and found nothing one build per input does not.
    static const s32 kPixels[] = {1, 12, 40};
    const u8 pick = size != 0 ? data[size - 1] : 0;
    const s32 pixels = kPixels[pick % 3];
    CKTextFontStyle style;
    style.m_CharsetFlags = pixels == 12 ? 0x3E : 0x100;
    style.m_ExtraCodePoints = codes;
    style.m_ExtraCount = 5;
    style.m_Outline = u8((pick / 3) % 2);
    style.m_OutlineWidth = 1.5f;
    const u32 id = manager.LoadFont(face, pixels, &style);
    if (CKTextFont* font = manager.GetFont(id))
    {
        (void)font->GetKerning('A', 'B');
        (void)font->FindGlyph('A');
    }
    manager.ReleaseFont(id);
    return 0;
}
