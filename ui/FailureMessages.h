// What the updater window tells a player when the update cannot run: the text for each cause,
// chosen from the error and from what the system can tell about it. Portable, so that the choice
// is tested natively over a stand-in for the system.
#pragma once

#include <string>

#include "classlib/core/Exceptions.h"
#include "classlib/system/RunningPrograms.h"

struct TFailureReply {
    std::wstring Text;
    // Yes/No: whether to start the update again as administrator. Otherwise an error with OK.
    bool AskElevation = false;
};

// The box for E, raised by an update of Folder. A file another program held past the waits names
// the programs that may hold it (Programs); a file this user may not change asks, when the
// process is not Elevated, whether to run as administrator; every other error shows its own
// message as the standard display does.
TFailureReply ReplyToFailure(const Exception& E, bool Elevated, TProgramSource& Programs,
                             const std::wstring& Folder);

// The missing-installation text, and the question whether to point at the folder by hand.
std::wstring MissingInstallationQuestion();
