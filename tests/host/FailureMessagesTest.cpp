// What the updater window says when the update cannot run, for each cause, over a stand-in for
// the system's Restart Manager and process list.
#include <gtest/gtest.h>

#include <memory>

#include "classlib/core/Exceptions.h"
#include "classlib/text/Unicode.h"
#include "ui/FailureMessages.h"

namespace {

const std::wstring Folder = L"C:\\Games\\KALDOREN\\";
const std::wstring Exe = L"C:\\Games\\KALDOREN\\KALDOREN.EXE";

// What the system would answer: the Restart Manager's list, and the running processes.
class TStandInPrograms final : public TProgramSource {
public:
    std::vector<TRunningProgram> Users;
    std::vector<TRunningProgram> Running;
    std::uint32_t Self = 100;
    std::vector<std::wstring> Asked;

    std::vector<TRunningProgram> Using(const std::wstring& File) override {
        Asked.push_back(File);
        return Users;
    }
    std::vector<TRunningProgram> Processes() override { return Running; }
    std::uint32_t OwnProcessId() override { return Self; }
};

const std::wstring HeldBy =
    L"ファイル C:\\Games\\KALDOREN\\KALDOREN.EXE を使用しているプログラムがあるため、アップデートで"
    L"きません。\n\n";
const std::wstring CloseThem =
    L"\n上記のプログラムを終了してから、もう一度 [アップデート開始] ボタンを押してください。";
const std::wstring HeldByNoneKnown =
    L"ファイル C:\\Games\\KALDOREN\\KALDOREN.EXE を他のプログラムが使用しているため、アップデート"
    L"できません。\n\nゲームなどを終了してから、もう一度 [アップデート開始] ボタンを押してください"
    L"。";

// A file held past the waits: the programs the system names, then those run from the game's
// folder, each once, never the updater itself; none known, the text says to close the game.
TEST(FailureMessages, AHeldFileNamesTheProgramsThatMayHoldIt) {
    const struct {
        const char* Name;
        std::vector<TRunningProgram> Users;
        std::vector<TRunningProgram> Running;
        std::wstring Expected;
    } cases[] = {
        {"nothing known", {}, {{7, L"Notepad", L"C:\\Windows\\notepad.exe"}}, HeldByNoneKnown},
        {"the game, found by its folder",
         {},
         {{7, L"Notepad", L"C:\\Windows\\notepad.exe"}, {8, L"ソラヴィエ", Exe}},
         HeldBy + L"ソラヴィエ (KALDOREN.EXE)\n" + CloseThem},
        {"a program in a folder below, with no name of its own, and one whose name is its file's",
         {},
         {{9, L"", L"c:\\games\\kaldoren\\tools\\Launcher.exe"}, {10, L"KALDOREN.EXE", Exe}},
         HeldBy + L"Launcher.exe\nKALDOREN.EXE\n" + CloseThem},
        {"the system's list first, and the game once though both name it",
         {{11, L"Backup Tool", L"D:\\Tools\\backup.exe"}, {8, L"ソラヴィエ", Exe}},
         {{8, L"ソラヴィエ", Exe}},
         HeldBy + L"Backup Tool (backup.exe)\nソラヴィエ (KALDOREN.EXE)\n" + CloseThem},
        {"the updater itself in the game's folder",
         {},
         {{100, L"アップデーター", L"C:\\Games\\KALDOREN\\updater.exe"}},
         HeldByNoneKnown},
        {"a folder that only begins like the game's",
         {},
         {{12, L"Other", L"C:\\Games\\KALDOREN2\\other.exe"}},
         HeldByNoneKnown},
        {"a program the system names but cannot locate",
         {{13, L"Service", L""}},
         {},
         HeldBy + L"Service\n" + CloseThem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TStandInPrograms programs;
        programs.Users = c.Users;
        programs.Running = c.Running;
        const TFailureReply reply = ReplyToFailure(EFCreateError(Exe, 32), false, programs, Folder);
        EXPECT_EQ(ToUtf8(reply.Text), ToUtf8(c.Expected));
        EXPECT_FALSE(reply.AskElevation);
        EXPECT_EQ(programs.Asked, std::vector<std::wstring>{Exe});
    }
}

// A refusal asks about running as administrator only where that can help; every other failure
// shows its own message, as the standard display does, and asks the system nothing.
TEST(FailureMessages, EachOtherCauseKeepsItsOwnMessage) {
    const std::wstring cannotCreate =
        L"ファイル C:\\Games\\KALDOREN\\KALDOREN.EXE を作成できません.";
    const std::wstring ask = cannotCreate +
                             L"\n\nこのフォルダーを変更するには管理者の権限が必要です。管理者と"
                             L"して実行しますか？";
    const struct {
        const char* Name;
        std::shared_ptr<const Exception> Error;
        bool Elevated;
        std::wstring Expected;
        bool AskElevation;
    } cases[] = {
        {"refused, not elevated", std::make_shared<EFCreateError>(Exe, 5), false, ask, true},
        {"refused, elevated already", std::make_shared<EFCreateError>(Exe, 5), true, cannotCreate,
         false},
        {"a cause not known", std::make_shared<EFCreateError>(Exe, 0), false, cannotCreate, false},
        {"a full disk", std::make_shared<EWriteError>(), false, L"ストリームへの書き込みエラー.",
         false},
        {"a damaged payload", std::make_shared<EReadError>(L"圧縮データの形式が不正です"), false,
         L"圧縮データの形式が不正です.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TStandInPrograms programs;
        programs.Running = {{8, L"ソラヴィエ", Exe}};
        const TFailureReply reply = ReplyToFailure(*c.Error, c.Elevated, programs, Folder);
        EXPECT_EQ(ToUtf8(reply.Text), ToUtf8(c.Expected));
        EXPECT_EQ(reply.AskElevation, c.AskElevation);
        EXPECT_TRUE(programs.Asked.empty());
    }
}

TEST(FailureMessages, NoRecordAsksWhetherToPointAtTheFolder) {
    EXPECT_EQ(ToUtf8(MissingInstallationQuestion()),
              ToUtf8(L"インストール情報がみつかりません。先に製品のインストールを行ってください。"
                     L"\n\nインストール済みの場合は [はい] を押して、インストール先のフォルダーを"
                     L"指定してください。"));
}

} // namespace
