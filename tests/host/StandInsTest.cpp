// The stand-in game files: exact sizes, determinism, the program image in front of the
// executable's overlay, the archive layout of the data files, compressibility near the shipped
// payloads', and the standins command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tools/packer/Packer.h"
#include "tools/standins/StandIns.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A stand-in for the stand-in program: what matters is that its bytes come first, unchanged.
Bytes FakeStub() {
    // The filler is i * 7 + i / 256 cut to one byte, so the pattern shifts by one every 256 bytes
    // and does not repeat with that period. For example, byte 2 is 14, and byte 258 is (1806 + 1)
    // mod 256 = 15.
    Bytes stub(20000);
    stub[0] = 'M';
    stub[1] = 'Z';
    for (std::size_t i = 2; i < stub.size(); ++i)
        stub[i] = std::uint8_t(i * 7 + i / 256);
    return stub;
}

// Reads four bytes at At as a little-endian value, with no bounds check, so At + 3 must lie inside
// b. For example, the bytes 01 02 00 00 read as 0x0201 = 513.
std::uint32_t LE32(const Bytes& b, std::size_t At) {
    return std::uint32_t(b[At]) | std::uint32_t(b[At + 1]) << 8 | std::uint32_t(b[At + 2]) << 16 |
           std::uint32_t(b[At + 3]) << 24;
}

// The third argument true asks for the old variant. Each old size must differ from the new one but
// stay within 10% of it either way, because old * 10 >= now * 9 and old * 10 <= now * 11. For a
// new size of 54870, that means 49383 to 60357 bytes.
TEST(StandIns, SizesAndDeterminism) {
    const std::size_t shipped[] = {1378304, 3124554, 54870, 29045};
    const Bytes stub = FakeStub();
    for (std::size_t i = 0; i < StandIns::Files.size(); ++i) {
        SCOPED_TRACE(StandIns::FileName(i));
        const Bytes now = StandIns::Generate(i, stub);
        const Bytes old = StandIns::Generate(i, stub, true);
        EXPECT_EQ(now.size(), shipped[i]);
        EXPECT_EQ(old.size(), StandIns::Files[i].OldSize);
        EXPECT_NE(old.size(), now.size());
        EXPECT_GE(old.size() * 10, now.size() * 9);
        EXPECT_LE(old.size() * 10, now.size() * 11);
        EXPECT_TRUE(StandIns::Generate(i, stub) == now) << "not deterministic";
        const std::size_t common = std::min(now.size(), old.size());
        // The comparison starts past the stub for the executable, whose stub bytes both variants
        // share. For a data file it starts past the eight-byte header. A mismatch must fall before
        // the shorter length ends, so the variants differ in content and not only in length.
        const auto same = std::mismatch(now.begin() + std::ptrdiff_t(i == 0 ? stub.size() : 8),
                                        now.begin() + std::ptrdiff_t(common),
                                        old.begin() + std::ptrdiff_t(i == 0 ? stub.size() : 8));
        EXPECT_NE(same.first, now.begin() + std::ptrdiff_t(common)) << "old equals new";
    }
}

// Both variants must begin with the stub byte for byte. A stub may fill the executable exactly,
// but one byte more throws. An empty stub still gives the full size, and index 4 throws too.
TEST(StandIns, ExecutableStartsWithTheProgramImage) {
    const Bytes stub = FakeStub();
    for (const bool old : {false, true}) {
        const Bytes exe = StandIns::Generate(0, stub, old);
        EXPECT_TRUE(std::equal(stub.begin(), stub.end(), exe.begin()));
    }
    EXPECT_EQ(StandIns::Generate(0, {}).size(), StandIns::Files[0].Size);
    EXPECT_THROW(StandIns::Generate(0, Bytes(StandIns::Files[0].Size + 1, 0)),
                 std::invalid_argument);
    EXPECT_NO_THROW(StandIns::Generate(0, Bytes(StandIns::Files[0].Size, 0)));
    EXPECT_THROW(StandIns::Generate(4, stub), std::invalid_argument);
}

