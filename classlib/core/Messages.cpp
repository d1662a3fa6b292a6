#include "classlib/core/Messages.h"

std::wstring Format(std::wstring_view Fmt, std::wstring_view Arg) {
    const auto at = Fmt.find(L"%s");
    if (at == std::wstring_view::npos)
        return std::wstring(Fmt);
    std::wstring out;
    out.reserve(Fmt.size() + Arg.size());
    out.append(Fmt.substr(0, at)).append(Arg).append(Fmt.substr(at + 2));
    return out;
}
