// What a killed run left, found by the records of intent in the folder and taken up by the
// newest of them, forward or back; and the removal, once a later run completes, of what a
// superseded record names.
#pragma once

#include <string>
#include <vector>

#include "update/Folder.h"
#include "update/Record.h"

namespace Update {

struct TFoundRecord {
    std::wstring Name; // the record's own name in the folder
    TRecord Record;
    TFsHandle File = TFsHandle::None; // held from the survey on
};

// The records among Names that this user or an elevated run of theirs wrote, newest first. A
// record of ours that was cut short before it was on disk goes (no rename followed it); anything
// else under a record's name stays as it is and out of every decision. A record that another
// program holds beyond the waits fails the run naming Blame (a full path): what it names may be
// a swap to undo.
std::vector<TFoundRecord> FindRecords(THeldFolder& Folder, const std::vector<std::wstring>& Names,
                                      const std::wstring& Blame, TWaits& Waits);

// Takes up the newest record, Records' first, and takes it out of Records once played back:
// - forward when every target it names holds the new bytes it names: its old files go;
// - back otherwise, last target first: each target that holds its new bytes is moved aside and
//   its old file put back in its place, or, where it did not exist, is removed; a target whose
//   old file is aside gets it back; a target that holds its old bytes keeps them, and its old
//   file, the same bytes, goes;
// - superseded when a target holds neither its old nor its new bytes (changed since, or out of
//   reach: not a plain file, unreadable), or when what going back needs is gone: nothing moves,
//   and the record stays in Records, for the run that completes to remove.
// Only files whose bytes the record names are ever put in a target's place or removed as old
// files, and only new files of ours (or with the record's new bytes) are removed as new ones.
// Raises EFCreateError naming the target when another program holds a file it needs beyond the
// waits (when every other target is new, before anything moves; otherwise after going back as
// far as it can), or when a put-back fails: what it had put back stays so, the moved file goes
// back, and the record stays for the next run.
void TakeUp(THeldFolder& Folder, std::vector<TFoundRecord>& Records, TWaits& Waits);

// Removes a record, once the removals before it are on disk: a record gone while a file it named
// stays would leave that file to nobody. One that cannot go stays.
void RemoveRecord(THeldFolder& Folder, TFoundRecord& Found, TWaits& Waits) noexcept;

// Once a run is complete: the files a superseded record names that still hold what it says
// they hold (the old files' bytes, or a new file of ours), then the record. What cannot go
// stays, with its record.
void RemoveObsolete(THeldFolder& Folder, TFoundRecord& Found, TWaits& Waits) noexcept;

} // namespace Update
