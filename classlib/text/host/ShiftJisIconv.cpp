// WidenShiftJis natively, through glibc's iconv: the host build has no code page 932 of its own.
#include "classlib/text/ShiftJis.h"

#include <iconv.h>

#include <cerrno>

std::wstring WidenShiftJis(std::string_view Text) {
    std::wstring out;
    const iconv_t cd = iconv_open("WCHAR_T", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::wstring(Text.begin(), Text.end());
    auto* in = const_cast<char*>(Text.data());
    std::size_t inLeft = Text.size();
    while (inLeft > 0) {
        wchar_t buffer[256];
        auto* outPtr = reinterpret_cast<char*>(buffer);
        std::size_t outLeft = sizeof(buffer);
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, (sizeof(buffer) - outLeft) / sizeof(wchar_t));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut sequence: one replacement for its first byte, then on.
            out += L'\uFFFD';
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}
