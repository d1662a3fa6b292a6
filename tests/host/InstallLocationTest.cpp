// The install location record over the in-memory store: every outcome of a read and a write,
// including the store failures Wine cannot be made to produce, with every handle closed.
#include <gtest/gtest.h>

#include "classlib/core/Exceptions.h"
#include "classlib/text/Unicode.h"
#include "install/InstallLocation.h"
#include "tests/common/RecordCases.h"
#include "tests/host/RegistryTestDouble.h"

#include <functional>
#include <optional>
#include <string>

namespace {

using TOp = TRegistryDouble::TOp;
using TValue = TRegistryDouble::TValue;

// The record lives two levels down: the key is created or opened first and the section is a subkey
// of it, so every injected failure below targets one of these two paths.
const std::wstring KeyPath = L"Software\\Pendravik";
const std::wstring SectionPath = L"Software\\Pendravik\\KALDOREN";

using recordcases::Sz;

// The three ways a call can end are kept apart so that a case can tell a registry exception from
// any other escape; an empty Error is how a case says no ERegistryException was expected.
struct TOutcome {
    std::wstring Result;     // what the call returned (reads)
    std::wstring Error;      // the ERegistryException's message, "" when none was raised
    bool OtherError = false; // anything else escaped
};

// Result stays empty whenever anything is thrown, so a case that expects an error also expects an
// empty result.
TOutcome Capture(const std::function<std::wstring()>& Call) {
    TOutcome out;
    try {
        out.Result = Call();
    } catch (const ERegistryException& e) {
        out.Error = e.Message();
    } catch (...) {
        out.OtherError = true;
    }
    return out;
}

// Runs after every case, failing ones included: OpenHandles counts handles opened and not yet
// closed, and BadCloses counts closes of handles the store never handed out or had already closed.
void ExpectEveryHandleClosed(const TRegistryDouble& Store) {
    EXPECT_EQ(Store.OpenHandles(), 0u) << "handles left open";
    EXPECT_EQ(Store.BadCloses(), 0) << "handles closed that were not open";
}

// Each form the value can be stored in, as the registry itself answers it too.
TEST(ReadInstallLocation, EachStoredForm) {
    // Each stored form carries its own expected text and error, so this one loop covers both the
    // values the reader accepts and the ones it refuses.
    for (const auto& c : recordcases::StoredForms()) {
        SCOPED_TRACE(c.Name);
        TRegistryDouble store;
        store.PutValue(SectionPath, L"GameDir", {c.Type, c.Data});
        const auto out = Capture([&] { return ReadInstallLocation(store); });
        EXPECT_FALSE(out.OtherError);
        EXPECT_EQ(out.Error, c.Error);
        EXPECT_EQ(out.Result, c.Text);
        ExpectEveryHandleClosed(store);
        // The stored bytes are compared after the read, so a reader that rewrote or normalised the
        // value in place would fail here.
        EXPECT_EQ(store.Value(SectionPath, L"GameDir")->Data, c.Data) << "a read changes nothing";
    }
}

struct TReadCase {
    const char* Name;
    std::function<void(TRegistryDouble&)> Arrange;
    std::wstring Result;
    std::wstring Error;
};

TEST(ReadInstallLocation, OutcomesOverTheStore) {
    // Only a failing data read (QueryValue) raises; failing to reach the key or the section, or to
    // learn whether the value exists, returns an empty text without an error.
    const TReadCase cases[] = {
        {"empty profile", [](TRegistryDouble&) {}, L"", L""},
        {"key without section", [](TRegistryDouble& s) { s.PutKey(KeyPath); }, L"", L""},
        {"section without value", [](TRegistryDouble& s) { s.PutKey(SectionPath); }, L"", L""},

        // What only a failing store shows.
        // A record left at the root of the hive must not be taken for ours.
        {"key neither opened nor created",
         [](TRegistryDouble& s) {
             // The decoy at the hive root would be returned if the reader fell back to a
             // root-relative path after the key was refused; the expected empty result shows that
             // it does not.
             s.PutValue(L"KALDOREN", L"GameDir", {Reg::TypeSz, Sz(u"C:\\Wrong\\")});
             s.Fail({TOp::CreateKey, KeyPath});
         },
         L"", L""},
        {"section refused",
         [](TRegistryDouble& s) {
             s.PutValue(SectionPath, L"GameDir", {Reg::TypeSz, Sz(u"C:\\G\\")});
             s.Fail({TOp::OpenKey, SectionPath});
         },
         L"", L""},
        {"existence query fails",
         [](TRegistryDouble& s) {
             s.PutValue(SectionPath, L"GameDir", {Reg::TypeSz, Sz(u"C:\\G\\")});
             s.Fail({TOp::QueryValueInfo, SectionPath});
         },
         L"", L""},
        {"data read fails",
         [](TRegistryDouble& s) {
             s.PutValue(SectionPath, L"GameDir", {Reg::TypeSz, Sz(u"C:\\G\\")});
             s.Fail({TOp::QueryValue, SectionPath});
         },
         L"", L"'GameDir' の取得に失敗しました"},
        // The value grew between sizing and reading it.
        {"data outgrew its size",
         [](TRegistryDouble& s) {
             s.PutValue(SectionPath, L"GameDir", {Reg::TypeSz, Sz(u"C:\\G\\")});
             // Reg::MoreData as the injected result means the value grew between the size query
             // and the data query; the reader reports a failed read rather than returning a
             // partial value.
             s.Fail({TOp::QueryValue, SectionPath, Reg::MoreData});
         },
         L"", L"'GameDir' の取得に失敗しました"},
        // A close that fails changes nothing of the result.
        {"close fails",
         [](TRegistryDouble& s) {
             s.PutValue(SectionPath, L"GameDir", {Reg::TypeSz, Sz(u"C:\\G\\")});
             s.Fail({TOp::CloseKey, SectionPath});
         },
         L"C:\\G\\", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRegistryDouble store;
        c.Arrange(store);
        // Taken before the call so that the check below shows the read neither created nor removed
        // the section in any case.
        const bool hadSection = store.HasKey(SectionPath);
        const auto out = Capture([&] { return ReadInstallLocation(store); });
        EXPECT_FALSE(out.OtherError);
        EXPECT_EQ(out.Error, c.Error);
        EXPECT_EQ(out.Result, c.Result);
        ExpectEveryHandleClosed(store);
        EXPECT_EQ(store.HasKey(SectionPath), hadSection) << "a read never makes the section";
    }
}

// A read on an empty store creates the outer key, because it reaches the key through CreateKey,
// but it must not create the section; nothing but Software may appear under the root.
TEST(ReadInstallLocation, LeavesTheKeyItCreatedAndNothingElse) {
    TRegistryDouble store;
    EXPECT_EQ(ReadInstallLocation(store), L"");
    EXPECT_TRUE(store.HasKey(KeyPath));
    EXPECT_TRUE(store.SubKeys(KeyPath).empty());
    EXPECT_EQ(store.SubKeys(L""), std::vector<std::wstring>{L"Software"});
}

TEST(ReadInstallLocation, NothingIsLookedUpAtTheRootWhenTheKeyIsRefused) {
    TRegistryDouble store;
    store.Fail({TOp::CreateKey, KeyPath});
    EXPECT_EQ(ReadInstallLocation(store), L"");
    // The failed CreateKey is the only recorded call, so nothing further is tried once the key is
    // refused, at the root or anywhere else.
    EXPECT_EQ(store.Calls(), std::vector<std::string>{"CreateKey Software\\Pendravik 0xF003F 0x0"});
}

struct TWriteCase {
    const char* Name;
    std::function<void(TRegistryDouble&)> Arrange;
    std::wstring Error;
    std::optional<TValue> After; // GameDir in the section afterwards
};

// Every case writes the same mixed-script text so that all successful cases compare against one
// value; After is what GameDir must hold when the call ends, or nullopt when it must be absent.
TEST(WriteInstallLocation, OutcomesOverTheStore) {
    const std::wstring text = L"C:\\게임\\ソフト表示\\";
    const TValue written{Reg::TypeSz, Sz(u"C:\\게임\\ソフト表示\\")};
    const TValue old{Reg::TypeSz, Sz(u"C:\\Old\\")};
    const TWriteCase cases[] = {
        {"empty profile", [](TRegistryDouble&) {}, L"", written},
        {"replaces a value of another type",
         [](TRegistryDouble& s) {
             // A four-byte DWORD stands for a value of another type; the write replaces both its
             // type and its data instead of refusing.
             s.PutValue(SectionPath, L"GameDir", {Reg::TypeDword, std::string("\1\0\0\0", 4)});
         },
         L"", written},
        // Never "KALDOREN\GameDir" at the root of the hive.
        {"key neither opened nor created",
         [](TRegistryDouble& s) {
             s.Fail({TOp::CreateKey, KeyPath});
         },
         L"キー Software\\Pendravik の作成に失敗しました", std::nullopt},
        {"section cannot be created",
         [](TRegistryDouble& s) {
             s.Fail({TOp::CreateKey, SectionPath});
         },
         L"キー KALDOREN の作成に失敗しました", std::nullopt},
        // Made, but then refused: the value would not be written, and the caller must know.
        {"section exists but cannot be opened",
         [&](TRegistryDouble& s) {
             // The old value must survive unchanged and an error must be raised, so a caller never
             // believes a write happened when the section could not be opened.
             s.PutValue(SectionPath, L"GameDir", old);
             s.Fail({TOp::OpenKey, SectionPath});
         },
         L"'GameDir' の設定に失敗しました", old},
        {"value cannot be set",
         [&](TRegistryDouble& s) {
             s.PutValue(SectionPath, L"GameDir", old);
             s.Fail({TOp::SetValue, SectionPath});
         },
         L"'GameDir' の設定に失敗しました", old},
        {"close fails",
         [](TRegistryDouble& s) {
             s.Fail({TOp::CloseKey, SectionPath});
         },
         L"", written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRegistryDouble store;
        c.Arrange(store);
        const auto out = Capture([&] {
            WriteInstallLocation(text, store);
            return std::wstring();
        });
        EXPECT_FALSE(out.OtherError);
        EXPECT_EQ(out.Error, c.Error);
        const TValue* after = store.Value(SectionPath, L"GameDir");
        EXPECT_EQ(after != nullptr, c.After.has_value());
        if (after != nullptr && c.After) {
            EXPECT_EQ(*after, *c.After);
        }
        // Checked in every case, failing or not, since a write through a key handle that was never
        // obtained could otherwise land relative to the hive root.
        EXPECT_FALSE(store.HasKey(L"KALDOREN")) << "written at the root of the hive";
        ExpectEveryHandleClosed(store);
    }
}

// Sz turns the UTF-16 units into stored data with one terminating NUL, so the comparison pins both
// the encoding and the single terminator. The cases cover accented letters, CJK, a character
// outside the BMP (a surrogate pair in UTF-16), a percent sign and the empty text, and each must
// read back as the original wide text.
TEST(WriteInstallLocation, StoresTheTextAndOneNulAndReadsItBack) {
    struct TCase {
        std::wstring Text;
        std::u16string Units;
    };
    const TCase cases[] = {
        {L"D:\\表\\", u"D:\\表\\"},
        {L"C:\\Users\\José\\Games\\", u"C:\\Users\\José\\Games\\"},
        {L"D:\\游戏\\", u"D:\\游戏\\"},
        {L"C:\\Games\\José ♥\\", u"C:\\Games\\José ♥\\"},
        {L"C:\\\U0001F3AE\\", u"C:\\\U0001F3AE\\"},
        {L"C:\\100%\\", u"C:\\100%\\"},
        {L"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Text));
        TRegistryDouble store;
        WriteInstallLocation(c.Text, store);
        const TValue* stored = store.Value(SectionPath, L"GameDir");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(*stored, (TValue{Reg::TypeSz, Sz(c.Units)}));
        EXPECT_EQ(ReadInstallLocation(store), c.Text);
    }
}

// Half a surrogate pair names no folder: it is refused, and the record keeps what it held.
TEST(WriteInstallLocation, RefusesTextNoPathCanHold) {
    const TValue old{Reg::TypeSz, Sz(u"C:\\Old\\")};
    // The first text has a lone high surrogate before a backslash and the second ends with a lone
    // low surrogate; neither converts, so the write fails before the stored value is touched.
    for (const std::wstring& text : {std::wstring(L"C:\\G") + wchar_t(0xD83C) + L"\\",
                                     std::wstring(L"C:\\") + wchar_t(0xDF2E)}) {
        TRegistryDouble store;
        store.PutValue(SectionPath, L"GameDir", old);
        const auto out = Capture([&] {
            WriteInstallLocation(text, store);
            return std::wstring();
        });
        EXPECT_EQ(out.Error, L"'GameDir' の設定に失敗しました");
        EXPECT_EQ(*store.Value(SectionPath, L"GameDir"), old);
        ExpectEveryHandleClosed(store);
    }
}

// Calls lists each store operation in order with its path, and for creates and opens also the
// access and option values. It pins that the write creates the section, closes it and reopens it
// to set the value, while the read only opens the section and sizes the value once.
TEST(InstallLocationRecord, KeysAreOpenedWithFullAccessAndPersist) {
    TRegistryDouble store;
    WriteInstallLocation(L"C:\\G\\", store);
    ReadInstallLocation(store);
    const std::vector<std::string> expected = {
        // The write: the key, the section made and closed, the section opened for the value.
        "CreateKey Software\\Pendravik 0xF003F 0x0",
        "CreateKey Software\\Pendravik\\KALDOREN 0xF003F 0x0",
        "CloseKey Software\\Pendravik\\KALDOREN",
        "OpenKey Software\\Pendravik\\KALDOREN 0xF003F",
        "SetValue Software\\Pendravik\\KALDOREN GameDir",
        "CloseKey Software\\Pendravik\\KALDOREN",
        "CloseKey Software\\Pendravik",
        // The read: the key, the section opened, never created; the value sized once.
        "CreateKey Software\\Pendravik 0xF003F 0x0",
        "OpenKey Software\\Pendravik\\KALDOREN 0xF003F",
        "QueryValueInfo Software\\Pendravik\\KALDOREN GameDir",
        "QueryValue Software\\Pendravik\\KALDOREN GameDir",
        "CloseKey Software\\Pendravik\\KALDOREN",
        "CloseKey Software\\Pendravik",
    };
    EXPECT_EQ(store.Calls(), expected);
}

} // namespace
