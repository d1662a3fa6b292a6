// TRegKey's ownership and TRegistry's current key, over the in-memory store.
#include <gtest/gtest.h>

#include "classlib/core/Exceptions.h"
#include "classlib/registry/Registry.h"
#include "tests/host/RegistryTestDouble.h"

#include <type_traits>
#include <utility>

namespace {

// A TRegKey can be moved but not copied, and its moves cannot throw, so each handle has a single
// owner at any time.
static_assert(!std::is_copy_constructible_v<TRegKey> && !std::is_copy_assignable_v<TRegKey>);
static_assert(std::is_nothrow_move_constructible_v<TRegKey> &&
              std::is_nothrow_move_assignable_v<TRegKey>);
static_assert(!std::is_copy_constructible_v<TRegistry> &&
              !std::is_copy_constructible_v<TRegIniFile>);

// Creates the key below the root and hands back its fresh handle; if the store refuses, the check
// fails and the handle stays None.
TRegKeyHandle Open(TRegistryDouble& Store, const std::wstring& Path) {
    TRegKeyHandle handle = TRegKeyHandle::None;
    EXPECT_EQ(Store.CreateKey(Reg::CurrentUser, Path, Reg::AllAccess, Reg::NonVolatile, handle),
              Reg::Success);
    return handle;
}

// A is moved twice and C and D are closed along the way, so at scope end only the key now in c is
// still open; the counters then show no leak and no double close.
TEST(TRegKey, EachHandleIsClosedOnceWhereverItMoves) {
    TRegistryDouble store;
    {
        TRegKey a(store, Open(store, L"A"));
        TRegKey b(std::move(a));
        EXPECT_FALSE(a.IsOpen());
        TRegKey c(store, Open(store, L"C"));
        c = std::move(b); // closes C's own key first
        // The one open handle is A's, now held by c.
        EXPECT_EQ(store.OpenHandles(), 1u);
        auto& self = c;
        // Moving a key onto itself must keep its handle open.
        c = std::move(self);
        EXPECT_TRUE(c.IsOpen());
        TRegKey d(store, Open(store, L"D"));
        d.Close();
        // A second Close must not reach the store, or BadCloses would count it.
        d.Close();
    }
    EXPECT_EQ(store.OpenHandles(), 0u);
    EXPECT_EQ(store.BadCloses(), 0);
}

TEST(TRegistry, AFailedOpenKeepsTheCurrentKey) {
    TRegistryDouble store;
    // Four bytes hold "a" and a terminator in UTF-16LE; ReadString gives "a", so the terminator is
    // not part of the text.
    store.PutValue(L"Software\\A", L"V", {Reg::TypeSz, std::string("a\0\0\0", 4)});
    {
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey(L"Software\\A", false));
        // Passing false means no key is created, and the failed open leaves A current, so V is
        // still read from A.
        EXPECT_FALSE(reg.OpenKey(L"Software\\Missing", false));
        EXPECT_FALSE(store.HasKey(L"Software\\Missing"));
        EXPECT_EQ(reg.ReadString(L"V"), L"a");

        ASSERT_TRUE(reg.OpenKey(L"Software\\New", true));
        EXPECT_TRUE(store.HasKey(L"Software\\New"));
        // Opening New closed A, so one handle is open.
        EXPECT_EQ(store.OpenHandles(), 1u) << "the previous key is closed";
    }
    EXPECT_EQ(store.OpenHandles(), 0u);
    EXPECT_EQ(store.BadCloses(), 0);
}

TEST(TRegistry, WithNoKeyOpenNothingReachesTheRoot) {
    TRegistryDouble store;
    // The value sits on the root itself, which TRegistry must not read or write while no key is
    // open.
    store.PutValue(L"", L"V", {Reg::TypeSz, std::string("r\0\0\0", 4)});
    TRegistry reg(store);
    EXPECT_FALSE(reg.ValueExists(L"V"));
    EXPECT_EQ(reg.ReadString(L"V"), L"");
    EXPECT_THROW(reg.WriteString(L"V", L"x"), ERegistryException);
    // An empty call log shows that none of the three calls reached the store.
    EXPECT_TRUE(store.Calls().empty());
}

TEST(TRegIniFile, ReadGivesItsDefaultWhenNothingIsThere) {
    TRegistryDouble store;
    const TRegIniFile ini(store, L"Software\\X");
    EXPECT_EQ(ini.ReadString(L"S", L"V", L"fallback"), L"fallback");
    store.PutKey(L"Software\\X\\S");
    // The key now exists but has no value V, which still gives the default.
    EXPECT_EQ(ini.ReadString(L"S", L"V", L"fallback"), L"fallback");
    // Present but empty is the value's own text, not the default.
    store.PutValue(L"Software\\X\\S", L"V", {Reg::TypeSz, ""});
    EXPECT_EQ(ini.ReadString(L"S", L"V", L"fallback"), L"");
}

} // namespace
