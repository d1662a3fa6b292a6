// Running the update as administrator: whether this copy runs elevated, starting an elevated
// copy for a folder, and the folder such a copy accepts from its command line. Win32 only.
#pragma once

#include <string>

bool IsElevated();

// Starts this program again with the verb "runas" (the system asks for consent or for an
// administrator's credentials) and Folder as its one argument. False when it did not start (the
// user declined, or the system refused).
bool RunElevated(const std::wstring& Folder);

// The folder this copy was started for, with its trailing separator, or "" when it was started
// without an argument or the argument is refused. Accepted only in an elevated copy, and only as
// a fully qualified path without "." or ".." components, of a folder that is neither a link nor
// reached through one, that holds the game's data file.
std::wstring AcceptedFolderArgument();
