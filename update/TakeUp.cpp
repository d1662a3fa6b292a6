#include "update/TakeUp.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

#include "classlib/core/Exceptions.h"

namespace Update {

namespace {

// What one entry of a record finds in the folder now.
enum class TState {
    Old,     // the target holds its old bytes, or is missing where it did not exist
    New,     // the target holds its new bytes
    Missing, // the target existed and is gone: its old file is aside
    Other,   // anything else: changed since, or out of reach
    Held,    // another program holds the target beyond the waits: it cannot be read
};

bool Absent(TFsStatus Status) {
    return Status == Fs::FileNotFound || Status == Fs::PathNotFound;
}

struct TPlace {
    const TRecordEntry* Entry = nullptr;
    TOpened Target, Old, New;
    TState State = TState::Other;
    bool OldHolds = false; // Old holds the record's old bytes: the target's, kept aside
    bool NewOurs = false;  // New is a new file of ours, or holds the record's new bytes
    bool Unread = false;   // Old or New opened, and could not be read

    // The target holds the bytes the record says it held before.
    bool HoldsOld() const {
        return State == TState::Old ||
               (State == TState::New && Entry->Existed && Entry->Old == Entry->New);
    }
    // The new file is at the target, and the target held other bytes before.
    bool NewToUndo() const {
        return State == TState::New && !(Entry->Existed && Entry->Old == Entry->New);
    }
    // Going back needs this entry's old file.
    bool NeedsOld() const { return State == TState::Missing || (NewToUndo() && Entry->Existed); }
    // Going back cannot be done here now: the target, or the old file it needs, is held. A
    // held target that existed and has no old file aside was never reached: it needs nothing.
    bool Blocked() const {
        if (State == TState::Held)
            return !Entry->Existed || !Absent(Old.Status);
        return NeedsOld() && IsHeld(Old.Status);
    }
    // A file the record names that could not be opened for another reason than that it is not
    // there or not a plain file: it may be ours, and the record stays to name it.
    bool Unsure() const {
        if (Unread)
            return true;
        for (const TOpened* o : {&Old, &New})
            if (o->Status != Fs::Success && o->Status != NotPlain && !Absent(o->Status))
                return true;
        return false;
    }
};

// Every file a record names, opened and judged by its bytes; released when it goes.
class TLook {
public:
    TLook(THeldFolder& Folder, const TRecord& Record, TWaits& Waits) : FFolder(Folder) {
        std::vector<std::wstring> names;
        for (const auto& e : Record.Entries)
            names.insert(names.end(), {e.Target, e.OldName, e.NewName});
        std::vector<TOpened> opened = Folder.OpenAll(names, Waits);
        for (std::size_t i = 0; i < Record.Entries.size(); ++i) {
            TPlace& p = Places.emplace_back();
            p.Entry = &Record.Entries[i];
            p.Target = opened[3 * i];
            p.Old = opened[3 * i + 1];
            p.New = opened[3 * i + 2];
        }
        for (TPlace& p : Places)
            Judge(p);
    }
    ~TLook() {
        for (TPlace& p : Places)
            for (TOpened* o : {&p.Target, &p.Old, &p.New})
                FFolder.Release(o->File);
    }
    TLook(const TLook&) = delete;
    TLook& operator=(const TLook&) = delete;

    std::vector<TPlace> Places;

private:
    void Judge(TPlace& P) {
        const TRecordEntry& e = *P.Entry;
        Digest::TValue d{};
        if (P.Target.Status == Fs::Success) {
            // A target that cannot be read is out of reach, like one changed since.
            if (FFolder.DigestOf(P.Target.File, d))
                P.State = d == e.New                ? TState::New
                          : e.Existed && d == e.Old ? TState::Old
                                                    : TState::Other;
        } else if (Absent(P.Target.Status)) {
            P.State = e.Existed ? TState::Missing : TState::Old;
        } else if (IsHeld(P.Target.Status)) {
            P.State = TState::Held;
        }
        if (P.Old.Status == Fs::Success && e.Existed) {
            const bool read = FFolder.DigestOf(P.Old.File, d);
            P.OldHolds = read && d == e.Old;
            P.Unread = !read;
        }
        if (!P.OldHolds)
            FFolder.Release(P.Old.File);
        if (P.New.Status == Fs::Success) {
            const bool read = P.New.Facts.OwnedByUs || FFolder.DigestOf(P.New.File, d);
            P.NewOurs = P.New.Facts.OwnedByUs || (read && d == e.New);
            P.Unread = P.Unread || !read;
        }
        if (!P.NewOurs)
            FFolder.Release(P.New.File);
    }

