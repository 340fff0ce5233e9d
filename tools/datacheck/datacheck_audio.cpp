// The audio settings as the audio manager reads them: the sound effects by
// category and the banks that load them (each a package of its sounds'
// data), the music streams and the voice lines; and the lookups of a sound
// code and of a music stream.
#include "datacheck/datacheck_private.h"

#include <cstdio>

namespace JxDataCheck
{

namespace
{

constexpr const char* kSfxFile = "common/audio/sfx.xmc";
constexpr const char* kStreamsFile = "common/audio/streams.xmc";
constexpr const char* kVoicesFile = "common/audio/voices.xmc";
constexpr const char* kSfxFolder = "common/audio/sfx";
constexpr const char* kStreamFolder = "common/audio/streams";
constexpr const char* kVoiceFolder = "common/audio/voices/en";
// The sound world's platform code: a category for another platform is left out.
constexpr u32 kSoundPlatform = (u32('K') << 24) | (u32('H') << 16) | (u32('D') << 8);

} // namespace

// Collects what the later lookups need: sound codes by category, categories by bank, and the
// streams that have data. A missing effects file is reported and the streams are still read.
void CCheck::ReadAudio()
{
    m_AudioRead = true;
    std::unique_ptr<CKXmlNodeLite> sfx = m_Files.LoadXml(kSfxFile);
    if (sfx == nullptr)
    {
        Missing(kSfxFile, "the sound effects", "the file is missing or does not read");
    }
    else
    {
        ++m_Result.m_Files;
        for (const CKXmlNode* c = sfx->GetChild("category"); c != nullptr; c = c->GetNextSiblingSameName())
        {
            // The default is the platform itself, so a category without the attribute is kept.
            if (c->GetAttributeFourCC("platform", kSoundPlatform) != kSoundPlatform)
            {
                continue;
            }
            // Categories with the same id share one set, so their sounds add up.
            std::set<u32>& codes = m_Categories[FourCCText(c->GetAttributeFourCC("id", 0))];
            for (const CKXmlNode* s = c->GetChild("sound"); s != nullptr; s = s->GetNextSiblingSameName())
            {
                codes.insert(s->GetAttributeFourCC("id", 0));
            }
        }
        for (const CKXmlNode* b = sfx->GetChild("hdbank"); b != nullptr; b = b->GetNextSiblingSameName())
        {
            // Bank names are keyed through LowerText, and InBanks converts the names of the
            // context in the same way. Changing one side alone would break the lookup.
            std::vector<std::string>& categories = m_BankCategories[LowerText(Attribute(*b, "name"))];
            for (const CKXmlNode* c = b->GetChild("category"); c != nullptr; c = c->GetNextSiblingSameName())
            {
                categories.push_back(FourCCText(c->GetAttributeFourCC("id", 0)));
            }
        }
    }
    std::unique_ptr<CKXmlNodeLite> streams = m_Files.LoadXml(kStreamsFile);
    if (streams == nullptr)
    {
        Missing(kStreamsFile, "the music streams", "the file is missing or does not read");
        return;
    }
    ++m_Result.m_Files;
    for (const CKXmlNode* s = streams->GetChild("stream"); s != nullptr; s = s->GetNextSiblingSameName())
    {
        const std::string id = FourCCText(s->GetAttributeFourCC("id", 0));
        const std::string path = std::string(kStreamFolder) + "/" + Attribute(*s, "filename") + ".wav";
        Counted();
        // A stream whose data does not load is not registered.
        if (m_Files.Exists(path))
        {
            // Only streams with a file enter the set. A name that refers to a stream without data
            // is therefore reported at its own place too, besides the problem listed here.
            m_Streams.insert(FourCCOf(id));
        }
        else
        {
            Missing(kStreamsFile, "stream " + id, "music file " + path + " not found");
        }
    }
}

// Checks that the data of each bank's sounds is in the bank's package, then that the voice lines
// exist. ReadAudio must have run, since the banks come from m_BankCategories.
void CCheck::CheckAudio()
{
    // The file is loaded a second time because ReadAudio keeps the sound codes but not the names
    // of their data files. If it does not load, ReadAudio has already reported that.
    std::unique_ptr<CKXmlNodeLite> sfx = m_Files.LoadXml(kSfxFile);
    if (sfx != nullptr)
    {
        std::map<std::string, std::vector<std::pair<std::string, std::string>>> data; // category -> (sound, file)
        for (const CKXmlNode* c = sfx->GetChild("category"); c != nullptr; c = c->GetNextSiblingSameName())
        {
            auto& files = data[FourCCText(c->GetAttributeFourCC("id", 0))];
            for (const CKXmlNode* s = c->GetChild("sound"); s != nullptr; s = s->GetNextSiblingSameName())
            {
                // A sound may have several data files, and each becomes a pair of its own.
                for (const CKXmlNode* d = s->GetChild("data"); d != nullptr; d = d->GetNextSiblingSameName())
                {
                    files.push_back({FourCCText(s->GetAttributeFourCC("id", 0)), Attribute(*d, "file")});
                }
            }
        }
        for (const auto& bank : m_BankCategories)
        {
            const std::string name = std::string(kSfxFolder) + "/" + bank.first + ".msb";
            // Filled in step: references[i] describes where paths[i] is named, and found[i]
            // receives its result.
            std::vector<std::string> paths;
            std::vector<std::string> references;
            for (const std::string& category : bank.second)
            {
                // A category that the effects file does not define gets an empty list here and
                // adds no paths.
                for (const auto& sound : data[category])
                {
                    paths.push_back(std::string(kSfxFolder) + "/" + sound.second + ".wav");
                    references.push_back("bank " + bank.first + ", category " + category + ", sound " + sound.first);
                }
            }
            std::vector<bool> found;
            Counted();
            if (!m_Files.ExistsInPackage(name, std::string(kSfxFolder) + "/", paths, &found))
            {
                Missing(kSfxFile, "bank " + bank.first, "sound bank " + name + " not found or not a package");
                // Without the package there is nothing to search, so the bank gives one problem
                // and not one for each of its sounds.
                continue;
            }
            for (size_t i = 0; i < paths.size(); ++i)
            {
                Counted();
                if (!found[i])
                {
                    Missing(kSfxFile, references[i], "sound data " + paths[i] + " is not in " + name);
                }
            }
        }
    }
    std::unique_ptr<CKXmlNodeLite> voices = m_Files.LoadXml(kVoicesFile);
    if (voices == nullptr)
    {
        return;
    }
    ++m_Result.m_Files;
    for (const CKXmlNode* v = voices->GetChild("voice"); v != nullptr; v = v->GetNextSiblingSameName())
    {
        const std::string id = FourCCText(v->GetAttributeFourCC("id", 0));
        // The voice's own name comes first, followed by those of its variants. A missing attribute
        // reads as 0 and is skipped below.
        std::vector<u32> names{v->GetAttributeHex("name", 0)};
        for (const CKXmlNode* n = v->GetChild("variant"); n != nullptr; n = n->GetNextSiblingSameName())
        {
            names.push_back(n->GetAttributeHex("name", 0));
        }
        for (u32 name : names)
        {
            char file[16];
            // Voice files are named by eight upper-case hex digits with leading zeros: 0x1A2B
            // becomes 00001A2B.wav. With the closing zero this takes 9 of the 16 characters.
            std::snprintf(file, sizeof file, "%.8X", name);
            if (name != 0)
            {
                CheckFile(kVoicesFile, "voice " + id, "voice line", std::string(kVoiceFolder) + "/" + file + ".wav");
            }
        }
    }
}

// True if a category of one of the context's banks holds the code. Each bank is added to *banks
// before it is searched, so the list is complete when the result is false; after a hit it stops at
// the bank that matched.
bool CCheck::InBanks(const SContext& context, u32 id, std::string* banks) const
{
    for (const std::string& bank : context.m_Banks)
    {
        auto categories = m_BankCategories.find(LowerText(bank));
        *banks += (banks->empty() ? "" : ", ") + bank;
        // An unknown bank is skipped but stays in the list, so the message shows that it was
        // expected.
        if (categories == m_BankCategories.end())
        {
            continue;
        }
        for (const std::string& category : categories->second)
        {
            auto codes = m_Categories.find(category);
            // A bank can name a category that was left out for its platform. It has no entry in
            // m_Categories, so its sounds do not resolve.
            if (codes != m_Categories.end() && codes->second.count(id) != 0)
            {
                return true;
            }
        }
    }
    return false;
}

// With streamToo set, a music stream of that code is accepted as well. An empty code is counted
// and passes.
void CCheck::CheckSound(const SContext& context, const std::string& file, const std::string& reference,
                        const std::string& code, bool streamToo)
{
    Counted();
    if (code.empty())
    {
        return;
    }
    const u32 id = FourCCOf(code);
    std::string banks;
    if (InBanks(context, id, &banks) || (streamToo && m_Streams.count(id) != 0))
    {
        return;
    }
    Missing(file, reference,
            "sound \"" + code + "\" is in no category of the banks " + banks + (streamToo ? " nor in " : "") +
                (streamToo ? kStreamsFile : "") + " (" + context.m_Label + ")");
}

void CCheck::CheckMusic(const SContext& context, const std::string& file, const std::string& reference,
                        const std::string& code)
{
    Counted();
    std::string banks;
    // The order matters for the message: the banks are searched last, so when all three tests fail
    // the list of their names is complete. Unlike CheckSound, this accepts a stream or a bank
    // sound in every case.
    if (code.empty() || m_Streams.count(FourCCOf(code)) != 0 || InBanks(context, FourCCOf(code), &banks))
    {
        return;
    }
    Missing(file, reference,
            "music stream \"" + code + "\" is not in " + kStreamsFile + " nor a sound of the banks " + banks);
}

} // namespace JxDataCheck
