// TFileSystemBackend, the narrow seam between the update and the file system: hold the folder,
// open an existing file for our use alone, create a new one, read, write, flush, rename and delete
// through the handle, list a folder; and the random names, the clock and the waits the update
// takes between tries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A file as the backend hands it out. None is no file.
enum class TFsHandle : std::uintptr_t { None = 0 };

// A call's result: a Windows error code, so that the Win32 backend passes its results through
// unchanged and a test double answers with the codes Windows would.
using TFsStatus = std::uint32_t;

namespace Fs {
inline constexpr TFsStatus Success = 0;
inline constexpr TFsStatus FileNotFound = 2;
inline constexpr TFsStatus PathNotFound = 3;
inline constexpr TFsStatus AccessDenied = 5;
inline constexpr TFsStatus SharingViolation = 32;
inline constexpr TFsStatus LockViolation = 33;
inline constexpr TFsStatus FileExists = 80;
inline constexpr TFsStatus DiskFull = 112;
inline constexpr TFsStatus AlreadyExists = 183;

// What an opened entry turned out to be. A link is anything whose name leads elsewhere: a
// reparse point, or (as Wine shows a Unix link) a name whose file really lies at another path.
// Only a plain file is one the update may move, replace or remove.
struct TFacts {
    bool Directory = false;
    bool ReadOnly = false;
    bool Link = false;
    bool Plain() const { return !Directory && !ReadOnly && !Link; }
};
} // namespace Fs

// Paths are full paths, wide text. Implementations never throw.
class TFileSystemBackend {
public:
    TFileSystemBackend() = default;
    virtual ~TFileSystemBackend() = default;
    TFileSystemBackend(const TFileSystemBackend&) = delete;
    TFileSystemBackend& operator=(const TFileSystemBackend&) = delete;

    // Opens the folder Path itself and holds it, so that nobody renames or removes it (or puts
    // a link in its place) while the update works in it; FinalPath is where the system resolves
    // it to, and "" when the system cannot tell. Closed with Close.
    virtual TFsStatus OpenFolder(const std::wstring& Path, TFsHandle& Result,
                                 std::wstring& FinalPath) = 0;
    // Opens the existing entry Path for reading, writing and deleting, shared with no one, the
    // entry itself and never what a link names, and says what it is. FolderFinalPath is what
    // OpenFolder said of Path's folder. FileNotFound when there is no such entry, PathNotFound
    // when its folder is missing; SharingViolation while another program holds it. AccessDenied
    // for an entry that is read-only or a folder comes with Facts saying so, so that a caller can
    // tell it from the system refusing this user.
    virtual TFsStatus OpenExclusive(const std::wstring& Path, const std::wstring& FolderFinalPath,
                                    TFsHandle& Result, Fs::TFacts& Facts) = 0;
    // Creates Path, which must not exist (not even as a link), as a new empty file for reading,
    // writing and deleting, shared with no one. FileExists when anything holds that name.
    virtual TFsStatus CreateNew(const std::wstring& Path, TFsHandle& Result) = 0;
    // Reads from where the last read ended (the start, at first) into Buffer; Got is 0 at the
    // end of the file.
    virtual TFsStatus Read(TFsHandle File, std::span<std::uint8_t> Buffer, std::size_t& Got) = 0;
    // Writes all of Data at the file's end, or fails.
    virtual TFsStatus Write(TFsHandle File, std::span<const std::uint8_t> Data) = 0;
    // Has the disk take everything written to File so far, and File's entry as it is named now
    // (its rename, and the renames and creations in the folder before it).
    virtual TFsStatus Flush(TFsHandle File) = 0;
    // Gives File's entry the name NewPath in the same folder; fails (FileExists or
    // AlreadyExists) when anything holds that name, and never replaces it.
    virtual TFsStatus Rename(TFsHandle File, const std::wstring& NewPath) = 0;
    // Marks File's entry for deletion: it goes when the handle is closed.
    virtual TFsStatus Delete(TFsHandle File) = 0;
    virtual TFsStatus Close(TFsHandle File) = 0;
    // The names of the entries in Folder ("." and ".." left out), in no particular order.
    virtual TFsStatus List(const std::wstring& Folder, std::vector<std::wstring>& Names) = 0;

    // Bytes nobody can predict, for names nobody can plant a link at in advance.
    virtual void Random(std::span<std::uint8_t> Bytes) = 0;
    // Milliseconds from any fixed start, and a wait of that many.
    virtual std::uint64_t Now() = 0;
    virtual void Sleep(std::uint32_t Milliseconds) = 0;
};