    THeldFolder& FFolder;
};

// Back, exactly by the record, last target first. Returns the first target it could not take
// back because another program holds it (or its old file), or nullptr; Whole is false when a
// file that should go stays.
const TPlace* GoBack(THeldFolder& Folder, TLook& Look, TWaits& Waits, bool& Whole) {
    // New files staged and never swapped go first: their names are free then, for the new files
    // that come out of the targets.
    for (TPlace& p : Look.Places)
        if (p.NewOurs)
            Whole = Folder.Remove(p.New.File, Waits) == Fs::Success && Whole;
    const TPlace* blocked = nullptr;
    for (auto p = Look.Places.rbegin(); p != Look.Places.rend(); ++p) {
        const TRecordEntry& e = *p->Entry;
        const std::wstring target = Folder.PathOf(e.Target);
        if (p->Blocked()) {
            blocked = &*p;
            continue;
        }
        if (p->NewToUndo() && (Absent(p->New.Status) || p->NewOurs)) {
            // The new file moves out under the name the record gave it, so that a kill before
            // the old one is back leaves nothing the record does not name.
            if (const TFsStatus status = Folder.Rename(p->Target.File, e.NewName, Waits);
                status != Fs::Success)
                throw EFCreateError(target, status);
            if (const TFsStatus status = Folder.Commit(p->Target.File); status != Fs::Success) {
                Folder.Rename(p->Target.File, e.Target, Waits);
                throw EFCreateError(target, status);
            }
            p->New = p->Target; // removed at the end
            p->Target = {};
        } else if (p->NewToUndo()) {
            // Something else holds that name: the new file, the payload's bytes and nothing
            // else, goes where it is, and a name no record knows is never made.
            if (const TFsStatus status = Folder.Remove(p->Target.File, Waits);
                status != Fs::Success)
                throw EFCreateError(target, status);
        }
        if (!p->NeedsOld())
            continue;
        if (const TFsStatus status = Folder.Rename(p->Old.File, e.Target, Waits);
            status != Fs::Success) {
            // The target as it was: what moved out comes back.
            if (p->New.File != TFsHandle::None && p->Target.File == TFsHandle::None &&
                Folder.Rename(p->New.File, e.Target, Waits) == Fs::Success)
                Folder.Commit(p->New.File);
            throw EFCreateError(target, status);
        }
        const TFsStatus status = Folder.Commit(p->Old.File);
        Folder.Release(p->Old.File);
        p->State = TState::Old;
        if (status != Fs::Success)
            throw EFCreateError(target, status);
    }
    // What came out of the targets, and old files whose bytes their targets hold (a blocked
    // target's old file stays: it may be the only copy).
    for (TPlace& p : Look.Places) {
        if (p.New.File != TFsHandle::None)
            Whole = Folder.Remove(p.New.File, Waits) == Fs::Success && Whole;
        if (p.OldHolds && p.HoldsOld() && p.Old.File != TFsHandle::None)
            Whole = Folder.Remove(p.Old.File, Waits) == Fs::Success && Whole;
    }
    return blocked;
}

} // namespace

std::vector<TFoundRecord> FindRecords(THeldFolder& Folder, const std::vector<std::wstring>& Names,
                                      const std::wstring& Blame, TWaits& Waits) {
    std::vector<std::wstring> candidates;
    std::copy_if(Names.begin(), Names.end(), std::back_inserter(candidates), IsRecordName);
    std::vector<TOpened> opened = Folder.OpenAll(candidates, Waits);
    std::vector<TFoundRecord> found;
    const auto releaseAll = [&] {
        for (auto& o : opened)
            Folder.Release(o.File);
        for (auto& f : found)
            Folder.Release(f.File);
    };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        TOpened& o = opened[i];
        if (IsHeld(o.Status)) {
            releaseAll();
            throw EFCreateError(Blame, o.Status);
        }
        // Anyone who can create a file in the folder can make our names: only this user's
        // records, and an elevated run's, are played back.
        if (o.Status != Fs::Success || !o.Facts.OwnedByUs) {
            Folder.Release(o.File);
            continue;
        }
        std::vector<std::uint8_t> bytes;
        TRecord record;
        const TDecoded decoded = Folder.ReadAll(o.File, MaxRecordSize, bytes)
                                     ? DecodeRecord(bytes, record)
                                     : TDecoded::Foreign;
        if (decoded == TDecoded::Valid) {
            found.push_back({candidates[i], std::move(record), std::exchange(o.File, {})});
        } else if (decoded == TDecoded::Torn) {
            Folder.Remove(o.File, Waits);
        } else {
            Folder.Release(o.File);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const TFoundRecord& a, const TFoundRecord& b) {
        return a.Record.Generation > b.Record.Generation;
    });
    return found;
}

