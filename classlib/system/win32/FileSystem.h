// Questions and changes of the file system by path: FileExists, DirectoryExists,
// ForceDirectories.
#pragma once

#include <string>

// True when Name is an existing entry that is not a folder.
bool FileExists(const std::wstring& Name);
bool DirectoryExists(const std::wstring& Name);
// Creates Dir and every missing parent; false when one of them cannot be made. An empty Dir
// raises, as it names nothing that could be created.
bool ForceDirectories(const std::wstring& Dir);
