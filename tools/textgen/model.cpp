/*
 * Turns the texts read from each locale into one checked model that the emitters can write out.
 * The base locale's key order decides the groups and the key ids; the other locales are then
 * matched against it, unwritten texts are filled from the fallback locale, and parameters, counts
 * and C++ names are checked. Groups and keys refer to each other by index into the model's
 * vectors, and a locale's vectors are indexed by key id, so the order in which entries are added
 * matters. Most faults are reported without stopping, so that one run shows as many as possible.
 * The small naming functions serve the clash check at the end and must agree with the names the
 * generated code uses.
 */
#include "model.h"

#include <algorithm>
#include <set>

namespace textgen {

namespace {

// Words a member of the tree cannot be called: the language's keywords and
// alternative tokens, the macros Qt and the C library define in lower case,
// and the names the generated classes use themselves.
const std::set<std::string>& reservedWords()
{
    // Built on the first call and shared by later ones. A name that the generated classes newly
    // use for themselves has to be added here, or a segment of the data could take it.
    static const std::set<std::string> words = {
        "alignas",
        "alignof",
        "and",
        "and_eq",
        "asm",
        "auto",
        "bitand",
        "bitor",
        "bool",
        "break",
        "case",
        "catch",
        "char",
        "char8_t",
        "char16_t",
        "char32_t",
        "class",
        "compl",
        "concept",
        "const",
        "consteval",
        "constexpr",
        "constinit",
        "const_cast",
        "continue",
        "co_await",
        "co_return",
        "co_yield",
        "decltype",
        "default",
        "delete",
        "do",
        "double",
        "dynamic_cast",
        "else",
        "enum",
        "explicit",
        "export",
        "extern",
        "false",
        "final",
        "float",
        "for",
        "friend",
        "goto",
        "if",
        "import",
        "inline",
        "int",
        "long",
        "module",
        "mutable",
        "namespace",
        "new",
        "noexcept",
        "not",
        "not_eq",
        "nullptr",
        "operator",
        "or",
        "or_eq",
        "override",
        "private",
        "protected",
        "public",
        "register",
        "reinterpret_cast",
        "requires",
        "return",
        "short",
        "signed",
        "sizeof",
        "static",
        "static_assert",
        "static_cast",
        "struct",
        "switch",
        "template",
        "this",
        "thread_local",
        "throw",
        "true",
        "try",
        "typedef",
        "typeid",
        "typename",
        "union",
        "unsigned",
        "using",
        "virtual",
        "void",
        "volatile",
        "wchar_t",
        "while",
        "xor",
        "xor_eq",
        // Qt's keyword macros and lower-case macros of the C library and compilers.
        "signals",
        "slots",
        "emit",
        "foreach",
        "forever",
        "assert",
        "errno",
        "major",
        "minor",
        "makedev",
        "linux",
        "unix",
        "stdin",
        "stdout",
        "stderr",
        // Members of the generated classes.
        "root",
        "meta",
        "build",
        "keep",
        "lookupText",
        "fillText",
    };
    return words;
}

// For messages: {"count", "name"} gives "count, name", and an empty list gives "none" so that the
// sentence still reads.
std::string joinNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out.empty() ? "none" : out;
}

// Takes its list by value, so sorting leaves the caller's order alone; key.params depends on that
// order.
std::string sortedNames(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return joinNames(names);
}

// Joins the first count segments with dots: {"addons", "product", "title"} with 2 gives
// "addons.product". count must not exceed the number of segments.
std::string joinPath(const std::vector<std::string>& segments, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += (i ? "." : "") + segments[i];
    return out;
}

} // namespace

// "delete" becomes "delete_" while "title" stays as it is. The result can meet a sibling really
// called "delete_", which the claims at the end of buildModel catch.
std::string memberName(const std::string& segment)
{
    return reservedWords().count(segment) ? segment + "_" : segment;
}

// An underscore is dropped and raises the next character if that is a lower-case ASCII letter.
// "size_2x" gives "Size2x": the digit uses up the raise, so the x stays small. Different segments
// can give one result, as "image_crop" and "imageCrop" do, so callers can't take it as unique.
std::string upperCamel(const std::string& segment)
{
    std::string out;
    bool upper = true;
    for (const char c : segment) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        upper = false;
    }
    return out;
}

// "image_crop" gives "ImageCropArgs". No reserved word needs handling, as none in the list ends in
// "Args".
std::string argsTypeName(const std::string& segment)
{
    return upperCamel(segment) + "Args";
}

// Prefixes the raw segment, not its memberName: "delete" gives "m_delete", which is no reserved
// word and needs no underscore.
std::string storageName(const std::string& segment)
{
    return "m_" + segment;
}

