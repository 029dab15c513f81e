/*
 * Tests finding an editor installation, quoting its command line and starting it. The search cases
 * build a throwaway folder tree and point the Program Files variables at it, so the result does
 * not depend on what the machine has installed. For the start, this program is copied into the
 * tree as Photoshop.exe; the copy writes the arguments it received to a file, and the test reads
 * them back and compares. The tree and the changed variables are undone by destructors, also when
 * a case ends early by a return.
 */
#include "command_line_win.h"
#include "external_editor_win.h"
#include "process_launcher_win.h"
#include "win32_api.h"
#include "win_check.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zarvi::platform::win_impl;

namespace zarvi::win_test {

// A copy of this program named Photoshop.exe records its arguments here
// (beside itself), each as UTF-8 followed by a NUL, and exits.
const wchar_t* const kRecordedArgumentsFile = L"arguments.txt";

// Goes by the file name alone, whatever the folder. The comparison ignores letter case, and -1
// tells it that the second string ends at its NUL.
bool isEditorStandIn()
{
    const std::wstring own = ownPath();
    const size_t slash = own.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? own : own.substr(slash + 1);
    return ::CompareStringOrdinal(name.c_str(), int(name.size()), L"Photoshop.exe", -1, TRUE) == CSTR_EQUAL;
}

// Returns 0 once the file is in place, and a different code for each step that can fail: 3 for
// creating, 4 for writing, 5 for renaming. The test compares the exit code with 0, so a failure
// names its step.
int runAsEditorStandIn()
{
    const std::wstring own = ownPath();
    const std::wstring folder = own.substr(0, own.find_last_of(L"\\/"));
    std::string content;
    for (const std::string& argument : CommandLineArgumentsUtf8()) {
        content += argument;
        // The NUL ends an argument rather than separating two, so an empty one still leaves a
        // byte: "a" and "" are stored as a, NUL, NUL.
        content.push_back('\0');
    }
    // Written whole, then renamed: a reader never sees half of it.
    const std::wstring partial = folder + L"\\arguments.partial";
    const std::wstring done = folder + L"\\" + kRecordedArgumentsFile;
    HANDLE file =
        ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr);
    ::CloseHandle(file);
    // A short write counts as a failure too, and the partial file is then not renamed.
    if (!ok || written != content.size())
        return 4;
    return ::MoveFileExW(partial.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}

} // namespace zarvi::win_test

using namespace zarvi::win_test;

namespace {

// Three minutes: an upper limit for waiting on the child, so that a hanging one fails the case
// instead of blocking the run.
constexpr DWORD kHangGuardMs = 180000;

// A fake Program Files tree in the temporary folder, removed afterwards.
struct FakeInstallTree {
    std::wstring base;
    // The order matters: a folder can be removed only when it is empty, so what was made inside it
    // has to go first.
    std::vector<std::wstring> created; // removed in reverse order
    FakeInstallTree()
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // The process id keeps two runs at the same time out of each other's folders.
        base = std::wstring(temp) + L"zarvi-editor-" + std::to_wstring(::GetCurrentProcessId());
        folder(base);
    }
    // Entries do not say whether they are files or folders. DeleteFileW fails on a folder, and
    // RemoveDirectoryW then takes it.
    ~FakeInstallTree()
    {
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (!::DeleteFileW(it->c_str()))
                ::RemoveDirectoryW(it->c_str());
    }
    // Makes one level; the parent must exist. A folder that is already there is not recorded
    // again, so a parent shared by several calls, such as "Program Files\Adobe", is listed once,
    // ahead of its contents. The path comes back in either case.
    std::wstring folder(const std::wstring& path)
    {
        if (::CreateDirectoryW(path.c_str(), nullptr))
            created.push_back(path);
        return path;
    }
    // Makes every folder of `relative` under base; the path made.
    std::wstring folders(const std::wstring& relative)
    {
        std::wstring path = base;
        size_t start = 0;
        while (start <= relative.size()) {
            // Without a further backslash, find gives npos and min cuts it to the length. For
            // "A\B" the first round makes base\A with end 1, the second base\A\B with end 3; start
            // is then 4, past the size, and the loop stops.
            const size_t end = std::min(relative.find(L'\\', start), relative.size());
            path += L'\\' + relative.substr(start, end - start);
            folder(path);
            start = end + 1;
        }
        return path;
    }
    // An empty file, or a copy of this program.
    std::wstring file(const std::wstring& path, bool copyOfThisProgram = false)
    {
        bool ok = false;
        // The copy has to be a real executable for the case that starts it. The search cases look
        // at names and file kind, so an empty file is enough there.
        if (copyOfThisProgram) {
            ok = ::CopyFileW(ownPath().c_str(), path.c_str(), FALSE) != FALSE;
        } else {
            HANDLE handle =
                ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ok = handle != INVALID_HANDLE_VALUE;
            if (ok)
                ::CloseHandle(handle);
        }
        if (ok)
            created.push_back(path);
        return path;
    }
};

