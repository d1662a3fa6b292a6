// The shipped updater.exe as Windows reads it before and while it runs: its version information,
// its manifest, the DLLs it imports and the ones it has loaded once its window is up.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>

#include "tests/support/UpdaterDriver.h"

namespace {

using namespace e2e;

// Every test here reaches the executable through this one path, so the static checks and the
// running one look at the same file.
std::wstring UpdaterPath() {
    return testfiles::HostPath(UPDATER_EXE);
}

// Takes its argument by value and lowers it one wide character at a time with towlower, so DLL
// names and module paths compare with KnownDlls and the system root regardless of case.
std::wstring Lower(std::wstring Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return Text;
}

// One string of the version information's Japanese Unicode table; "(none)" when missing.
std::wstring VersionString(const std::vector<BYTE>& Info, const wchar_t* Name) {
    void* value = nullptr;
    UINT size = 0;
    // The block key "041104b0" is language 0x0411 followed by code page 0x04b0 (1200), both in
    // hex, matching the one Translation entry the version test requires.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041104b0\\") + Name;
    // A missing name and an empty value both give "(none)", so a failed expectation prints
    // something readable.
    if (!VerQueryValueW(Info.data(), path.c_str(), &value, &size) || size == 0)
        return L"(none)";
    // VerQueryValueW points into Info, so the value is copied into the returned string before Info
    // can go away.
    return static_cast<const wchar_t*>(value);
}

TEST(Executable, VersionInformationNamesTheProductInJapaneseWithTheProjectsVersion) {
    const std::wstring path = UpdaterPath();
    DWORD ignored = 0;
    // A size of 0 means no version resource could be read; otherwise the buffer is sized to
    // exactly what GetFileVersionInfoW needs.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version information";
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // Translation holds language and code-page pairs of two WORDs each, so 4 bytes means exactly
    // one table is declared.
    ASSERT_EQ(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0411) << "not Japanese";
    EXPECT_EQ(translation[1], 1200) << "not Unicode";

    // The root block "\\" is the VS_FIXEDFILEINFO, whose signature must hold before its other
    // fields mean anything.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::string version = UPDATER_VERSION;
    const std::string fixedVersion = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                     std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                     std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                     std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(fixedVersion, version);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const struct {
        const wchar_t* Name;
        std::wstring Expected;
    } strings[] = {
        {L"CompanyName", L"Pendravik"},     {L"FileDescription", Wide("ソラヴィエ アップデーター")},
        {L"FileVersion", Wide(version)},    {L"ProductName", Wide("ソラヴィエ")},
        {L"ProductVersion", Wide(version)}, {L"OriginalFilename", L"updater.exe"},
        {L"InternalName", L"updater"},
    };
    for (const auto& s : strings)
        EXPECT_EQ(VersionString(info, s.Name), s.Expected) << "version string " << s.Name;
    EXPECT_NE(VersionString(info, L"LegalCopyright").find(L"Pendravik"), std::wstring::npos);
}

TEST(Executable, ManifestAsksForTheHighestAvailableLevelAndCommonControls6) {
    // Loaded as a data file and image resource, the file is mapped for reading resources only:
    // none of its code runs and none of its imports load.
    HMODULE image = LoadLibraryExW(UpdaterPath().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(image);
    HRSRC res = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_TRUE(res) << "no manifest with the id Windows reads at process creation";
    const auto* data = static_cast<const char*>(LockResource(LoadResource(image, res)));
    // The bytes are copied before FreeLibrary, because the pointer from LockResource lies inside
    // the mapping that FreeLibrary releases.
    const std::string manifest(data, SizeofResource(image, res));
    FreeLibrary(image);

    // Each fragment is matched as exact text, attribute order and spacing included.
    for (
        const char* part : {
            R"(level="highestAvailable")",
            R"(uiAccess="false")",
            R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
            // Per-monitor v2 first; on systems without it, the system's density.
            R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, System<)",
            R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true<)",
            // Windows 10 and 11
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
        })
        EXPECT_NE(manifest.find(part), std::string::npos) << "the manifest lacks " << part;
    EXPECT_NE(manifest.find(std::string(R"(version=")") + UPDATER_VERSION + "\""),
              std::string::npos);
}

// The section holding Rva, as a file offset; 0 when none does.
std::size_t FileOffset(const IMAGE_NT_HEADERS32& Headers, const testfiles::Bytes& File, DWORD Rva) {
    const auto* section = IMAGE_FIRST_SECTION(&Headers);
    // An RVA maps through the section whose raw data covers it: VirtualAddress 0x2000,
    // PointerToRawData 0x800 and Rva 0x2010 give 0x810; an RVA in a section's tail beyond
    // SizeOfRawData has no bytes in the file and gives 0.
    for (WORD i = 0; i < Headers.FileHeader.NumberOfSections; ++i, ++section)
        if (Rva >= section->VirtualAddress &&
            Rva - section->VirtualAddress < section->SizeOfRawData) {
            const std::size_t offset = section->PointerToRawData + (Rva - section->VirtualAddress);
            // An offset past the end of the file also gives 0, which every caller reads as not
            // found.
            return offset < File.size() ? offset : 0;
        }
    return 0;
}

