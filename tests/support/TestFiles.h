// Real files for the Wine tests: a private folder per test, whole-file reads and writes, the
// listing of a folder, and the host files the build made (seen through Wine's Z: drive).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testfiles {

using Bytes = std::vector<std::uint8_t>;

// A new empty folder under the Wine user's temp folder, removed with everything in it when the
// object goes. Name may hold any text a folder name can.
class TempFolder {
public:
    // In Parent (a folder path ending in "\\") when given, else the Wine user's temp folder.
    explicit TempFolder(const std::wstring& Name = L"t", const std::wstring& Parent = L"");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // No trailing separator.
    const std::wstring& Path() const { return FPath; }
    std::wstring File(const std::wstring& Name) const { return FPath + L"\\" + Name; }

private:
    std::wstring FPath;
};

bool Exists(const std::wstring& Path);
Bytes ReadAll(const std::wstring& Path);
void WriteAll(const std::wstring& Path, const Bytes& Data);
void SetReadOnly(const std::wstring& Path, bool ReadOnly);
// Names of the entries of Folder, sorted.
std::vector<std::wstring> List(const std::wstring& Folder);
void RemoveTree(const std::wstring& Path);

// Links as another user plants them: Wine follows a Unix symbolic link or hard link as Windows
// follows a link, and shows it as a plain file. Link is made to lead to Target (which need not
// exist); throws when it cannot be made.
void PlantSymbolicLink(const std::wstring& Link, const std::wstring& Target);
void PlantHardLink(const std::wstring& Link, const std::wstring& Target);
// Gives the file at Path to another account (the Unix user nobody), readable and writable by
// all, as a file another account planted in a folder open to everyone; Wine shows its owner as
// S-1-5-7, not this user. False, with the file unchanged, where this process may not give files
// away (it does not run as root).
bool GiveToAnotherAccount(const std::wstring& Path);
// Moves Folder to MovedTo and puts a symbolic link to Target in its place, from the Unix side,
// in one shell command. Windows refuses to rename a folder while anything below it is open;
// Wine does not, so this shows what a swap the system allowed would lead to.
void SwapForSymbolicLink(const std::wstring& Folder, const std::wstring& MovedTo,
                         const std::wstring& Target);

// Runs a Unix shell command (/bin/sh -c) to its end, as another program on the machine would.
void RunUnix(const std::string& Command);
// The Unix path Wine keeps a Windows path at.
std::string UnixPath(const std::wstring& Path);

// Gives Path the Unix mode Mode ("555"): a folder without write bits is one this user may not
// change, as Windows refuses a folder under Program Files to a standard user.
void SetUnixMode(const std::wstring& Path, const std::string& Mode);

// A Unix path of the build (UTF-8) turned into the Windows path Wine shows it under.
std::wstring HostPath(const std::string& UnixPath);

// Starts a program the build made (a Unix path) with those arguments; throws when it cannot.
// The caller closes both handles.
// Limited: with the user's limited token, as Windows starts a program for a standard user or an
// administrator who has not consented (Wine otherwise starts every program elevated).
PROCESS_INFORMATION StartHostProgram(const std::string& UnixPath,
                                     const std::wstring& Arguments = L"", bool Limited = false);

} // namespace testfiles