// Fills model, which should arrive empty because entries are appended and indexes count from zero.
// Returns true if this call added no error. After false the model may be half filled and must not
// be emitted.
bool buildModel(const std::vector<std::string>& groups, const std::vector<LocaleTexts>& locales,
                const std::string& fallbackFolder, const Facts& facts, Model& model, Diagnostics& diagnostics)
{
    // The result compares against this count, so errors that were in diagnostics before the call
    // don't make it fail.
    const int errorsBefore = diagnostics.errorCount();
    if (facts.groups >= 0 && static_cast<int>(groups.size()) != facts.groups)
        diagnostics.error("groups.txt lists " + std::to_string(groups.size()) + " groups; the tree has " +
                          std::to_string(facts.groups));
    // The base locale is locales.front(), so there must be at least one.
    if (locales.empty())
        return false;

    // -1 marks "not found" here, replacing the model's default of 0, which would pass for the base
    // locale.
    model.fallbackLocale = -1;
    for (size_t i = 0; i < locales.size(); ++i) {
        if (locales[i].spec.folder == fallbackFolder)
            model.fallbackLocale = static_cast<int>(i);
    }
    if (model.fallbackLocale < 0) {
        diagnostics.error("the fallback locale '" + fallbackFolder + "' is not one of the locales");
        return false;
    }
    const LocaleTexts& base = locales.front();
    const LocaleTexts& fallback = locales[model.fallbackLocale];

    // The tree: the base locale's keys in its order.
    Group root;
    // The root goes in first to get index 0; the empty path in groupIndex leads to it, and
    // top-level groups have it as parent.
    root.stem = "Translations";
    model.groups.push_back(root);
    std::map<std::string, int> groupIndex{{"", 0}};
    for (const TextLine& line : base.tree) {
        Key key;
        key.path = line.key;
        key.segments = splitKey(line.key);
        int parent = 0;
        // Walks the proper prefixes of the path and creates the groups not met before. With
        // "addons.product.title" as the first key, depth 1 makes "addons" (index 1, parent 0),
        // depth 2 makes "addons.product" (index 2, parent 1), and the key then joins group 2.
        // Going from short to long puts a parent before its children.
        for (size_t depth = 1; depth < key.segments.size(); ++depth) {
            const std::string path = joinPath(key.segments, depth);
            auto found = groupIndex.find(path);
            if (found == groupIndex.end()) {
                Group group;
                group.path = path;
                group.segments.assign(key.segments.begin(), key.segments.begin() + depth);
                group.stem = "Translations";
                for (const std::string& segment : group.segments)
                    group.stem += upperCamel(segment);
                group.parent = parent;
                // The index is taken before the push, so it is the new group's own position.
                // Indexes are used rather than references because push_back can move the vector's
                // elements.
                const int index = static_cast<int>(model.groups.size());
                model.groups.push_back(group);
                model.groups[parent].members.push_back({true, index});
                found = groupIndex.emplace(path, index).first;
            }
            parent = found->second;
        }
        key.group = parent;
        // The key's id is the size of model.keys before it is added. Groups and keys share one
        // members list, which keeps them in the order of the data.
        model.groups[parent].members.push_back({false, static_cast<int>(model.keys.size())});
        model.keys.push_back(key);
    }
    // Fixed before flat-only keys are appended: ids below this number are tree keys, and the ones
    // from it upward are flat-only.
    model.treeKeyCount = static_cast<int>(model.keys.size());
    // Needs the finished groupIndex, since the clash can come from either side: "crop" may stand
    // before or after "crop.title" in the data.
    for (const Key& key : model.keys) {
        if (groupIndex.count(key.path))
            diagnostics.error(base.tree[base.treeIndex.at(key.path)].where,
                              key.path + ": the path is a key and also a group of other keys");
    }
    if (facts.keys >= 0 && model.treeKeyCount != facts.keys)
        diagnostics.error("the base locale '" + base.spec.folder + "' has " + std::to_string(model.treeKeyCount) +
                          " keys; the tree has " + std::to_string(facts.keys));

    // Every locale holds exactly the base locale's keys.
    for (const LocaleTexts& locale : locales) {
        for (const TextLine& line : base.tree) {
            if (!locale.treeIndex.count(line.key))
                diagnostics.error(Location{locale.folderPath + "/" + splitKey(line.key).front() + ".txt", 0},
                                  line.key + ": the key is missing in the locale '" + locale.spec.folder +
                                      "' (write it, or '#TODO " + line.key + "')");
        }
        for (const TextLine& line : locale.tree) {
            if (!base.treeIndex.count(line.key))
                diagnostics.error(line.where,
                                  line.key + ": the base locale '" + base.spec.folder + "' has no such key");
        }
    }

    // The flat-only keys, after the tree keys.
    std::map<std::string, int> flatOnlyIds;
    // Gives an id to each new flat-only path, continuing after the tree keys. Locales are visited
    // in order, so the first one that holds a path decides its place.
    for (const LocaleTexts& locale : locales) {
        for (const TextLine& line : locale.flatOnly) {
            if (line.missing)
                diagnostics.error(line.where, line.key + ": a flat-only key needs its text");
            if (groupIndex.count(line.key))
                diagnostics.error(line.where, line.key + ": the path is a group of the tree");
            // A path the tree holds, or one an earlier locale brought in, gets no second id. Two
            // locales with the same three flat-only keys add three ids, not six.
            if (base.treeIndex.count(line.key) || flatOnlyIds.count(line.key))
                continue;
            Key key;
            key.path = line.key;
            key.segments = splitKey(line.key);
            key.flatOnly = true;
            flatOnlyIds[line.key] = static_cast<int>(model.keys.size());
            model.keys.push_back(key);
        }
        const auto expected = facts.flatOnly.find(locale.spec.folder);
        const int want = expected == facts.flatOnly.end() ? 0 : expected->second;
        // Counts the locale's own lines, including those whose path another locale already added,
        // so the expected number doesn't depend on the other locales.
        if (static_cast<int>(locale.flatOnly.size()) != want)
            diagnostics.error("the locale '" + locale.spec.folder + "' has " + std::to_string(locale.flatOnly.size()) +
                              " flat-only keys; it should have " + std::to_string(want));
    }

    // Texts per locale; a missing text takes the fallback locale's.
    for (const LocaleTexts& locale : locales) {
        LocaleModel texts;
        texts.spec = locale.spec;
        // The three vectors get their full size now, covering flat-only ids too, so they can be
        // filled by id in any order. An id the locale lacks stays absent, with an empty text.
        texts.present.assign(model.keys.size(), false);
        texts.texts.assign(model.keys.size(), std::u32string());
        texts.fallback.assign(model.keys.size(), false);
        for (int id = 0; id < model.treeKeyCount; ++id) {
            const auto own = locale.treeIndex.find(model.keys[id].path);
            // The key's absence has already been reported above, so it is just left as not
            // present.
            if (own == locale.treeIndex.end())
                continue;
            texts.present[id] = true;
            const TextLine& line = locale.tree[own->second];
            if (!line.missing) {
                texts.texts[id] = line.text;
                continue;
            }
            const auto other = fallback.treeIndex.find(line.key);
            if (&locale == &fallback || other == fallback.treeIndex.end() || fallback.tree[other->second].missing) {
                diagnostics.error(line.where, line.key + ": the text is missing and the fallback locale '" +
                                                  fallback.spec.folder + "' has none either");
                continue;
            }
            texts.texts[id] = fallback.tree[other->second].text;
            // Marks the text as borrowed: the parameter check skips it, and the report of
            // unwritten texts counts it.
            texts.fallback[id] = true;
        }
        for (const TextLine& line : locale.flatOnly) {
            const auto id = flatOnlyIds.find(line.key);
            if (id == flatOnlyIds.end())
                continue;
            texts.present[id->second] = true;
            texts.texts[id->second] = line.text;
        }
        // Appended in the order of the input, so index i means the same locale in both vectors and
        // fallbackLocale fits either one. The parameter check relies on this.
        model.locales.push_back(std::move(texts));
    }

    // Parameters: the same names in every locale, each named once per text.
    for (int id = 0; id < static_cast<int>(model.keys.size()); ++id) {
        Key& key = model.keys[id];
        const LocaleModel* reference = nullptr;
        // The fallback locale's text sets the parameters and their order. A flat-only key may be
        // absent there, and then the first locale that holds it is used instead.
        if (model.locales[model.fallbackLocale].present[id])
            reference = &model.locales[model.fallbackLocale];
        for (const LocaleModel& locale : model.locales) {
            if (!reference && locale.present[id])
                reference = &locale;
        }
        if (!reference)
            continue;
        key.params = placeholders(reference->texts[id]);
        // A sorted copy for comparing, because languages may name parameters in a different order:
        // "{done} of {total}" and "{total}: {done}" agree. key.params itself keeps the order of
        // the text.
        std::vector<std::string> wanted = key.params;
        std::sort(wanted.begin(), wanted.end());
        for (size_t i = 0; i < locales.size(); ++i) {
            const LocaleModel& locale = model.locales[i];
            // A borrowed text is a copy of the fallback's, so comparing it would only repeat a
            // fault under another locale.
            if (!locale.present[id] || locale.fallback[id])
                continue;
            std::vector<std::string> names = placeholders(locale.texts[id]);
            // Tree and flat-only keys live in separate lists, each with its own index. The present
            // flag tested above is what makes at() find the path.
            const auto where = key.flatOnly ? locales[i].flatOnly[locales[i].flatOnlyIndex.at(key.path)].where
                                            : locales[i].tree[locales[i].treeIndex.at(key.path)].where;
            std::vector<std::string> sorted = names;
            std::sort(sorted.begin(), sorted.end());
            // After sorting, equal names lie side by side, so one look at neighbours finds a
            // repeat anywhere in the text.
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                diagnostics.error(where, key.path + ": a parameter is named twice in the text");
            // Repeats are dropped on both sides before comparing, so "{count} {count}" against
            // "{count}" gives the error about the repeat and not a second one about different
            // parameters.
            sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
            std::vector<std::string> wantedUnique = wanted;
            wantedUnique.erase(std::unique(wantedUnique.begin(), wantedUnique.end()), wantedUnique.end());
            if (sorted != wantedUnique)
                diagnostics.error(where, key.path + ": the parameters are " + sortedNames(names) + ", but in '" +
                                             reference->spec.folder + "' they are " + sortedNames(key.params));
        }
        key.params.erase(std::unique(key.params.begin(), key.params.end()), key.params.end());
        // Keeps the first occurrence of each name and the order of the text: "{count} {name}
        // {count}" leaves count, name. unique removes neighbours alone, so it couldn't do this
        // without sorting.
        std::vector<std::string> ordered;
        for (const std::string& name : key.params) {
            if (std::find(ordered.begin(), ordered.end(), name) == ordered.end())
                ordered.push_back(name);
        }
        key.params = ordered;
        // parametrisedCount leaves flat-only keys out, while maxParams below takes them in.
        if (!key.params.empty() && !key.flatOnly)
            ++model.parametrisedCount;
        model.maxParams = std::max(model.maxParams, static_cast<int>(key.params.size()));
    }
    if (facts.parametrised >= 0 && model.parametrisedCount != facts.parametrised)
        diagnostics.error("the tree has " + std::to_string(model.parametrisedCount) +
                          " parametrised keys; it should have " + std::to_string(facts.parametrised));

    // The top-level groups follow groups.txt.
    std::vector<std::string> topLevel;
    // A key directly under the root shows up as "?", which is no valid segment, so it makes the
    // comparison with the groups fail.
    for (const Group::Member& member : model.groups[0].members)
        topLevel.push_back(member.isGroup ? model.groups[member.index].segments.back() : "?");
    // Compares names and order together. A listed group without keys never entered the tree, so it
    // is missing from topLevel and causes the error too.
    if (topLevel != groups)
        diagnostics.error("the groups with keys (" + std::to_string(topLevel.size()) +
                          ") are not the groups of groups.txt in its order");

    // C++ names: unique within each class and across the group types.
    std::set<std::string> stems;
    for (const Group& group : model.groups) {
        // The stem joins segments without a separator, so separate paths can meet: "image.crop"
        // and "image_crop" both give "TranslationsImageCrop".
        if (!stems.insert(group.stem).second)
            diagnostics.error("two groups are both named " + group.stem + " in C++ (one is " + group.path + ")");
        std::map<std::string, std::string> names;
        // Records who took a name within the current group; names starts empty for each group, so
        // equal names in different groups are fine. emplace leaves an existing entry alone, so the
        // message can name the first owner beside the new one.
        auto claim = [&](const std::string& name, const std::string& what) {
            const auto [it, fresh] = names.emplace(name, what);
            if (!fresh)
                diagnostics.error("in the group '" + (group.path.empty() ? std::string("(root)") : group.path) + "', " +
                                  what + " and " + it->second + " are both '" + name + "' in C++");
        };
        for (const Group::Member& member : group.members) {
            if (member.isGroup) {
                const std::string& segment = model.groups[member.index].segments.back();
                claim(memberName(segment), "the group " + model.groups[member.index].path);
                // A group takes two names in its parent, so a group "crop" also clashes with a
                // sibling called "m_crop".
                claim(storageName(segment), "the group " + model.groups[member.index].path);
            } else {
                const Key& key = model.keys[member.index];
                claim(memberName(key.segments.back()), "the key " + key.path);
                // Only a key with parameters claims an arguments name. With parameters, the keys
                // "image_crop" and "imageCrop" have different member names but would both claim
                // "ImageCropArgs".
                if (!key.params.empty())
                    claim(argsTypeName(key.segments.back()), "the arguments of " + key.path);
            }
        }
    }
    return diagnostics.errorCount() == errorsBefore;
}

} // namespace textgen
