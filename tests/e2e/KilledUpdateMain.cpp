// An update killed in the middle, as the task manager or a logoff kills it: the program's own
// update of the folder given, through the Win32 backend, that ends its process without a word
// just before its N-th rename. Exit code 99 when it was killed there, 1 when it got no further.
//   killed_update.exe FOLDER N
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "classlib/core/Exceptions.h"
#include "classlib/system/Paths.h"
#include "classlib/system/win32/Module.h"
#include "payload/DigestTable.h"
#include "payload/Update.h"
#include "payload/UpdateSet.h"
#include "tests/support/ForwardingBackend.h"
#include "tests/win32/Form1Access.h"

namespace {

class TKilledAtRename final : public TForwardingBackend {
public:
    explicit TKilledAtRename(int N) : FLeft(N) {}
    TFsStatus Rename(TFsHandle File, TFsHandle Folder, const std::wstring& NewName) override {
        if (--FLeft == 0)
            TerminateProcess(GetCurrentProcess(), 99);
        return Real().Rename(File, Folder, NewName);
    }

private:
    int FLeft;
};

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3)
        return 2;
    const std::wstring folder = argv[1];
    TKilledAtRename fs(_wtoi(argv[2]));
    std::span<const std::uint8_t> digests;
    FindResourceBytes(HInstance(), "DIGESTS", RT_RCDATA, digests);
    std::vector<TUpdateItem> items;
    for (const auto& entry : UpdateSet)
        items.push_back(
            {JoinPath(folder, entry.FileName), Digest::Find(digests, entry.ResourceName)});
    try {
        ApplyUpdate(fs, items, [](std::size_t Index, TStream& NewFile) {
            ExtractPayload(UpdateSet[Index].ResourceName, NewFile);
        });
    } catch (const Exception&) {
    }
    return 1;
}
