/*
 * Turns an update failure into the text to show, plus a flag that is true only when that text ends
 * with the offer to run as administrator. A sharing violation on a create lists the programs found
 * holding the file, or asks generally to close the game. An access denial in an unelevated copy
 * appends the administrator question. Any other failure shows its own message.
 */
#include "ui/FailureMessages.h"

#include "classlib/core/ExceptionDisplay.h"
#include "classlib/core/Messages.h"

namespace {

constexpr std::uint32_t HeldByAnotherProgram = 32; // ERROR_SHARING_VIOLATION
constexpr std::uint32_t RefusedToThisUser = 5;     // ERROR_ACCESS_DENIED

// The brackets and the space after the closing one are single-byte, as in the banner.
constexpr const wchar_t* SHeldByPrograms =
    L"ファイル %s を使用しているプログラムがあるため、アップデートできません。";
constexpr const wchar_t* SCloseThosePrograms =
    L"上記のプログラムを終了してから、もう一度 [アップデート開始] ボタンを押してください。";
constexpr const wchar_t* SHeldByAnother =
    L"ファイル %s を他のプログラムが使用しているため、アップデートできません。";
constexpr const wchar_t* SCloseTheGame =
    L"ゲームなどを終了してから、もう一度 [アップデート開始] ボタンを押してください。";
constexpr const wchar_t* SRunAsAdministrator =
    L"このフォルダーを変更するには管理者の権限が必要です。管理者として実行しますか？";
constexpr const wchar_t* SMissingInstallation =
    L"インストール情報がみつかりません。先に製品のインストールを行ってください。";
constexpr const wchar_t* SPointAtTheFolder =
    L"インストール済みの場合は [はい] を押して、インストール先のフォルダーを指定してください。";

std::wstring HeldText(const EFCreateError& E, TProgramSource& Programs,
                      const std::wstring& Folder) {
    const auto holders = ProgramsHolding(Programs, E.FileName(), Folder);
    // When no holder is found, falls back to the generic text about another program and closing
    // the game.
    if (holders.empty())
        return Format(SHeldByAnother, E.FileName()) + L"\n\n" + SCloseTheGame;
    std::wstring text = Format(SHeldByPrograms, E.FileName()) + L"\n\n";
    for (const auto& p : holders)
        text += DescribeProgram(p) + L"\n";
    return text + L"\n" + SCloseThosePrograms;
}

} // namespace

TFailureReply ReplyToFailure(const Exception& E, bool Elevated, TProgramSource& Programs,
                             const std::wstring& Folder) {
    const std::wstring message = ExceptionDisplayText(E.Message());
    // Non-null only for EFCreateError and types derived from it; every other exception shows its
    // message alone.
    if (const auto* create = dynamic_cast<const EFCreateError*>(&E)) {
        if (create->Cause() == HeldByAnotherProgram)
            return {HeldText(*create, Programs, Folder), false};
        // An elevated copy gets the plain message with no offer, since it already runs with those
        // rights.
        if (create->Cause() == RefusedToThisUser && !Elevated)
            return {message + L"\n\n" + SRunAsAdministrator, true};
    }
    return {message, false};
}

std::wstring MissingInstallationQuestion() {
    return std::wstring(SMissingInstallation) + L"\n\n" + SPointAtTheFolder;
}
