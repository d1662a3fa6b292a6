// TResourceStream: a read-only view over a module's locked resource data, nothing copied.
#pragma once

#include <string>

#include "classlib/streams/Streams.h"
#include "classlib/system/win32/Module.h"

class TResourceStream : public TCustomMemoryStream {
public:
    // ResType is a resource type as FindResourceW takes it (RT_RCDATA). EResNotFound with
    // ResName when the module has no such resource or it cannot be loaded.
    TResourceStream(HINSTANCE Instance, const std::string& ResName, const wchar_t* ResType);
};
