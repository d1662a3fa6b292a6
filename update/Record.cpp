/*
 * Encodes a TRecord into bytes and reads it back. The layout is the magic, the version, the
 * generation, the entry count, then for each entry three length-prefixed UTF-16 names, an existed
 * byte and two digests, and at the end a digest over everything before it. Every integer is stored
 * low byte first. TWriter appends fields. TReader consumes them with a failure flag that stays
 * set, so DecodeRecord can chain its reads and sort each failure into Foreign or Torn. The name
 * checks guard every name a record may carry.
 */
#include "update/Record.h"

#include <algorithm>
#include <cstring>

#include "update/Update.h"

namespace Update {

namespace {

constexpr char Magic[8] = {'U', 'P', 'D', 'R', 'E', 'C', '\r', '\n'};
constexpr std::uint32_t Version = 1;
// Four targets in a record of ours; a count past this is damage, not a record.
constexpr std::uint32_t MaxEntries = 64;
// NTFS and FAT hold names of at most 255 UTF-16 units.
constexpr std::uint32_t MaxName = 255;

class TWriter {
public:
    void Bytes(const void* Data, std::size_t Count) {
        const auto* p = static_cast<const std::uint8_t*>(Data);
        FOut.insert(FOut.end(), p, p + Count);
    }
    // Least significant byte first: 1 is written as 01 00 00 00.
    void U32(std::uint32_t V) {
        for (int i = 0; i < 4; ++i)
            FOut.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
    }
    void U64(std::uint64_t V) {
        // The low half is written first, then the high half.
        U32(static_cast<std::uint32_t>(V));
        U32(static_cast<std::uint32_t>(V >> 32));
    }
    // The length counts UTF-16 units. Each unit then follows as two bytes, low byte first.
    void Name(const std::wstring& N) {
        U32(static_cast<std::uint32_t>(N.size()));
        for (const wchar_t c : N) {
            FOut.push_back(static_cast<std::uint8_t>(c));
            FOut.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(c) >> 8));
        }
    }
    std::vector<std::uint8_t>& Out() { return FOut; }

private:
    std::vector<std::uint8_t> FOut;
};

// Reads fields while there are bytes for them; once one is missing every later read fails too.
class TReader {
public:
    explicit TReader(std::span<const std::uint8_t> In) : FIn(In) {}
    bool Bytes(void* Out, std::size_t Count) {
        // The count is compared with what remains, not FAt + Count, so the check itself cannot
        // overflow. Once a read fails, every later read fails too.
        if (!FGood || Count > FIn.size() - FAt)
            return FGood = false;
        std::memcpy(Out, FIn.data() + FAt, Count);
        FAt += Count;
        return true;
    }
    bool U32(std::uint32_t& V) {
        std::uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        V = 0;
        // Rebuilds the value from the last byte down, which undoes the writer's low-first order.
        for (int i = 3; i >= 0; --i)
            V = (V << 8) | b[i];
        return true;
    }
    bool U64(std::uint64_t& V) {
        std::uint32_t lo = 0, hi = 0;
        if (!U32(lo) || !U32(hi))
            return false;
        V = lo | (static_cast<std::uint64_t>(hi) << 32);
        return true;
    }
    bool Name(std::wstring& N) {
        std::uint32_t length = 0;
        // The length is checked against MaxName before it is doubled, so length * 2 cannot
        // overflow. A length longer than the bytes left is refused before any resize.
        if (!U32(length) || length > MaxName || length * 2u > FIn.size() - FAt)
            return FGood = false;
        N.resize(length);
        for (std::uint32_t i = 0; i < length; ++i)
            N[i] = static_cast<wchar_t>(FIn[FAt + 2 * i] |
                                        static_cast<unsigned>(FIn[FAt + 2 * i + 1]) << 8);
        FAt += 2u * length;
        // A name with a separator, colon or control character sets the failure flag, so a record
        // can never name anything outside its own folder.
        return IsBareName(N) || (FGood = false);
    }
    std::size_t At() const { return FAt; }

private:
    std::span<const std::uint8_t> FIn;
    std::size_t FAt = 0;
    bool FGood = true;
};

bool IsHex(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

} // namespace

