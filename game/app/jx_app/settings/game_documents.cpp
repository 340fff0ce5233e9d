/*
 * Reads a document into a node tree that the caller owns; the file is closed and deleted whether
 * or not the parse succeeds.
 */
#include "jx_app/settings/game_documents.h"

#include "jx_core/file/jx_file.h"

namespace game
{

std::unique_ptr<CKXmlNodeLite> LoadCompiledDocument(const char* path)
{
    CKFile* file = KFileOpen(path, eRead, KFILE_FLAG_QUIET);
    if (file == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<CKXmlNodeLite> root(new CKXmlNodeLite());
    const bool loaded = root->Load(file);
    file->Close();
    delete file;
    return loaded ? std::move(root) : nullptr;
}

} // namespace game