void TakeUp(THeldFolder& Folder, std::vector<TFoundRecord>& Records, TWaits& Waits) {
    if (Records.empty())
        return;
    TFoundRecord& newest = Records.front();
    bool whole = true; // every file the record names that should go is gone
    {
        TLook look(Folder, newest.Record, Waits);
        auto& places = look.Places;
        const auto is = [&](auto&& Test) {
            return std::any_of(places.begin(), places.end(), Test);
        };
        for (const TPlace& p : places)
            whole = whole && !p.Unsure();
        if (!is([](const TPlace& p) { return p.State != TState::New; })) {
            // The killed run had swapped every target: its old files go.
            for (TPlace& p : places) {
                if (p.OldHolds)
                    whole = Folder.Remove(p.Old.File, Waits) == Fs::Success && whole;
                if (p.NewOurs)
                    whole = Folder.Remove(p.New.File, Waits) == Fs::Success && whole;
            }
        } else if (const auto held =
                       std::find_if(places.begin(), places.end(),
                                    [](const TPlace& p) { return p.State == TState::Held; });
                   held != places.end() && !is([](const TPlace& p) {
                       return p.State != TState::New && p.State != TState::Held;
                   })) {
            // Every target it can read is new: which way the killed run went cannot be told
            // while another program holds the rest.
            throw EFCreateError(Folder.PathOf(held->Entry->Target), held->Target.Status);
        } else if (is([](const TPlace& p) {
                       return p.State == TState::Other ||
                              (p.NeedsOld() && !p.OldHolds && !p.Blocked());
                   })) {
            // Changed since the killed run, or what going back needs is gone: that run is
            // superseded, and this one replaces every target.
            return;
        } else if (const TPlace* blocked = GoBack(Folder, look, Waits, whole)) {
            // As far back as it could go; the record stays for the rest.
            throw EFCreateError(Folder.PathOf(blocked->Entry->Target), Fs::SharingViolation);
        }
    }
    // A record that keeps a file, or cannot go, is played back again by the next run, which
    // then finds only that to do.
    if (whole)
        RemoveRecord(Folder, newest, Waits);
    Folder.Release(newest.File);
    Records.erase(Records.begin());
}

void RemoveRecord(THeldFolder& Folder, TFoundRecord& Found, TWaits& Waits) noexcept {
    if (Found.File == TFsHandle::None)
        return;
    Folder.Flush();
    Folder.Remove(Found.File, Waits);
    Folder.Flush();
}

void RemoveObsolete(THeldFolder& Folder, TFoundRecord& Found, TWaits& Waits) noexcept {
    try {
        bool whole = true;
        {
            TLook look(Folder, Found.Record, Waits);
            for (TPlace& p : look.Places) {
                whole = whole && !p.Unsure();
                if (p.OldHolds)
                    whole = Folder.Remove(p.Old.File, Waits) == Fs::Success && whole;
                if (p.NewOurs)
                    whole = Folder.Remove(p.New.File, Waits) == Fs::Success && whole;
            }
        }
        if (whole)
            RemoveRecord(Folder, Found, Waits);
        Folder.Release(Found.File);
    } catch (const std::bad_alloc&) {
        // It stays, with its record, for the next run.
    }
}

} // namespace Update
