/*
 * Reads the group list and the text files of a locale folder into ordered lines plus an index by
 * key. Raw lines are split into key and JSON string, the string is decoded into code points, and
 * the key is checked before the line is stored. The group list has to be read first, because it
 * decides which files are opened and which keys are accepted. A bad line is reported with its
 * place and skipped, so one run can show many faults; callers learn of them through the shared
 * diagnostics, not through a return value.
 */
#include "catalog.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace textgen {

namespace {

constexpr int kMaxPrintedMessages = 200;

// ASCII only, so neither an accented code point nor a byte of a multi-byte UTF-8 sequence counts
// as a letter.
bool isLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// Decodes UTF-8 into code points; false on a malformed sequence, an overlong
// form, a surrogate or a value past U+10FFFF.
bool decodeUtf8(std::string_view text, std::u32string& out)
{
    // The lead byte gives the number of continuation bytes and the smallest value that length may
    // carry. C0 80 would decode to 0, which is below 0x80, so it is refused as overlong.
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        int extra = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte has to lie inside the text before the loop reads it; a
        // single-byte character needs no such check.
        if (i + static_cast<size_t>(extra) >= text.size() && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += extra + 1;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly four digits starting at `at` and does not move the caller's position. On failure
// `value` may hold a partial number, so it counts only when the result is true.
bool readHex4(const std::u32string& text, size_t at, char32_t& value)
{
    if (at + 4 > text.size())
        return false;
    value = 0;
    for (size_t k = 0; k < 4; ++k) {
        const char32_t c = text[at + k];
        // The range check comes before the narrowing cast: U+0141 cut to one byte would be 0x41
        // and pass for the digit 'A'.
        const int digit = c < 0x80 ? hexValue(static_cast<char>(c)) : -1;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return true;
}

// Works on the path text alone, without touching the disk, and gives forward slashes on every
// platform, so messages look the same everywhere.
std::string displayPath(const fs::path& path)
{
    return path.lexically_normal().generic_string();
}

} // namespace

// The first 200 messages are printed, the next call prints the closing notice instead of its text,
// and later ones are silent. The error count is raised by the callers before this, so it stays
// exact beyond the limit.
void Diagnostics::print(const std::string& text)
{
    if (m_printed < kMaxPrintedMessages)
        std::cerr << text << '\n';
    else if (m_printed == kMaxPrintedMessages)
        std::cerr << "textgen: further messages left out\n";
    ++m_printed;
}

void Diagnostics::error(const Location& where, const std::string& message)
{
    ++m_errors;
    std::ostringstream line;
    line << where.file;
    if (where.line > 0)
        line << ':' << where.line;
    line << ": error: " << message;
    print(line.str());
}

void Diagnostics::error(const std::string& message)
{
    ++m_errors;
    print("textgen: error: " + message);
}

void Diagnostics::warning(const std::string& message)
{
    // Warnings always print: they are the report of texts still to write.
    std::cerr << "textgen: warning: " << message << '\n';
}

bool isSegment(std::string_view text)
{
    if (text.empty() || !isLetter(static_cast<unsigned char>(text.front())))
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (!isLetter(u) && !isDigit(u) && c != '_')
            return false;
    }
    return true;
}

// Empty pieces are kept: "a..b" gives "a", "" and "b", and an empty key gives one empty segment.
// The result therefore always has a first element, and isSegment can refuse the empty ones.
std::vector<std::string> splitKey(std::string_view key)
{
    std::vector<std::string> segments;
    size_t start = 0;
    while (true) {
        const size_t dot = key.find('.', start);
        segments.emplace_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return segments;
}

// Returns the names in order of appearance, repeats included. Braces around anything but a letter
// or underscore followed by letters, digits or underscores are plain text: "{count} of {0}" gives
// just "count".
std::vector<std::string> placeholders(const std::u32string& text)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != U'{')
            continue;
        size_t end = i + 1;
        if (end >= text.size() || !(isLetter(text[end]) || text[end] == U'_'))
            continue;
        while (end < text.size() && (isLetter(text[end]) || isDigit(text[end]) || text[end] == U'_'))
            ++end;
        // Without a closing brace `i` stays where it was, so the scan goes on inside the failed
        // name: "{a{b}" still finds "b".
        if (end < text.size() && text[end] == U'}') {
            std::string name;
            for (size_t k = i + 1; k < end; ++k)
                name.push_back(static_cast<char>(text[k]));
            names.push_back(name);
            i = end;
        }
    }
    return names;
}

