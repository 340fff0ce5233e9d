// Models as the 3-D resource manager and the actor loader read them: the
// actor "<stem>.kwo", its geometry bank "<stem>.geo" (meshes and materials),
// its own animations "<stem>.ani" and the animation description beside it
// (or the one the actor component names), whose animation files are
// "<directory>/<name>.ani". A material names its effect and its textures by
// key; the textures resolve in the folders loaded where the model is shown.
#include "datacheck/datacheck_private.h"

#include "jx_core/names/jx_crc32.h"
#include "scene/scene.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace JxDataCheck
{

namespace
{

// The line ends are dropped, a last line without one is kept, and an empty text gives no lines.
std::vector<std::string> DumpLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// The name a section's record line gives ("  <name> 'TAG', N bytes").
bool RecordLine(const std::string& line, std::string* name, std::string* tag)
{
    // The name may contain spaces: "  stone floor 'MESH', 120 bytes" gives "stone floor" and
    // "'MESH'", quotes included. Exactly two spaces must lead, so the deeper lines under a record
    // never match. Without a match the outputs are left as they were.
    static const std::regex record("^  (\\S.*) ('[A-Za-z0-9 ]{4}'|0x[0-9A-F]+), [0-9]+ bytes$");
    std::smatch m;
    if (!std::regex_match(line, m, record))
    {
        return false;
    }
    *name = m[1].str();
    *tag = m[2].str();
    return true;
}

// Gives the name an animation goes by: "anims/run.fast.ani" becomes "run.fast". The folder is cut
// off first so that a dot in a folder's name is not taken for the extension.
std::string AnimationName(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

// Only the built-in names are lower-cased here; the match relies on KeyBaseName giving lower case
// itself.
bool IsBuiltinEffect(const std::vector<std::string>& builtins, const std::string& effect)
{
    const std::string key = KeyBaseName(effect);
    return std::any_of(builtins.begin(), builtins.end(), [&](const std::string& b) { return LowerText(b) == key; });
}

} // namespace

// Adds the description's animations to the model. Problems are put in the list and not reported
// here, because the model is read once and kept, while CheckModel reports its list for every use.
void CCheck::ReadAnimationDescription(const std::string& path, SModel* model, std::vector<SProblem>* problems)
{
    std::unique_ptr<CKXmlNodeLite> root = m_Files.LoadXml(path);
    if (root == nullptr)
    {
        problems->push_back({path, "the animation description", "the file does not read"});
        return;
    }
    ++m_Result.m_Files;
    // Handles one group of animations, additive or layer, since both have the same form.
    auto group = [&](const CKXmlNode& g)
    {
        std::string directory = Attribute(g, "directory");
        // The slash is added only to a real directory; an empty one would otherwise give
        // "/run.ani".
        if (!directory.empty())
        {
            directory += "/";
        }
        for (const CKXmlNode* a = g.GetChild("anim"); a != nullptr; a = a->GetNextSiblingSameName())
        {
            const std::string file = directory + Attribute(*a, "name") + ".ani";
            Counted();
            if (!m_Files.Exists(file))
            {
                problems->push_back({path, "anim " + Attribute(*a, "name"), "animation file " + file + " not found"});
                // A missing file's animation is not added to the model, so CheckAnimation will
                // also report whoever asks for it.
                continue;
            }
            // A new_name takes the place of the file's name. For "moves/run.ani" the model answers
            // to "run"; with new_name "jog" it answers to "jog" and this entry adds no "run".
            std::string name = Attribute(*a, "new_name");
            model->m_Animations.insert(KCRC32StringNoCase((name.empty() ? AnimationName(file) : name).c_str()));
        }
    };
    // Only the first anim_additive element is read, but every anim_layer.
    if (const CKXmlNode* additive = root->GetChild("anim_additive"))
    {
        group(*additive);
    }
    for (const CKXmlNode* g = root->GetChild("anim_layer"); g != nullptr; g = g->GetNextSiblingSameName())
    {
        group(*g);
    }
}

// Builds the model by dumping its files to text and picking names out of the lines, so the
// patterns here must stay in step with the dump format of JxScene. Each part adds to what the
// earlier ones found.
void CCheck::ReadModel(const std::string& path, const std::string& descriptionPath, SModel* model,
                       std::vector<SProblem>* problems)
{
    const std::string stem = StripExtension(path);
    model->m_Actor = stem + ".kwo";
    std::vector<u8> bytes;
    // A missing actor leaves m_Found false and adds no problem; CheckModel words that message, as
    // it knows who asked for the model.
    if (!m_Files.Read(model->m_Actor, &bytes))
    {
        return;
    }
    ++m_Result.m_Files;
    model->m_Found = true;
    std::string text;
    // A partial dump is still used: the nodes and geometries in it are gathered after the problem
    // is noted.
    if (!JxScene::DumpKwo(bytes.data(), bytes.size(), false, &text))
    {
        problems->push_back({model->m_Actor, "the actor", "the actor file does not read whole"});
    }
    std::vector<u32> geometries;
    static const std::regex node("^\\s*'[A-Za-z0-9 ]{4}' \"([^\"]*)\"");
    static const std::regex geometry("^\\s*geometry 0x([0-9A-F]{8})");
    for (const std::string& line : DumpLines(text))
    {
        std::smatch m;
        if (std::regex_search(line, m, node))
        {
            model->m_Nodes.insert(KCRC32StringNoCase(m[1].str().c_str()));
        }
        else if (std::regex_search(line, m, geometry))
        {
            geometries.push_back(u32(std::stoul(m[1].str(), nullptr, 16)));
        }
    }
    // The geometry bank: meshes the entities draw and the materials.
    const std::string geo = stem + ".geo";
    std::set<u32> meshes;
    // The buffers are used again for each file, and text is cleared so that no lines of the
    // previous dump are left in it.
    if (m_Files.Read(geo, &bytes))
    {
        ++m_Result.m_Files;
        text.clear();
        if (!JxScene::DumpGeo(bytes.data(), bytes.size(), false, &text))
        {
            problems->push_back({geo, "the geometry bank", "the bank does not read whole"});
        }
        std::string section, material;
        static const std::regex effect("^    effect \"([^\"]*)\" name");
        static const std::regex texture("^    (\\S+) texture\\[[0-9]+\\] key 0x([0-9A-F]{8})$");
        for (const std::string& line : DumpLines(text))
        {
            std::string name, tag;
            std::smatch m;
            // A line without indent opens a section, named by what stands before the colon:
            // "meshes: 12" gives "meshes". The indented lines after it belong to that section.
            if (!line.empty() && line[0] != ' ')
            {
                section = line.substr(0, line.find(':'));
            }
            else if (RecordLine(line, &name, &tag))
            {
                // The record's name is kept because the effect and texture lines that follow do
                // not repeat it.
                material = name;
                if (section == "meshes")
                {
                    meshes.insert(KCRC32StringNoCase(name.c_str()));
                }
            }
            else if (section == "materials" && std::regex_search(line, m, effect))
            {
                model->m_Effects.push_back({material, m[1].str()});
            }
            else if (section == "materials" && std::regex_search(line, m, texture))
            {
                const u32 key = u32(std::stoul(m[2].str(), nullptr, 16));
                // A zero key names no texture, so there is nothing to look up.
                if (key != 0)
                {
                    model->m_Textures.push_back({material + ", " + m[1].str(), key});
                }
            }
        }
    }
    else if (!geometries.empty())
    {
        problems->push_back({model->m_Actor, "the actor's entities", "geometry bank " + geo + " not found"});
    }
    for (u32 key : geometries)
    {
        Counted();
        // With no meshes read the comparison is skipped; a missing bank thus gives one message and
        // not another for each entity.
        if (!meshes.empty() && meshes.count(key) == 0)
        {
            problems->push_back({model->m_Actor, "an entity", "mesh " + NameOf(key) + " is not in " + geo});
        }
    }
    // Its own animations, then those of its description.
    const std::string ani = stem + ".ani";
    // The model's own animation file is optional, and its absence is no problem.
    if (m_Files.Read(ani, &bytes))
    {
        ++m_Result.m_Files;
        text.clear();
        JxScene::DumpAni(bytes.data(), bytes.size(), false, &text);
        bool data = false;
        for (const std::string& line : DumpLines(text))
        {
            std::string name, tag;
            if (!line.empty() && line[0] != ' ')
            {
                // Only records under a heading that starts with "animation data" name animations;
                // the 14 is the length of that text.
                data = line.compare(0, 14, "animation data") == 0;
            }
            else if (data && RecordLine(line, &name, &tag))
            {
                model->m_Animations.insert(KCRC32StringNoCase(AnimationName(name).c_str()));
            }
        }
    }
    // A description given by the caller takes the place of the one beside the model. The default
    // may be absent without a message, but a given one must exist.
    const std::string description = descriptionPath.empty() ? stem + ".xmc" : descriptionPath;
    if (m_Files.Exists(description))
    {
        ReadAnimationDescription(description, model, problems);
    }
    else if (!descriptionPath.empty())
    {
        problems->push_back({model->m_Actor, "its animation description", descriptionPath + " not found"});
    }
}

// Reads a model the first time it is asked for and checks it in the given context every time. The
// reference returned stays valid while m_Models keeps the entry, since adding to a std::map does
// not move its elements; callers may hold on to it.
const SModel& CCheck::CheckModel(const SContext& context, const std::string& file, const std::string& reference,
                                 const std::string& path, const std::string& descriptionPath)
{
    Counted();
    // The description is part of the key because it adds animations: one actor with two
    // descriptions is two models. Lower-casing makes paths that differ only in case share an
    // entry.
    const std::string key = LowerText(path) + "|" + LowerText(descriptionPath);
    auto found = m_Models.find(key);
    if (found == m_Models.end())
    {
        std::vector<SProblem>& problems = m_ModelProblems[key];
        found = m_Models.emplace(key, SModel()).first;
        ReadModel(path, descriptionPath, &found->second, &problems);
    }
    const SModel& model = found->second;
    // Without an actor there is nothing further to check; the caller still gets a model, with
    // m_Found false.
    if (!model.m_Found)
    {
        Missing(file, reference, "model " + path + ": actor " + model.m_Actor + " not found");
        return model;
    }
    // These messages name the model's own files, not the file that refers to it.
    for (const SProblem& problem : m_ModelProblems[key])
    {
        Missing(problem.m_File, problem.m_Reference, problem.m_Why);
    }
    const std::string geo = StripExtension(path) + ".geo";
    // Textures are looked up again on every call, not just when the model is read, because the
    // folders come from the context: a texture can resolve in one level and be missing in another.
    for (const auto& texture : model.m_Textures)
    {
        Counted();
        if (!TextureKeyResolves(context, texture.second))
        {
            std::string folders;
            for (const std::string& f : context.m_TextureFolders)
            {
                folders += (folders.empty() ? "" : ", ") + f;
            }
            Missing(geo, "material " + texture.first,
                    "texture " + NameOf(texture.second) + " is in none of " + folders + " (" + context.m_Label + ")");
        }
    }
    for (const auto& effect : model.m_Effects)
    {
        Counted();
        // An effect passes if its name is empty, if it is built in, or if its file exists:
        // "fx/glow.fx" is looked for as "common/shaders/glow.kfx".
        const std::string kfx = "common/shaders/" + KeyBaseName(effect.second) + ".kfx";
        if (!effect.second.empty() && !IsBuiltinEffect(m_Options.m_BuiltinEffects, effect.second) &&
            !m_Files.Exists(kfx))
        {
            Missing(geo, "material " + effect.first,
                    "effect \"" + effect.second + "\" is neither built into the program nor " + kfx);
        }
    }
    return model;
}

void CCheck::CheckAnimation(const SModel& model, const std::string& modelPath, const std::string& file,
                            const std::string& reference, const std::string& name)
{
    Counted();
    // An empty name asks for nothing, and a model that was not found has been reported by
    // CheckModel, so neither gives a message here. The comparison is by case-folded hash, as the
    // names were stored.
    if (name.empty() || !model.m_Found || model.m_Animations.count(KCRC32StringNoCase(name.c_str())) != 0)
    {
        return;
    }
    Missing(file, reference, "animation \"" + name + "\" is none of model " + modelPath + "'s");
}

} // namespace JxDataCheck
