#pragma once
// Reading the text data: app/i18n/groups.txt and one folder per locale with a
// file per top-level group (and _flat_only.txt for keys the tree has no
// member for). Every problem found is reported with its file and line.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace textgen {

struct Location {
    std::string file;
    int line = 0;
};

// Collects errors and warnings and prints them as they come, in the form
// compilers use, so that editors can jump to the line.
class Diagnostics {
public:
    void error(const Location& where, const std::string& message);
    void error(const std::string& message);
    void warning(const std::string& message);
    int errorCount() const { return m_errors; }
    bool failed() const { return m_errors > 0; }

private:
    void print(const std::string& text);

    int m_errors = 0;
    int m_printed = 0;
};

// One line of a data file: a key with its text, or a key whose text is still
// to be written ("#TODO <key>").
struct TextLine {
    std::string key;
    bool missing = false;
    std::u32string text;
    Location where;
};

// How one locale is named: the AppLocale member, the data folder (which is
// also its language code), the optional country code and the suffix of its
// group types.
struct LocaleSpec {
    std::string member;
    std::string folder;
    std::string country;
    std::string suffix;
};

struct LocaleTexts {
    LocaleSpec spec;
    std::string folderPath; // the locale's data folder, as shown in messages
    std::vector<TextLine> tree; // in data order: group files in tree order
    std::vector<TextLine> flatOnly; // keys only the flat key map holds
    std::map<std::string, size_t> treeIndex;
    std::map<std::string, size_t> flatOnlyIndex;
};

inline constexpr std::string_view kFlatOnlyFile = "_flat_only.txt";

std::vector<std::string> readGroups(const std::string& dataDir, Diagnostics& diagnostics);
LocaleTexts readLocale(const std::string& dataDir, const std::vector<std::string>& groups, const LocaleSpec& spec,
                       Diagnostics& diagnostics);

// A segment of a key path: a letter, then letters, digits or underscores.
bool isSegment(std::string_view text);
std::vector<std::string> splitKey(std::string_view key);

// The parameter names of a text ("{name}"), in the order the text names them,
// repeats included.
std::vector<std::string> placeholders(const std::u32string& text);

// Decodes one JSON string literal that must fill `literal` exactly. On
// failure returns false and describes the fault in `error`.
bool decodeJsonString(std::string_view literal, std::u32string& out, std::string& error);

std::string toUtf8(const std::u32string& text);

} // namespace textgen
