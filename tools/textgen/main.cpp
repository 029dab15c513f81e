// zarvi_textgen: checks the text data of app/i18n and writes the typed text
// tree. The build runs it whenever a data file changes; any fault in the
// data (a key one locale lacks or has too many, placeholders that differ
// between locales, counts that drifted) fails the build.
//
//   zarvi_textgen --data <app/i18n> --locale <member>:<folder>:<country>:<suffix> ...
//                 --fallback <folder> [--expect-groups N] [--expect-keys N]
//                 [--expect-parametrised N] [--expect-flat-only <folder>=N ...]
//                 [--out <dir>] [--walk-out <dir>]
//
// The first --locale is the base locale. Texts written "#TODO <key>" show
// the fallback locale's text; the tool reports how many do, per locale.
#include "catalog.h"
#include "emit.h"
#include "model.h"

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace textgen;

// What the command line asks for. An empty outDir or walkDir means that output isn't written, and
// a count in facts that no option sets keeps its default of -1, so buildModel leaves it unchecked.
struct Options {
    std::string dataDir;
    std::vector<LocaleSpec> locales;
    std::string fallback;
    Facts facts;
    std::string outDir;
    std::string walkDir;
};

// Takes plain decimal digits and nothing else, so "-1", "+5" and "" are refused and value stays as
// it was. An --expect option can therefore not switch its check off with -1; leaving the option
// out does that.
bool parseNumber(const std::string& text, int& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return true;
}

// Splits the text at its colons into exactly four parts: "english:en::En" gives "english", "en",
// "" and "En". spec is written only on success.
bool parseLocale(const std::string& text, LocaleSpec& spec)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ':'))
        parts.push_back(part);
    // getline yields no empty part after a trailing colon. Without this, "english:en:US:En:" would
    // count as four parts and pass; with it there are five and it is refused.
    if (!text.empty() && text.back() == ':')
        parts.push_back(std::string());
    // The country, parts[2], is optional and so isn't tested; the other three must be valid
    // segments.
    if (parts.size() != 4 || !isSegment(parts[0]) || !isSegment(parts[1]) || !isSegment(parts[3]))
        return false;
    spec = LocaleSpec{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

// Reads the arguments as pairs of name and value; no option stands alone. Repeating --locale adds
// a locale, in the order given, while a repeated single-value option keeps its last value.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "textgen: " << name << " needs a value\n";
            return false;
        }
        const std::string value = argv[++i];
        int number = 0;
        if (name == "--data") {
            options.dataDir = value;
        } else if (name == "--locale") {
            LocaleSpec spec;
            if (!parseLocale(value, spec)) {
                std::cerr << "textgen: --locale wants <member>:<folder>:<country>:<suffix>, not '" << value << "'\n";
                return false;
            }
            options.locales.push_back(spec);
        } else if (name == "--fallback") {
            // The number is parsed inside the condition, so a bad count matches no branch and ends
            // in the last else, which reports it as a bad value.
            options.fallback = value;
        } else if (name == "--expect-groups" && parseNumber(value, number)) {
            options.facts.groups = number;
        } else if (name == "--expect-keys" && parseNumber(value, number)) {
            options.facts.keys = number;
        } else if (name == "--expect-parametrised" && parseNumber(value, number)) {
            // The value splits at its first '=': "en=12" stores 12 under "en". The test for '='
            // comes first, so the substr calls have a real position to work from.
            options.facts.parametrised = number;
        } else if (name == "--expect-flat-only" && value.find('=') != std::string::npos &&
                   parseNumber(value.substr(value.find('=') + 1), number)) {
            options.facts.flatOnly[value.substr(0, value.find('='))] = number;
        } else if (name == "--out") {
            options.outDir = value;
        } else if (name == "--walk-out") {
            options.walkDir = value;
        } else {
            std::cerr << "textgen: unknown option or bad value: " << name << ' ' << value << '\n';
            return false;
        }
    }
    if (options.dataDir.empty() || options.locales.empty() || options.fallback.empty()) {
        std::cerr << "textgen: --data, --locale and --fallback are required\n";
        return false;
    }
    return true;
}

// The texts still to be written, per locale and top-level group.
void reportFallbacks(const Model& model, Diagnostics& diagnostics)
{
    // Goes through the tree keys alone, since buildModel sets the fallback flag on no flat-only
    // key. The order list keeps groups as first met, where the map would sort them by name.
    for (size_t i = 0; i < model.locales.size(); ++i) {
        const LocaleModel& locale = model.locales[i];
        std::map<std::string, int> perGroup;
        std::vector<std::string> order;
        int total = 0;
        for (int id = 0; id < model.treeKeyCount; ++id) {
            if (!locale.fallback[id])
                continue;
            const std::string& group = model.keys[id].segments.front();
            if (!perGroup.count(group))
                order.push_back(group);
            ++perGroup[group];
            ++total;
        }
        if (total == 0)
            continue;
        std::string detail;
        for (const std::string& group : order)
            detail += (detail.empty() ? "" : ", ") + group + " " + std::to_string(perGroup[group]);
        diagnostics.warning("'" + locale.spec.folder + "': " + std::to_string(total) + " of " +
                            std::to_string(model.treeKeyCount) + " texts are still to be written and show the '" +
                            model.locales[model.fallbackLocale].spec.folder + "' text (" + detail + ")");
    }
}

} // namespace

// Exits with 2 for a bad command line, 1 for faulty data or a failed write, and 0 otherwise.
int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
        return 2;

    Diagnostics diagnostics;
    // The groups and each locale are read before the first look at failed(), so one run reports
    // the reading errors of all the locales together.
    const std::vector<std::string> groups = readGroups(options.dataDir, diagnostics);
    std::vector<LocaleTexts> locales;
    for (const LocaleSpec& spec : options.locales)
        locales.push_back(readLocale(options.dataDir, groups, spec, diagnostics));

    Model model;
    // Building is skipped once reading has failed, which avoids a second wave of errors caused by
    // incomplete data.
    const bool built =
        !diagnostics.failed() && buildModel(groups, locales, options.fallback, options.facts, model, diagnostics);
    if (!built || diagnostics.failed()) {
        std::cerr << "textgen: " << diagnostics.errorCount()
                  << " error(s) in the text data; the text tree was not generated\n";
        return 1;
    }
    if (!options.walkDir.empty()) {
        if (!emitWalk(model, options.walkDir, diagnostics))
            return 1;
    }
    // The notice about unwritten texts belongs to writing the tree, so a run with just --walk-out
    // doesn't print it.
    if (!options.outDir.empty()) {
        reportFallbacks(model, diagnostics);
        if (!emitTree(model, options.outDir, diagnostics))
            return 1;
    }
    return 0;
}
