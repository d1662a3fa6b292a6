/*
 * Scans Shift-JIS paths one character at a time, so that a 0x5C which is a trail byte is never
 * taken for a path delimiter.
 */
#include "classlib/text/ShiftJis.h"

std::size_t LastCharacterStart(const std::string& Text) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < Text.size();) {
        last = i;
        // The trail byte belongs to its character, whatever its value.
        i += IsLeadByte(static_cast<unsigned char>(Text[i])) && i + 1 < Text.size() ? 2u : 1u;
    }
    return last;
}

bool EndsWithPathDelimiter(const std::string& Path) {
    const std::size_t last = LastCharacterStart(Path);
    // For the bytes 0x95 0x5C, last is 0 and 0 + 1 != 2, so there is no delimiter. An empty Path
    // fails the size test before any index is read.
    return last + 1 == Path.size() && (Path[last] == '\\' || Path[last] == '/');
}

std::string JoinPath(const std::string& Folder, const std::string& Name) {
    if (Folder.empty() || EndsWithPathDelimiter(Folder))
        return Folder + Name;
    return Folder + "\\" + Name;
}
