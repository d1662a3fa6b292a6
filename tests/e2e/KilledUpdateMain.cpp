// An update killed in the middle, as the task manager or a logoff kills it: the program's own
// update of the folder given, through the Win32 backend, that ends its process without a word
// just before its N-th rename, or just before the first rename that gives a file the name NAME.
// Exit code 99 when it was killed there, 1 when it got no further.
//   killed_update.exe FOLDER N
//   killed_update.exe FOLDER NAME
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cwctype>
#include <string>

#include "classlib/core/Exceptions.h"
#include "tests/e2e/ProgramUpdate.h"
#include "tests/support/ForwardingBackend.h"

namespace {

class TKilledAtRename final : public TForwardingBackend {
public:
    explicit TKilledAtRename(const std::wstring& When)
        : FLeft(std::iswdigit(When.front()) ? _wtoi(When.c_str()) : -1), FName(When) {}
    TFsStatus Rename(TFsHandle File, TFsHandle Folder, const std::wstring& NewName) override {
        if (--FLeft == 0 || (FLeft < 0 && CompareStringOrdinal(NewName.c_str(), -1, FName.c_str(),
                                                               -1, TRUE) == CSTR_EQUAL))
            TerminateProcess(GetCurrentProcess(), 99);
        return Real().Rename(File, Folder, NewName);
    }

private:
    int FLeft;
    std::wstring FName;
};

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3 || !*argv[2])
        return 2;
    TKilledAtRename fs(argv[2]);
    try {
        UpdateWithTheProgramsPayloads(fs, argv[1]);
    } catch (const Exception&) {
    }
    return 1;
}
