// Which running programs hold a file: the seam to what the system can tell (its Restart Manager,
// and the list of running processes), and the one answer built from the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRunningProgram {
    std::uint32_t ProcessId = 0;
    // The name the system gives the program (its window's title, its description), or "" when
    // it gives none.
    std::wstring Name;
    // The full path of its program file, or "" when it cannot be read.
    std::wstring Image;
};

// Implementations never throw and answer with what they could find, possibly nothing.
class TProgramSource {
public:
    TProgramSource() = default;
    virtual ~TProgramSource() = default;
    TProgramSource(const TProgramSource&) = delete;
    TProgramSource& operator=(const TProgramSource&) = delete;

    // The programs the system says use File (the Restart Manager's list).
    virtual std::vector<TRunningProgram> Using(const std::wstring& File) = 0;
    // Every running process.
    virtual std::vector<TRunningProgram> Processes() = 0;
    virtual std::uint32_t OwnProcessId() = 0;
};

// The programs that may hold File, a file in Folder: those the system names, then every process
// whose program file lies in Folder or below it (the system's list may be empty, as Wine's always
// is, while the game's own program is the usual holder). Each process once, this one never.
std::vector<TRunningProgram> ProgramsHolding(TProgramSource& Source, const std::wstring& File,
                                             const std::wstring& Folder);

// One line for a player: the program's name, with its file name in parentheses; the file name
// alone when the system gives no name.
std::wstring DescribeProgram(const TRunningProgram& Program);