// Decodes one whole literal, quotes included, and allows nothing around it, not even a trailing
// space. On failure `error` tells why, and `out` may be untouched or hold the part decoded so far.
bool decodeJsonString(std::string_view literal, std::u32string& out, std::string& error)
{
    std::u32string raw;
    if (!decodeUtf8(literal, raw)) {
        error = "the text is not valid UTF-8";
        return false;
    }
    // The length check refuses a lone quote, which would otherwise be both the opening and the
    // closing one.
    if (raw.size() < 2 || raw.front() != U'"') {
        error = "the text must be a JSON string in double quotes";
        return false;
    }
    out.clear();
    size_t i = 1;
    // At the top of each round `i` is at the next undecoded code point. The loop is left only by a
    // return: at the closing quote or at a fault.
    while (true) {
        if (i >= raw.size()) {
            error = "the JSON string has no closing quote";
            return false;
        }
        const char32_t c = raw[i];
        if (c == U'"') {
            if (i + 1 != raw.size()) {
                error = "something follows the closing quote of the JSON string";
                return false;
            }
            return true;
        }
        if (c < 0x20) {
            error = "a control character must be escaped inside a JSON string";
            return false;
        }
        if (c != U'\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= raw.size()) {
            error = "the JSON string ends inside an escape";
            return false;
        }
        const char32_t escape = raw[i + 1];
        i += 2;
        switch (escape) {
        case U'"':
            out.push_back(U'"');
            break;
        case U'\\':
            out.push_back(U'\\');
            break;
        case U'/':
            out.push_back(U'/');
            break;
        case U'b':
            out.push_back(U'\b');
            break;
        case U'f':
            out.push_back(U'\f');
            break;
        case U'n':
            out.push_back(U'\n');
            break;
        case U'r':
            out.push_back(U'\r');
            break;
        case U't':
            out.push_back(U'\t');
            break;
        case U'u': {
            char32_t unit = 0;
            if (!readHex4(raw, i, unit)) {
                error = "\\u must be followed by four hexadecimal digits";
                return false;
            }
            i += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                char32_t low = 0;
                if (i + 1 < raw.size() && raw[i] == U'\\' && raw[i + 1] == U'u' && readHex4(raw, i + 2, low) &&
                    low >= 0xDC00 && low <= 0xDFFF) {
                    i += 6;
                    out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    break;
                }
                error = "a high surrogate escape must be followed by a low one";
                return false;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                error = "a low surrogate escape without a high one";
                return false;
            }
            out.push_back(unit);
            break;
        }
        default:
            error = "unknown escape in the JSON string";
            return false;
        }
    }
}

// Picks the shortest form by value, the reverse of decodeUtf8: U+20AC becomes E2 82 AC. The input
// is not checked for surrogates or range; text from decodeJsonString has already been through
// that.
std::string toUtf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

// Reads a file into lines (without their line ends); a leading byte-order
// mark and the carriage returns of CRLF files are dropped.
bool readLines(const fs::path& path, std::vector<std::string>& lines)
{
    // Binary mode leaves line ends as they are on every platform, so the carriage returns are
    // removed by hand below.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content.erase(0, 3);
    std::string line;
    std::istringstream stream(content);
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Empty lines are kept as well, because callers take the line number from the position in
        // the list.
        lines.push_back(line);
    }
    return true;
}

// At least two segments are needed, a group and a name in it: "menu.open" passes, while "menu" and
// "menu." do not.
bool isKeyPath(std::string_view key)
{
    const std::vector<std::string> segments = splitKey(key);
    if (segments.size() < 2)
        return false;
    for (const std::string& segment : segments) {
        if (!isSegment(segment))
            return false;
    }
    return true;
}

