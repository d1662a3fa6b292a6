// An update whose folder's path is turned elsewhere after it has looked at the folder: the
// program's own update of FOLDER, through the Win32 backend, which just before it creates its
// first file moves ANCESTOR (a folder on FOLDER's path) to MOVED and puts a symbolic link to
// OTHER in its place. Exit code 0 when the update completed, 1 when it failed, 3 when the swap
// could not be made.
//   swapped_update.exe FOLDER ANCESTOR MOVED OTHER
#include <windows.h>

#include <shellapi.h>

#include <exception>
#include <string>

#include "classlib/core/Exceptions.h"
#include "tests/e2e/ProgramUpdate.h"
#include "tests/support/ForwardingBackend.h"
#include "tests/support/TestFiles.h"

namespace {

class TSwappedAtFirstCreate final : public TForwardingBackend {
public:
    TSwappedAtFirstCreate(std::wstring Ancestor, std::wstring Moved, std::wstring Other)
        : FAncestor(std::move(Ancestor)), FMoved(std::move(Moved)), FOther(std::move(Other)) {}
    TFsStatus CreateNew(TFsHandle Folder, const std::wstring& Name, TFsHandle& Result) override {
        if (!FSwapped) {
            FSwapped = true;
            try {
                testfiles::SwapForSymbolicLink(FAncestor, FMoved, FOther);
            } catch (const std::exception&) {
                TerminateProcess(GetCurrentProcess(), 3);
            }
        }
        return Real().CreateNew(Folder, Name, Result);
    }

private:
    std::wstring FAncestor, FMoved, FOther;
    bool FSwapped = false;
};

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 5)
        return 2;
    TSwappedAtFirstCreate fs(argv[2], argv[3], argv[4]);
    try {
        UpdateWithTheProgramsPayloads(fs, argv[1]);
    } catch (const Exception&) {
        return 1;
    }
    return 0;
}
