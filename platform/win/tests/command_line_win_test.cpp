#include "command_line_win.h"
#include "win_check.h"

using namespace zarvi::platform::win_impl;

WIN_TEST(WideToUtf8ConvertsValidAndRejectsInvalidText)
{
    struct Row {
        const wchar_t* input;
        std::string expected;
    };
    const Row rows[] = {
        {nullptr, ""},
        {L"", ""},
        {L"Zarvi", "Zarvi"},
        {L"\u00e4\u20ac", "\xc3\xa4\xe2\x82\xac"},
        {L"\u4f60\u597d", "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {L"\xD83D\xDE00", "\xf0\x9f\x98\x80"}, // a surrogate pair: one character
        {L"a\xD800"
         L"b",
         ""}, // unpaired high surrogate
        {L"\xDC00", ""}, // unpaired low surrogate
        {L"\xDE00\xD83D", ""}, // a pair in the wrong order
        {L"ok\xD83D", ""}, // high surrogate at the end
    };
    for (const Row& row : rows)
        CHECK_EQ(WideToUtf8(row.input), row.expected);
}

WIN_TEST(CommandLineArgumentsDropTheProgramNameAndKeepEmptyOnes)
{
    using Arguments = std::vector<std::string>;
    struct Row {
        const wchar_t* commandLine;
        Arguments expected;
    };
    const Row rows[] = {
        {L"Zarvi.exe", {}},
        {L"\"C:\\Program Files\\Zarvi\\Zarvi.exe\"", {}},
        {L"Zarvi.exe one two", {"one", "two"}},
        {L"Zarvi.exe \"with space\" \"\" last", {"with space", "", "last"}},
        {L"Zarvi.exe a\\\\\\\"b c\\d", {"a\\\"b", "c\\d"}},
        {L"Zarvi.exe \u00e4\u20ac \xD83D\xDE00", {"\xc3\xa4\xe2\x82\xac", "\xf0\x9f\x98\x80"}},
        // An argument that is not valid UTF-16 becomes empty; its place stays.
        {L"Zarvi.exe before \xD800x after", {"before", "", "after"}},
    };
    for (const Row& row : rows)
        CHECK_EQ(CommandLineArgumentsUtf8(row.commandLine), row.expected);
    CHECK_EQ(CommandLineArgumentsUtf8(nullptr), Arguments{});
}