std::vector<std::uint8_t> EncodeRecord(const TRecord& Record) {
    TWriter out;
    out.Bytes(Magic, sizeof Magic);
    out.U32(Version);
    out.U64(Record.Generation);
    out.U32(static_cast<std::uint32_t>(Record.Entries.size()));
    for (const auto& e : Record.Entries) {
        out.Name(e.Target);
        out.Name(e.OldName);
        out.Name(e.NewName);
        const std::uint8_t existed = e.Existed ? 1 : 0;
        out.Bytes(&existed, 1);
        out.Bytes(e.Old.data(), e.Old.size());
        out.Bytes(e.New.data(), e.New.size());
    }
    // The digest covers the magic and every entry field written before it.
    const Digest::TValue sum = Digest::Of(out.Out().data(), out.Out().size());
    out.Bytes(sum.data(), sum.size());
    return std::move(out.Out());
}

TDecoded DecodeRecord(std::span<const std::uint8_t> Bytes, TRecord& Record) {
    TReader in(Bytes);
    char magic[sizeof Magic] = {};
    std::uint32_t version = 0;
    // A file cut short before its version was written is ours all the same: only a run of ours
    // creates a file under this name with these first bytes.
    if (!in.Bytes(magic, sizeof magic))
        return Bytes.size() <= sizeof Magic &&
                       std::equal(Bytes.begin(), Bytes.end(), std::begin(Magic))
                   ? TDecoded::Torn
                   : TDecoded::Foreign;
    if (!std::equal(std::begin(magic), std::end(magic), std::begin(Magic)))
        return TDecoded::Foreign;
    // A whole magic with a cut-off version means this format was interrupted, so the record is
    // Torn.
    if (!in.U32(version))
        return TDecoded::Torn;
    if (version != Version)
        return TDecoded::Foreign;
    TRecord record;
    std::uint32_t count = 0;
    // A missing generation or count, a count of zero, or a count above MaxEntries is damage to
    // this format.
    if (!in.U64(record.Generation) || !in.U32(count) || count == 0 || count > MaxEntries)
        return TDecoded::Torn;
    record.Entries.resize(count);
    for (auto& e : record.Entries) {
        std::uint8_t existed = 0;
        if (!in.Name(e.Target) || !in.Name(e.OldName) || !in.Name(e.NewName) ||
            !in.Bytes(&existed, 1) || existed > 1 || !in.Bytes(e.Old.data(), e.Old.size()) ||
            !in.Bytes(e.New.data(), e.New.size()))
            return TDecoded::Torn;
        e.Existed = existed == 1;
    }
    // body marks where the stored digest begins. The digest is checked over the bytes before it,
    // and any byte after the digest makes the record Torn.
    const std::size_t body = in.At();
    Digest::TValue sum{};
    if (!in.Bytes(sum.data(), sum.size()) || in.At() != Bytes.size() ||
        sum != Digest::Of(Bytes.data(), body))
        return TDecoded::Torn;
    // Record is assigned only for Valid. Every other result leaves the caller's value untouched.
    Record = std::move(record);
    return TDecoded::Valid;
}

bool IsRecordName(std::wstring_view Name) {
    constexpr std::wstring_view suffix = L".rec";
    if (Name.size() < NameSuffixLength + 1)
        return false;
    const std::wstring_view tail = Name.substr(Name.size() - NameSuffixLength);
    // The tail must start with '.'. Each character of ".rec" matches itself or its uppercase form,
    // and '.' matches only itself. For example, "x.0123456789abcdefREC" fails this test.
    if (tail[0] != L'.' ||
        !std::equal(suffix.begin(), suffix.end(), tail.end() - 4,
                    [](wchar_t a, wchar_t b) { return b == a || b == a - L'a' + L'A'; }))
        return false;
    return std::all_of(tail.begin() + 1, tail.begin() + 1 + RandomDigits, IsHex);
}

bool IsBareName(std::wstring_view Name) {
    // Empty names, names over 255 units, "." and ".." would all name something other than one
    // entry of this folder.
    if (Name.empty() || Name.size() > MaxName || Name == L"." || Name == L"..")
        return false;
    return std::none_of(Name.begin(), Name.end(),
                        [](wchar_t c) { return c == L'\\' || c == L'/' || c == L':' || c < 0x20; });
}

} // namespace Update