// Sets an environment variable for the case and puts the old value back.
struct ScopedVariable {
    std::wstring name;
    std::wstring old;
    bool had = false;
    ScopedVariable(const wchar_t* variable, const wchar_t* value) : name(variable)
    {
        wchar_t buffer[4096];
        const DWORD length = ::GetEnvironmentVariableW(variable, buffer, 4096);
        // On success the length leaves out the NUL. Zero means unset or empty, and a value of 4096
        // or more means the buffer was too small and holds nothing usable.
        had = length > 0 && length < 4096;
        if (had)
            old.assign(buffer, length);
        ::SetEnvironmentVariableW(variable, value);
    }
    // A null value deletes the variable, so one that was unset before is unset again and not left
    // empty.
    ~ScopedVariable() { ::SetEnvironmentVariableW(name.c_str(), had ? old.c_str() : nullptr); }
};

// Makes wide paths comparable with the narrow strings the checks expect.
std::vector<std::string> utf8(const std::vector<std::wstring>& texts)
{
    std::vector<std::string> converted;
    for (const std::wstring& text : texts)
        converted.push_back(WideToUtf8(text.c_str()));
    return converted;
}

// Takes its argument by value, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

} // namespace

WIN_TEST(ProgramFilesRootsComeFromBothVariablesOrTheirDefaults)
{
    {
        // Both variables are restored at the end of each block, so the next block starts from the
        // original environment.
        ScopedVariable programFiles(L"ProgramFiles", L"D:\\Apps");
        ScopedVariable x86(L"ProgramFiles(x86)", L"D:\\Apps (x86)");
        CHECK_EQ(utf8(ProgramFilesRoots()), (std::vector<std::string>{"D:\\Apps", "D:\\Apps (x86)"}));
    }
    {
        ScopedVariable programFiles(L"ProgramFiles", nullptr);
        // One variable is unset and the other empty: both must lead to the default folder.
        ScopedVariable x86(L"ProgramFiles(x86)", L"");
        CHECK_EQ(utf8(ProgramFilesRoots()), (std::vector<std::string>{"C:\\Program Files", "C:\\Program Files (x86)"}));
    }
    {
        // A 32-bit system names one folder twice: it is searched once.
        ScopedVariable programFiles(L"ProgramFiles", L"C:\\Program Files");
        // The two values differ in letter case only, so the duplicate is found by a comparison
        // that ignores it. The spelling of the first one is kept.
        ScopedVariable x86(L"ProgramFiles(x86)", L"c:\\program files");
        CHECK_EQ(utf8(ProgramFilesRoots()), (std::vector<std::string>{"C:\\Program Files"}));
    }
}