// The data files are archives whose directory accounts for every byte after it.
TEST(StandIns, DataFilesAreArchives) {
    // Index 0 is skipped because it is the executable, not an archive.
    for (std::size_t i = 1; i < StandIns::Files.size(); ++i) {
        SCOPED_TRACE(StandIns::FileName(i));
        const Bytes b = StandIns::Generate(i, {});
        ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "MBL1");
        // Layout as checked: the four magic bytes, the entry count at offset 4, then 24-byte
        // entries from offset 8, each with its data offset at +16 and its size at +20.
        const std::size_t entries = LE32(b, 4);
        ASSERT_GT(entries, 0u);
        // Offsets must run back to back from the end of the directory. With two entries the data
        // starts at 8 + 48 = 56, and if the first holds 100 bytes the second starts at 156. The
        // final total must equal the file size, so no gap or trailing bytes are allowed.
        std::size_t expected = 8 + 24 * entries;
        for (std::size_t e = 0; e < entries; ++e) {
            const std::size_t at = 8 + 24 * e;
            EXPECT_EQ(LE32(b, at + 16), expected) << "entry " << e;
            EXPECT_GT(LE32(b, at + 20), 0u) << "entry " << e;
            expected += LE32(b, at + 20);
        }
        EXPECT_EQ(expected, b.size());
    }
    // The scripts are Shift-JIS: 【リオナ】 as the game stores it.
    const Bytes data = StandIns::Generate(1, {});
    const Bytes speaker = {0x81, 0x79, 0x83, 0x8A, 0x83, 0x49, 0x83, 0x69, 0x81, 0x7A};
    EXPECT_NE(std::search(data.begin(), data.end(), speaker.begin(), speaker.end()), data.end());
}

// Packed about as small as the shipped payloads (752265, 1948565, 36540 and 26805 bytes).
TEST(StandIns, CompressLikeTheGameFiles) {
    // These are packed-to-raw ratios, checked with an absolute tolerance of 0.03. For example,
    // 0.546 accepts anything from 0.516 to 0.576.
    const double shipped[] = {0.546, 0.624, 0.666, 0.923};
    const Bytes stub = FakeStub();
    for (std::size_t i = 0; i < StandIns::Files.size(); ++i) {
        SCOPED_TRACE(StandIns::FileName(i));
        const Bytes b = StandIns::Generate(i, stub);
        const double ratio = double(PackPayload(b.data(), b.size()).size()) / double(b.size());
        EXPECT_NEAR(ratio, shipped[i], 0.03);
    }
}

// Each test gets its own directory, named after the process id and the test, and starts with only
// stub.exe in it. Whatever an earlier run left there is removed first.
class StandInsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("standins-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
        const Bytes stub = FakeStub();
        std::ofstream(FDir / "stub.exe", std::ios::binary)
            .write(reinterpret_cast<const char*>(stub.data()), std::streamsize(stub.size()));
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // Runs the tool through the shell with stderr captured into Err. It returns the exit code, or
    // -1 when the process did not exit normally.
    int Run(const std::string& Args) {
        const std::string cmd =
            std::string(STANDINS_EXE) + " " + Args + " 2>" + (FDir / "stderr.txt").string();
        const int status = std::system(cmd.c_str());
        std::ifstream f(FDir / "stderr.txt");
        Err.assign(std::istreambuf_iterator<char>(f), {});
        std::filesystem::remove(FDir / "stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path FDir;
    std::string Err;
};

// Each variant goes into its own folder, which must hold exactly the four names. Each file there
// must match Generate for the same stub and variant.
TEST_F(StandInsCommand, WritesTheFourFiles) {
    const std::string stub = (FDir / "stub.exe").string();
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "old" : "new");
        const std::filesystem::path out = FDir / (old ? "old" : "new");
        ASSERT_EQ(Run(out.string() + " --exe-stub " + stub + (old ? " --old" : "")), 0) << Err;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"KALDOREN.EXE", "mg_data.mbl", "mg_data2.mbl",
                                                   "mg_gra3.mbl"}));
        for (std::size_t i = 0; i < StandIns::Files.size(); ++i) {
            std::ifstream f(out / StandIns::FileName(i), std::ios::binary);
            const Bytes b{std::istreambuf_iterator<char>(f), {}};
            EXPECT_TRUE(b == StandIns::Generate(i, FakeStub(), old)) << StandIns::FileName(i);
        }
    }
}

TEST_F(StandInsCommand, Failures) {
    // Usage errors exit with 2: no arguments, no --exe-stub, a flag with no value, or an unknown
    // option.
    EXPECT_EQ(Run(""), 2);
    EXPECT_EQ(Run((FDir / "out").string()), 2);
    EXPECT_EQ(Run((FDir / "out").string() + " --exe-stub"), 2);
    EXPECT_EQ(
        Run((FDir / "out").string() + " --exe-stub " + (FDir / "stub.exe").string() + " --fast"),
        2);
    // Failures while running exit with 1: a stub that cannot be read, with its path in the
    // message, or one too big. In both cases no output folder is created.
    EXPECT_EQ(Run((FDir / "out").string() + " --exe-stub " + (FDir / "missing.exe").string()), 1);
    EXPECT_NE(Err.find("missing.exe"), std::string::npos) << Err;
    EXPECT_FALSE(std::filesystem::exists(FDir / "out"));

    const Bytes big(StandIns::Files[0].Size + 1, 0);
    std::ofstream(FDir / "big.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), std::streamsize(big.size()));
    EXPECT_EQ(Run((FDir / "out").string() + " --exe-stub " + (FDir / "big.exe").string()), 1);
    EXPECT_FALSE(std::filesystem::exists(FDir / "out"));
}

} // namespace
