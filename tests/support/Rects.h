// RECT compared and printed, so that a failed check of a window's rectangle says what was
// expected and what came back.
#pragma once

#include <windows.h>

#include <ostream>

inline bool operator==(const RECT& A, const RECT& B) {
    return EqualRect(&A, &B) != 0;
}

inline std::ostream& operator<<(std::ostream& Out, const RECT& R) {
    return Out << "{" << R.left << ", " << R.top << ", " << R.right << ", " << R.bottom << "}";
}