WIN_TEST(TheScanTakesAdobePhotoshopFoldersHoldingTheExecutableOnly)
{
    FakeInstallTree tree;
    const std::wstring programFiles = tree.folders(L"Program Files");
    const std::wstring x86 = tree.folders(L"Program Files (x86)");
    // This install and the next are the two that must be found, one under each root. Everything
    // created after them is a near miss.
    const std::wstring taken2024 =
        tree.file(tree.folders(L"Program Files\\Adobe\\Adobe Photoshop 2024") + L"\\Photoshop.exe");
    const std::wstring takenCs6 =
        tree.file(tree.folders(L"Program Files (x86)\\Adobe\\Adobe Photoshop CS6") + L"\\Photoshop.exe");
    // Other letter case, no executable, another product, a file, the executable in a sub-folder.
    tree.file(tree.folders(L"Program Files\\Adobe\\adobe photoshop 2026") + L"\\Photoshop.exe");
    tree.folders(L"Program Files\\Adobe\\Adobe Photoshop 2023");
    tree.file(tree.folders(L"Program Files\\Adobe\\Adobe Illustrator 2025") + L"\\Photoshop.exe");
    // A file whose name fits the pattern for folders: the name alone must not be enough.
    tree.file(programFiles + L"\\Adobe\\Adobe Photoshop 2027");
    tree.file(tree.folders(L"Program Files\\Adobe\\Adobe Photoshop 2028\\Support") + L"\\Photoshop.exe");
    // Directly under the root, outside "Adobe".
    tree.file(tree.folders(L"Program Files\\Adobe Photoshop 2029") + L"\\Photoshop.exe");

    ScopedVariable programFilesVariable(L"ProgramFiles", programFiles.c_str());
    ScopedVariable x86Variable(L"ProgramFiles(x86)", x86.c_str());
    // The lower-case "adobe photoshop 2026" is missing from the expected list, so the folder name
    // is matched with its letter case. Both sides are sorted because this check is about which
    // installs are found, not their order.
    CHECK_EQ(sorted(utf8(FindEditorInstalls())), sorted(utf8({taken2024, takenCs6})));
    // Roots in their order; a missing root gives nothing.
    CHECK_EQ(utf8(FindEditorInstallsUnder({x86, tree.base + L"\\gone", programFiles})), utf8({takenCs6, taken2024}));
    // An empty root counts like a missing one; it must not turn into a search from the current
    // drive's root.
    CHECK(FindEditorInstallsUnder({tree.base + L"\\gone", L""}).empty());
}

WIN_TEST(APickedPathIsTheExecutableOrAFolderHoldingIt)
{
    FakeInstallTree tree;
    const std::wstring install = tree.folders(L"Adobe Photoshop 2025");
    const std::wstring exe = tree.file(install + L"\\Photoshop.exe");
    const std::wstring upperFolder = tree.folders(L"Upper");
    const std::wstring upperExe = tree.file(upperFolder + L"\\PHOTOSHOP.EXE");
    const std::wstring other = tree.file(install + L"\\Other.exe");
    const std::wstring empty = tree.folders(L"Empty");
    // A folder bearing the executable's name, inside "Empty". It must be refused when picked
    // itself, and must not make "Empty" count as an install.
    const std::wstring folderNamedLikeTheExe = tree.folders(L"Empty\\Photoshop.exe");

    struct Row {
        std::wstring path;
        std::wstring expected;
    };
    // A picked executable comes back as spelled, while a picked folder gets "\Photoshop.exe"
    // appended, with a single backslash even if the folder already ended in one.
    const Row rows[] = {
        {exe, exe},
        {upperExe, upperExe},
        {install, install + L"\\Photoshop.exe"},
        {install + L"\\", install + L"\\Photoshop.exe"},
        {upperFolder, upperFolder + L"\\Photoshop.exe"}, // the file system ignores the letter case
        {other, L""},
        {empty, L""},
        {folderNamedLikeTheExe, L""},
        {tree.base + L"\\gone\\Photoshop.exe", L""},
        {L"", L""},
    };
    for (const Row& row : rows)
        CHECK_EQ(WideToUtf8(EditorExecutableAt(row.path).c_str()), WideToUtf8(row.expected.c_str()));
}

WIN_TEST(ArgumentsAreQuotedSoTheRunTimeReadsThemBack)
{
    struct Row {
        std::wstring argument;
        std::wstring quoted;
    };
    // Backslashes are special only in front of a quote. There a run of n becomes 2n+1, so the two
    // in a\\"b become five; in front of the closing quote a run is doubled, so the two at the end
    // of the last row become four. The single one inside that row stays as it is.
    const Row rows[] = {
        {L"plain", L"plain"},
        {L"C:\\path\\file.jsx", L"C:\\path\\file.jsx"},
        {L"", L"\"\""},
        {L"with space", L"\"with space\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\with space\\", L"\"C:\\with space\\\\\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"back\\slash only\\\\", L"\"back\\slash only\\\\\\\\\""},
    };
    for (const Row& row : rows) {
        CHECK_EQ(WideToUtf8(QuoteCommandLineArgument(row.argument).c_str()), WideToUtf8(row.quoted.c_str()));
        // The line is parsed again to prove the round trip. The extra "x" shows that the argument
        // ends where it should: a closing quote escaped by mistake would swallow it.
        const std::wstring line = BuildCommandLine(L"C:\\Program Files\\Adobe\\Photoshop.exe", {row.argument, L"x"});
        CHECK_EQ(CommandLineArgumentsUtf8(line.c_str()),
                 (std::vector<std::string>{WideToUtf8(row.argument.c_str()), "x"}));
    }
    // The program name is read up to the next quote, with no escape for a quote inside it, so such
    // a path cannot be expressed. An empty line is the refusal.
    CHECK(BuildCommandLine(L"C:\\bad\"name.exe", {}).empty());
    CHECK(BuildCommandLine(L"", {}).empty());
}