// Reads one data file of a locale. `group` is the top-level group every key
// of the file must belong to, or empty for the flat-only file (any group).
void readTextFile(const fs::path& path, const std::string& group, const std::set<std::string>& groups,
                  std::vector<TextLine>& lines, std::map<std::string, size_t>& index, Diagnostics& diagnostics)
{
    std::vector<std::string> raw;
    const std::string file = displayPath(path);
    if (!readLines(path, raw)) {
        diagnostics.error(Location{file, 0}, "cannot read the file");
        return;
    }
    for (size_t n = 0; n < raw.size(); ++n) {
        const std::string& text = raw[n];
        const Location where{file, static_cast<int>(n + 1)};
        if (text.empty())
            continue;
        TextLine line;
        line.where = where;
        // Has to be tested before the general '#' case, which would swallow it as a comment. The
        // entry is stored with an empty text and marked missing, and its key goes through the same
        // checks as any other.
        if (text.rfind("#TODO ", 0) == 0) {
            line.key = text.substr(6);
            line.missing = true;
        } else if (text.front() == '#') {
            continue; // a comment
        } else {
            // Only the first space separates, so the JSON string may contain spaces itself. A line
            // starting with a space has no key and is refused.
            const size_t space = text.find(' ');
            if (space == std::string::npos || space == 0) {
                diagnostics.error(where, "a line must be '<key path> <JSON string>' or '#TODO <key path>'");
                continue;
            }
            line.key = text.substr(0, space);
            std::string fault;
            if (!decodeJsonString(std::string_view(text).substr(space + 1), line.text, fault)) {
                diagnostics.error(where, line.key + ": " + fault);
                continue;
            }
        }
        if (!isKeyPath(line.key)) {
            diagnostics.error(where, "'" + line.key +
                                         "' is not a key path (two or more segments joined by '.', each a letter "
                                         "followed by letters, digits or underscores)");
            continue;
        }
        const std::string first = splitKey(line.key).front();
        if (!group.empty() && first != group) {
            diagnostics.error(where, line.key + ": the key belongs to the group '" + first +
                                         "', not to this file's group '" + group + "'");
            continue;
        }
        // The flat-only file has no group of its own, so the first segment is checked against the
        // whole list instead.
        if (group.empty() && !groups.count(first)) {
            diagnostics.error(where, line.key + ": '" + first + "' is not a group of groups.txt");
            continue;
        }
        // The first listing wins; a later one is reported with the line of the first and dropped.
        if (index.count(line.key)) {
            diagnostics.error(where, line.key + ": the key is listed twice (first at line " +
                                         std::to_string(lines[index[line.key]].where.line) + ")");
            continue;
        }
        // The index holds positions in `lines`, so the size is taken before the append. Removing
        // or reordering lines afterwards would make it point at the wrong entries.
        index[line.key] = lines.size();
        lines.push_back(std::move(line));
    }
}

} // namespace

// Keeps the order of the file, which is also the order in which readLocale reads the group files.
// Names are not trimmed, so a trailing space makes a name invalid. An unreadable file gives an
// error and an empty list.
std::vector<std::string> readGroups(const std::string& dataDir, Diagnostics& diagnostics)
{
    const fs::path path = fs::path(dataDir) / "groups.txt";
    std::vector<std::string> raw;
    std::vector<std::string> groups;
    if (!readLines(path, raw)) {
        diagnostics.error(Location{displayPath(path), 0}, "cannot read the list of groups");
        return groups;
    }
    std::set<std::string> seen;
    for (size_t n = 0; n < raw.size(); ++n) {
        const std::string& name = raw[n];
        const Location where{displayPath(path), static_cast<int>(n + 1)};
        if (name.empty() || name.front() == '#')
            continue;
        if (!isSegment(name)) {
            diagnostics.error(where, "'" + name + "' is not a group name");
            continue;
        }
        // insert() tells whether the name was new, so the check and the recording are one step.
        if (!seen.insert(name).second) {
            diagnostics.error(where, "the group '" + name + "' is listed twice");
            continue;
        }
        groups.push_back(name);
    }
    return groups;
}

// Always returns a result, possibly a partial one; whether it is complete shows only in the
// diagnostics.
LocaleTexts readLocale(const std::string& dataDir, const std::vector<std::string>& groups, const LocaleSpec& spec,
                       Diagnostics& diagnostics)
{
    LocaleTexts texts;
    texts.spec = spec;
    const fs::path folder = fs::path(dataDir) / spec.folder;
    texts.folderPath = displayPath(folder);
    // Stops here because listing a folder that does not exist would throw further down.
    if (!fs::is_directory(folder)) {
        diagnostics.error(Location{displayPath(folder), 0}, "the locale folder is missing");
        return texts;
    }
    const std::set<std::string> groupSet(groups.begin(), groups.end());
    for (const std::string& group : groups) {
        const fs::path path = folder / (group + ".txt");
        // Every listed group must have its file, even one with no texts yet, while the flat-only
        // file below is optional.
        if (!fs::exists(path)) {
            diagnostics.error(Location{displayPath(path), 0}, "the file of the group '" + group + "' is missing");
            continue;
        }
        readTextFile(path, group, groupSet, texts.tree, texts.treeIndex, diagnostics);
    }
    const fs::path flatOnly = folder / std::string(kFlatOnlyFile);
    if (fs::exists(flatOnly))
        readTextFile(flatOnly, std::string(), groupSet, texts.flatOnly, texts.flatOnlyIndex, diagnostics);

    // A stray file would be a group nobody reads: refuse it.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".txt" || name == kFlatOnlyFile)
            continue;
        if (!groupSet.count(entry.path().stem().string()))
            diagnostics.error(Location{displayPath(entry.path()), 0}, "the file names no group of groups.txt");
    }
    for (const TextLine& line : texts.flatOnly) {
        if (texts.treeIndex.count(line.key))
            diagnostics.error(line.where, line.key + ": a flat-only key is also in the group's file");
    }
    return texts;
}

} // namespace textgen
