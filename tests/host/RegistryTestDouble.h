// TRegistryDouble, an in-memory per-user store behind the registry seam that can make any one
// call fail, and keeps count of the handles it gave out so tests can see that each was closed.
#pragma once

#include "classlib/registry/RegistryBackend.h"
#include "classlib/text/Unicode.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// FKeys holds each key by its full path below HKEY_CURRENT_USER, with the root as the empty path.
// FPaths maps a handle to its key's path, and the handle counts as open while it is in FOpen.
// CreateKey, OpenKey, the two queries and SetValue each log first, then answer any armed fault,
// then reject an unknown handle, and only then touch the store.
class TRegistryDouble final : public TRegistryBackend {
public:
    enum class TOp { CreateKey, OpenKey, QueryValueInfo, QueryValue, SetValue, CloseKey };

    // Data as the store holds it: string types as UTF-16LE bytes.
    struct TValue {
        std::uint32_t Type = Reg::TypeNone;
        std::string Data;
        bool operator==(const TValue&) const = default;
    };

    // One call that fails: the (Skip + 1)th call of Op on Path (a key path below the root, as
    // "Software\\Pendravik\\KALDOREN"; for value calls the key holding the value) answers Status.
    struct TFault {
        TOp Op;
        std::wstring Path;
        TRegStatus Status = Reg::AccessDenied;
        int Skip = 0;
    };

    // Makes the root key, because MakeKey never creates the empty path itself.
    TRegistryDouble() { FKeys[L""]; }

    void Fail(TFault Fault) { FFaults.push_back(std::move(Fault)); }

    // The store as a test arranges and inspects it; paths are relative to HKEY_CURRENT_USER.
    void PutKey(const std::wstring& Path) { MakeKey(Path); }
    // Creates any missing parent keys, and replaces a value of the same name.
    void PutValue(const std::wstring& Path, const std::wstring& Name, TValue Value) {
        MakeKey(Path)[Name] = std::move(Value);
    }
    bool HasKey(const std::wstring& Path) const { return FKeys.contains(Path); }
    // Subkeys directly below Path.
    std::vector<std::wstring> SubKeys(const std::wstring& Path) const {
        std::vector<std::wstring> out;
        // For Path "Software" only "Software\\A" qualifies, not "Software\\A\\B", because a
        // backslash follows the prefix in the second.
        const std::wstring prefix = Path.empty() ? L"" : Path + L"\\";
        for (const auto& [path, values] : FKeys)
            if (!path.empty() && path != Path && path.starts_with(prefix) &&
                path.find(L'\\', prefix.size()) == std::wstring::npos)
                out.push_back(path.substr(prefix.size()));
        return out;
    }
    const TValue* Value(const std::wstring& Path, const std::wstring& Name) const {
        const auto key = FKeys.find(Path);
        if (key == FKeys.end())
            return nullptr;
        const auto value = key->second.find(Name);
        return value == key->second.end() ? nullptr : &value->second;
    }

    // Handles given out and not yet closed, and closes of handles that were not open (a double
    // close, or closing the predefined root).
    std::size_t OpenHandles() const { return FOpen.size(); }
    int BadCloses() const { return FBadCloses; }
    // Every call, as "Op path" (with the access mask and options where the call takes them), in
    // UTF-8.
    const std::vector<std::string>& Calls() const { return FCalls; }

    TRegStatus CreateKey(TRegKeyHandle Parent, const std::wstring& SubKey, std::uint32_t Access,
                         std::uint32_t Options, TRegKeyHandle& Result) override {
        const std::wstring path = Join(PathOf(Parent), SubKey);
        Log("CreateKey " + ToUtf8(path) + " " + Hex(Access) + " " + Hex(Options));
        // An armed fault beats every other outcome, even an unknown parent handle.
        if (const auto status = Fault(TOp::CreateKey, path); status != Reg::Success)
            return status;
        if (!KnownHandle(Parent))
            return InvalidHandle;
        // An existing key is kept with its values, and every call gives out a new handle, even for
        // the same key.
        MakeKey(path);
        Result = Hand(path);
        return Reg::Success;
    }

    TRegStatus OpenKey(TRegKeyHandle Parent, const std::wstring& SubKey, std::uint32_t Access,
                       TRegKeyHandle& Result) override {
        const std::wstring path = Join(PathOf(Parent), SubKey);
        Log("OpenKey " + ToUtf8(path) + " " + Hex(Access));
        if (const auto status = Fault(TOp::OpenKey, path); status != Reg::Success)
            return status;
        if (!KnownHandle(Parent))
            return InvalidHandle;
        // Unlike CreateKey, this needs the key to exist and makes no parents.
        if (!FKeys.contains(path))
            return Reg::FileNotFound;
        Result = Hand(path);
        return Reg::Success;
    }

    TRegStatus QueryValueInfo(TRegKeyHandle Key, const std::wstring& Name, std::uint32_t& Type,
                              std::size_t& Size) override {
        const TValue* value = nullptr;
        if (const auto status = Find(TOp::QueryValueInfo, Key, Name, value); status != Reg::Success)
            return status;
        Type = value->Type;
        Size = value->Data.size();
        return Reg::Success;
    }

