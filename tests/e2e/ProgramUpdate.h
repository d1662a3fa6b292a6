// The program's own update of a folder, with its real payloads and digest table, over a backend
// of the caller's: what the helper programs run that stop an update at a chosen call or change
// the file system under it.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "classlib/system/Paths.h"
#include "classlib/system/win32/Module.h"
#include "payload/DigestTable.h"
#include "payload/UpdateSet.h"
#include "tests/win32/Form1Access.h"
#include "update/Update.h"

// Raises what the update raises.
inline void UpdateWithTheProgramsPayloads(TFileSystemBackend& Fs, const std::wstring& Folder) {
    std::span<const std::uint8_t> digests;
    FindResourceBytes(HInstance(), "DIGESTS", RT_RCDATA, digests);
    std::vector<TUpdateItem> items;
    for (const auto& entry : UpdateSet)
        items.push_back(
            {JoinPath(Folder, entry.FileName), Digest::Find(digests, entry.ResourceName)});
    ApplyUpdate(Fs, items, [](std::size_t Index, TStream& NewFile) {
        ExtractPayload(UpdateSet[Index].ResourceName, NewFile);
    });
}
