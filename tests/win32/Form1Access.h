// The main window's extraction and update, reached without a window: the tests of real files
// call them as the update does.
#pragma once

#include <string>
#include <utility>

#include "ui/Unit1.h"

struct TForm1TestAccess {
    static bool ExtractPayload(std::string ResName, TStream& NewFile) {
        return TForm1::ExtractPayload(std::move(ResName), NewFile);
    }
    static void ApplyUpdateSet(const std::wstring& Folder) { TForm1::ApplyUpdateSet(Folder); }
};

inline bool ExtractPayload(std::string ResName, TStream& NewFile) {
    return TForm1TestAccess::ExtractPayload(std::move(ResName), NewFile);
}
inline void ApplyUpdateSet(const std::wstring& Folder) {
    TForm1TestAccess::ApplyUpdateSet(Folder);
}