    TRegStatus QueryValue(TRegKeyHandle Key, const std::wstring& Name, std::uint32_t& Type,
                          std::span<char> Buffer, std::size_t& Size) override {
        const TValue* value = nullptr;
        if (const auto status = Find(TOp::QueryValue, Key, Name, value); status != Reg::Success)
            return status;
        // Size is set before the check, so a MoreData answer still tells the caller how many bytes
        // are needed; a 4-byte value into a 2-byte buffer gives MoreData with Size 4, and Type is
        // left untouched.
        Size = value->Data.size();
        if (value->Data.size() > Buffer.size())
            return Reg::MoreData;
        // An empty value copies nothing, so an empty buffer is never written through.
        if (!value->Data.empty())
            std::memcpy(Buffer.data(), value->Data.data(), value->Data.size());
        Type = value->Type;
        return Reg::Success;
    }

    TRegStatus SetValue(TRegKeyHandle Key, const std::wstring& Name, std::uint32_t Type,
                        std::span<const char> Data) override {
        const std::wstring path = PathOf(Key);
        Log("SetValue " + ToUtf8(path) + " " + ToUtf8(Name));
        if (const auto status = Fault(TOp::SetValue, path); status != Reg::Success)
            return status;
        if (!KnownHandle(Key))
            return InvalidHandle;
        FKeys[path][Name] = {Type, std::string(Data.begin(), Data.end())};
        return Reg::Success;
    }

    TRegStatus CloseKey(TRegKeyHandle Key) override {
        Log("CloseKey " + ToUtf8(PathOf(Key)));
        // Any handle not in FOpen counts as a bad close. This covers a second close and
        // CurrentUser, which never enters FOpen.
        if (FOpen.erase(Key) == 0) {
            ++FBadCloses;
            return InvalidHandle;
        }
        // The handle is already out of FOpen, so even a faulted close counts as closed; FPaths
        // keeps its path for later log lines.
        return Fault(TOp::CloseKey, FPaths[Key]);
    }

private:
    static constexpr TRegStatus InvalidHandle = 6; // ERROR_INVALID_HANDLE

    // An empty side drops the separator, so "" + "A" gives "A" and "Software" + "" gives
    // "Software".
    static std::wstring Join(const std::wstring& Parent, const std::wstring& SubKey) {
        if (Parent.empty())
            return SubKey;
        return SubKey.empty() ? Parent : Parent + L"\\" + SubKey;
    }
    // Leading zero digits are dropped, but the last digit is always written: 0x20006 gives
    // "0x20006" and 0 gives "0x0".
    static std::string Hex(std::uint32_t Value) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out = "0x";
        bool started = false;
        for (int shift = 28; shift >= 0; shift -= 4) {
            const auto digit = (Value >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out += digits[digit];
                started = true;
            }
        }
        return out;
    }

    // Registry keys are made with every missing key on the way.
    std::map<std::wstring, TValue>& MakeKey(const std::wstring& Path) {
        // For "A\\B\\C" this makes "A" and "A\\B", then returns the map of "A\\B\\C".
        for (auto at = Path.find(L'\\'); at != std::wstring::npos; at = Path.find(L'\\', at + 1))
            FKeys[Path.substr(0, at)];
        return FKeys[Path];
    }

    bool KnownHandle(TRegKeyHandle Key) const {
        // The root handle is always usable, though it is never handed out or put in FOpen.
        return Key == Reg::CurrentUser || FOpen.contains(Key);
    }
    std::wstring PathOf(TRegKeyHandle Key) const {
        if (Key == Reg::CurrentUser)
            return L"";
        const auto at = FPaths.find(Key);
        // An unknown handle still gets a readable name in Calls, and KnownHandle rejects it
        // afterwards.
        return at == FPaths.end() ? L"<unknown>" : at->second;
    }
    TRegKeyHandle Hand(const std::wstring& Path) {
        // Handles count up from 0x101 and are never reused, so a stale handle never names a newer
        // key.
        const auto handle = static_cast<TRegKeyHandle>(++FLastHandle);
        FOpen.insert(handle);
        FPaths[handle] = Path;
        return handle;
    }

    TRegStatus Find(TOp Op, TRegKeyHandle Key, const std::wstring& Name, const TValue*& Out) {
        const std::wstring path = PathOf(Key);
        Log(std::string(Op == TOp::QueryValue ? "QueryValue " : "QueryValueInfo ") + ToUtf8(path) +
            " " + ToUtf8(Name));
        if (const auto status = Fault(Op, path); status != Reg::Success)
            return status;
        if (!KnownHandle(Key))
            return InvalidHandle;
        Out = Value(path, Name);
        // A missing key and a missing value both answer FileNotFound.
        return Out == nullptr ? Reg::FileNotFound : Reg::Success;
    }

    TRegStatus Fault(TOp Op, const std::wstring& Path) {
        // A matching fault fires on the call that finds its Skip at zero, and the post-decrement
        // then leaves Skip negative, so it fires only once. A call stops at the first fault that
        // fires, so later faults on the same op and path count only the calls that got past it.
        for (auto& fault : FFaults)
            if (fault.Op == Op && fault.Path == Path && fault.Skip-- == 0)
                return fault.Status;
        return Reg::Success;
    }

    void Log(std::string Call) { FCalls.push_back(std::move(Call)); }

    // Key path to a map of value name to value.
    std::map<std::wstring, std::map<std::wstring, TValue>> FKeys;
    std::vector<TFault> FFaults;
    std::set<TRegKeyHandle> FOpen;
    // This map never shrinks, so closed handles keep their paths.
    std::map<TRegKeyHandle, std::wstring> FPaths;
    std::uintptr_t FLastHandle = 0x100;
    int FBadCloses = 0;
    std::vector<std::string> FCalls;
};
