// Paths as the program holds them: wide text, whatever characters the names hold. In UTF-16 no
// unit of another character is "\" or "/", so separators are found by plain comparison.
#pragma once

#include <string>
#include <string_view>

// True when the last character of Path is "\" or "/".
bool EndsWithPathDelimiter(std::wstring_view Path);

// Folder and Name joined as a path: a "\" is inserted when Folder is not empty and does not
// already end in a separator.
std::wstring JoinPath(std::wstring_view Folder, std::wstring_view Name);

// The last name of Path (after its last separator), and what comes before that separator.
std::wstring_view FileNameOf(std::wstring_view Path);
std::wstring_view FolderOf(std::wstring_view Path);

// True when Path names a folder by one spelling only: a drive ("C:\...") or a share
// ("\\server\share\..."), with "\" between names, no name empty, "." or "..", no name ending in
// a space or a dot (which Windows strips), and no character Windows does not allow in a name.
// A trailing "\" is allowed. Device paths ("\\?\", "\\.\") are refused: the system takes them
// as they are, without the checks above.
bool IsFullyQualifiedFolder(std::wstring_view Path);
