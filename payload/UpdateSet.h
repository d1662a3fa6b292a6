// UpdateSet: the four payloads the updater carries and the game files they replace, in the
// order they are applied. The one list: the build (cmake/UpdateSet.cmake), the stand-ins, the
// tests and the demo take it from here.
#pragma once

#include <array>

struct UpdateEntry {
    const char* ResourceName;
    const wchar_t* FileName;
};

inline constexpr std::array<UpdateEntry, 4> UpdateSet = {{
    {"EXE", L"KALDOREN.EXE"},
    {"DAT", L"mg_data.mbl"},
    {"DAT2", L"mg_data2.mbl"},
    {"GRA3", L"mg_gra3.mbl"},
}};
