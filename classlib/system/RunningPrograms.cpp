/*
 * Finds which processes may hold a file. ProgramsHolding merges the source's users of the file
 * with every process whose image lies under the folder, dropping this process and any repeats.
 * DescribeProgram turns one entry into a line for the player.
 */
#include "classlib/system/RunningPrograms.h"

#include <algorithm>
#include <cwctype>

#include "classlib/system/Paths.h"

namespace {

// File names compare as Windows compares them for the usual letters: without regard to case.
bool SameText(std::wstring_view A, std::wstring_view B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](wchar_t X, wchar_t Y) {
        return std::towupper(static_cast<wint_t>(X)) == std::towupper(static_cast<wint_t>(Y));
    });
}

// Whether Path lies in Folder or below it.
bool Inside(std::wstring_view Path, std::wstring_view Folder) {
    // Trailing separators are trimmed so that "C:\Game\" and "C:\Game" match alike.
    while (!Folder.empty() && EndsWithPathDelimiter(Folder))
        Folder.remove_suffix(1);
    // The separator test keeps "C:\Games\x.exe" out of "C:\Game", and the size test needs a name
    // after that separator.
    return !Folder.empty() && Path.size() > Folder.size() + 1 &&
           SameText(Path.substr(0, Folder.size()), Folder) &&
           (Path[Folder.size()] == L'\\' || Path[Folder.size()] == L'/');
}

} // namespace

std::vector<TRunningProgram> ProgramsHolding(TProgramSource& Source, const std::wstring& File,
                                             const std::wstring& Folder) {
    const std::uint32_t self = Source.OwnProcessId();
    std::vector<TRunningProgram> found;
    const auto add = [&](const TRunningProgram& Program) {
        // Entries keep the order of first sighting, with the source's users of File before the
        // folder's processes.
        if (Program.ProcessId == self ||
            std::any_of(found.begin(), found.end(),
                        [&](const TRunningProgram& p) { return p.ProcessId == Program.ProcessId; }))
            return;
        found.push_back(Program);
    };
    for (const auto& p : Source.Using(File))
        add(p);
    for (const auto& p : Source.Processes())
        if (Inside(p.Image, Folder))
            add(p);
    return found;
}

std::wstring DescribeProgram(const TRunningProgram& Program) {
    const std::wstring file(FileNameOf(Program.Image));
    if (Program.Name.empty())
        return file;
    // For example, Name "game.exe" with image "C:\G\GAME.EXE" gives "game.exe", while Name "My
    // Game" gives "My Game (GAME.EXE)".
    if (file.empty() || SameText(Program.Name, file))
        return Program.Name;
    return Program.Name + L" (" + file + L")";
}