std::vector<std::wstring> ImportedDlls(const testfiles::Bytes& File, bool& DelayLoads) {
    std::vector<std::wstring> names;
    const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*>(File.data());
    // The headers are read in the 32-bit layout, starting at the offset e_lfanew gives.
    const auto& nt = *reinterpret_cast<const IMAGE_NT_HEADERS32*>(File.data() + dos.e_lfanew);
    const auto& dirs = nt.OptionalHeader.DataDirectory;
    // Any nonzero size of the delay-import directory counts as delay loading; its entries are not
    // looked at.
    DelayLoads = dirs[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size != 0;
    std::size_t at = FileOffset(nt, File, dirs[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    // The descriptors end at one whose Name is 0; the loop also stops at the end of the file or at
    // a name it cannot place, returning the names found up to there.
    for (; at && at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= File.size();
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR entry;
        std::memcpy(&entry, File.data() + at, sizeof(entry));
        if (entry.Name == 0)
            break;
        const std::size_t name = FileOffset(nt, File, entry.Name);
        if (!name)
            break;
        const char* text = reinterpret_cast<const char*>(File.data() + name);
        // strnlen stops at the end of the file when a name has no terminator.
        names.push_back(Lower(Wide(std::string(text, strnlen(text, File.size() - name)))));
    }
    return names;
}

// Windows loads these from the system folder whatever the search path says (the KnownDLLs of
// every Windows 10 and 11, and ntdll, which the kernel maps into every process before anything
// is searched for): a DLL beside a downloaded updater can never stand in for them.
const std::set<std::wstring> KnownDlls = {
    L"advapi32.dll", L"comdlg32.dll", L"gdi32.dll",    L"imm32.dll",    L"kernel32.dll",
    L"msvcrt.dll",   L"ntdll.dll",    L"ole32.dll",    L"oleaut32.dll", L"psapi.dll",
    L"rpcrt4.dll",   L"sechost.dll",  L"setupapi.dll", L"shell32.dll",  L"shlwapi.dll",
    L"user32.dll",   L"ws2_32.dll",
};

TEST(Executable, ImportsOnlyKnownDllsAndDelayLoadsNothing) {
    const testfiles::Bytes file = testfiles::ReadAll(testfiles::HostPath(UPDATER_EXE));
    ASSERT_GT(file.size(), 4096u);
    // Starting at true means the expectation below passes only if ImportedDlls really set it to
    // false.
    bool delayLoads = true;
    const auto dlls = ImportedDlls(file, delayLoads);
    EXPECT_FALSE(delayLoads);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(dlls.empty());
    for (const auto& dll : dlls)
        EXPECT_TRUE(KnownDlls.count(dll)) << dll << " is not a KnownDLL";
}

TEST(Executable, EveryLoadedDllComesFromTheSystemsOwnFolders) {
    ClearRecord();
    // A recorded folder that exists takes the updater straight to its main window; the record is
    // cleared again at the end so later tests start from none.
    TGameFolder game;
    RecordGameDir(game.Path() + L"\\");
    TUpdater updater;
    HWND main = updater.WaitMainWindow();
    ASSERT_TRUE(main);
    Settle(main);

    HMODULE modules[512] = {};
    DWORD needed = 0;
    // needed is the byte size of the whole list, which may exceed the 512 slots, so the loop is
    // bounded by both.
    ASSERT_TRUE(EnumProcessModules(updater.Process(), modules, sizeof(modules), &needed));
    wchar_t windows[MAX_PATH] = {};
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // The trailing backslash keeps "c:\windows" from matching a folder such as "c:\windowsold";
    // rfind from position 0 then tests that each path starts with it.
    const std::wstring systemRoot = Lower(windows) + L"\\";
    int dlls = 0;
    for (DWORD i = 1; i < needed / sizeof(HMODULE) && i < 512; ++i) { // [0] is the program
        wchar_t name[MAX_PATH] = {};
        ASSERT_TRUE(GetModuleFileNameExW(updater.Process(), modules[i], name, MAX_PATH));
        EXPECT_EQ(Lower(name).rfind(systemRoot, 0), 0u) << name;
        ++dlls;
    }
    EXPECT_GT(dlls, 0);
    // The updater is closed normally, and its exit code must be 0.
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(updater.WaitExit(), 0u);
    ClearRecord();
}

} // namespace