WIN_TEST(TheFoundEditorIsStartedDetachedWithTheScriptPath)
{
    FakeInstallTree tree;
    const std::wstring programFiles = tree.folders(L"Program Files");
    const std::wstring install = tree.folders(L"Program Files\\Adobe\\Adobe Photoshop 2025");
    const std::wstring exe = tree.file(install + L"\\Photoshop.exe", true);
    REQUIRE(!exe.empty());
    ScopedVariable programFilesVariable(L"ProgramFiles", programFiles.c_str());
    // Set to a missing folder rather than unset: an unset variable falls back to the default
    // folder, where a real installation could be found.
    ScopedVariable x86Variable(L"ProgramFiles(x86)", (tree.base + L"\\none").c_str());
    const std::vector<std::wstring> found = FindEditorInstalls();
    REQUIRE(found.size() == 1);
    CHECK_EQ(WideToUtf8(found[0].c_str()), WideToUtf8(exe.c_str()));

    // Each argument strains a different step: letters outside ASCII, inner quotes, a backslash
    // before the closing quote, an empty argument and a surrogate pair.
    const std::vector<std::wstring> arguments = {
        L"C:\\Users\\Th\u1ea3o Nguy\u1ec5n\\AppData\\Local\\Temp\\photoshop\\zarvi_ps_1a2b3c4d5e6f.jsx", L"say \"hi\"",
        L"C:\\trailing\\", L"", L"\u4f60\u597d \xD83D\xDE00"};
    std::wstring error;
    HANDLE process = nullptr;
    // Asking for the process handle lets the test wait for the child before it reads the file. The
    // handle then belongs to the caller, who closes it below.
    REQUIRE(StartDetachedProcess(found[0], arguments, &error, &process));
    CHECK(error.empty());
    REQUIRE(process != nullptr);
    CHECK_EQ(::WaitForSingleObject(process, kHangGuardMs), DWORD(WAIT_OBJECT_0));
    DWORD code = 99;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    CHECK_EQ(code, DWORD(0));

    const std::wstring recorded = install + L"\\" + kRecordedArgumentsFile;
    // The child made this file, so the tree does not know it. Unlisted, it would stay behind and
    // keep its folder from being removed. Added last, it is deleted first.
    tree.created.push_back(recorded);
    std::string content;
    HANDLE file = ::CreateFileW(recorded.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);
    char buffer[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, hence the second condition.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    ::CloseHandle(file);
    std::vector<std::string> read;
    size_t start = 0;
    // Cuts at each NUL and drops it. An empty argument gives two NULs in a row and so an empty
    // entry, which keeps the count right.
    for (size_t end = content.find('\0'); end != std::string::npos; end = content.find('\0', start)) {
        read.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    CHECK_EQ(read, utf8(arguments));
}

WIN_TEST(AStartThatCannotHappenReportsWhy)
{
    FakeInstallTree tree;
    std::wstring error;
    // Deliberately not null, so the check below proves that a failed start resets the handle.
    HANDLE process = reinterpret_cast<HANDLE>(1);
    CHECK(!StartDetachedProcess(tree.base + L"\\gone.exe", {L"x"}, &error, &process));
    CHECK(!error.empty());
    CHECK(process == nullptr);
    error.clear();
    // A folder as the program. The handle argument is left out here: it is optional.
    CHECK(!StartDetachedProcess(tree.base, {}, &error));
    CHECK(!error.empty());
    // Not a program: the system refuses it and says so.
    const std::wstring text = tree.file(tree.base + L"\\notes.exe");
    error.clear();
    CHECK(!StartDetachedProcess(text, {}, &error));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    CHECK(error.rfind(L"error ", 0) == 0);
}
