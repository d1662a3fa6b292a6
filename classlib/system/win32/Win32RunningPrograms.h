// The system's answer to which programs hold a file: the Restart Manager (loaded at run time from
// the system folder, where there is one) and a snapshot of the running processes. Win32 only.
#pragma once

#include "classlib/system/RunningPrograms.h"

class TWin32ProgramSource final : public TProgramSource {
public:
    std::vector<TRunningProgram> Using(const std::wstring& File) override;
    std::vector<TRunningProgram> Processes() override;
    std::uint32_t OwnProcessId() override;
};
