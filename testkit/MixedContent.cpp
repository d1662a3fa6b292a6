/*
 * Builds Size bytes of test content from Seed by appending chunks of 4096 to 64095 bytes, each
 * chunk one of five kinds: script lines, fixed-size records, small-integer tables, palette image
 * rows or random bytes. The 400-word vocabulary is drawn first from the same generator, and
 * scripts and record names draw from it. The output therefore depends on the exact order of every
 * draw, and adding or moving one changes every later byte. The last chunk usually runs past Size
 * and is cut off at the end.
 */
#include "testkit/MixedContent.h"

#include <algorithm>
#include <string>

#include "testkit/SplitMix64.h"

namespace Content {

namespace {

// Draws as 32-bit values, the widths the content is made of.
class TRandom : public TSplitMix64 {
public:
    using TSplitMix64::TSplitMix64;
    // Narrowing loses nothing: the base returns a value below N, and N fits in 32 bits.
    std::uint32_t Below(std::uint32_t N) { return std::uint32_t(TSplitMix64::Below(N)); }
};

} // namespace

std::vector<std::uint8_t> Mixed(std::size_t Size, std::uint64_t Seed) {
    TRandom rnd(Seed);
    // A vocabulary of Shift-JIS words: hiragana, katakana and kanji pairs.
    std::vector<std::string> words(400);
    for (auto& w : words) {
        // One to four two-byte characters, so every word is 2 to 8 bytes long.
        const std::uint32_t chars = 1 + rnd.Below(4);
        for (std::uint32_t i = 0; i < chars; ++i) {
            const std::uint32_t kind = rnd.Below(3);
            // Kind 2 gives leads 0x88 to 0x9F (0x88 + 23).
            const auto lead = kind == 0 ? 0x82u : kind == 1 ? 0x83u : 0x88u + rnd.Below(24);
            // Kind 0 gives trails 0x9F to 0xF1 (0x9F + 82), the others 0x40 to 0xBE (0x40 + 0x7E).
            const auto trail = kind == 0 ? 0x9Fu + rnd.Below(83) : 0x40u + rnd.Below(0x7F);
            w += char(lead);
            w += char(trail);
        }
    }
    auto word = [&] {
        // Skewed: a few words are very common, as in real script text.
        const std::uint32_t r = rnd.Below(1000);
        // Draws of 0 to 499 pick among words 0 to 19, so half of all picks land on 20 words. Draws
        // of 500 to 799 pick among words 20 to 99, and the rest pick uniformly among words 100 to
        // 399. Only that last case draws again, so the number of draws per word varies.
        return words[r < 500 ? r % 20 : r < 800 ? 20 + r % 80 : 100 + rnd.Below(300)];
    };

    std::vector<std::uint8_t> out;
    // Leaves room for the last chunk's overshoot past Size, so the buffer need not grow again
    // before the final resize.
    out.reserve(Size + 65536);
    // Writes the low bytes of v first, little-endian, and drops the rest: put(0x1234, 2) appends
    // 34 12.
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    // Size is checked only between chunks, so a chunk runs to its own end even past Size.
    while (out.size() < Size) {
        const std::size_t chunk = 4096 + rnd.Below(60000);
        const std::size_t end = out.size() + chunk;
        // Out of ten draws: three give script, two records, one table, three palette rows, and one
        // random bytes.
        switch (rnd.Below(10)) {
        case 0:
        case 1:
        case 2: // script: lines of words, names and control codes
            while (out.size() < end) {
                out.push_back('#');
                // Each line starts with '#' and one control byte from 0 to 63.
                put(rnd.Below(64), 1);
                const std::uint32_t n = 2 + rnd.Below(12);
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::string w = word();
                    out.insert(out.end(), w.begin(), w.end());
                    // About one word in six is followed by the pair 81 41, and each line ends with
                    // 81 42 and CRLF.
                    if (rnd.Below(6) == 0) {
                        out.push_back(0x81);
                        out.push_back(0x41);
                    }
                }
                out.push_back(0x81);
                out.push_back(0x42);
                out.push_back('\r');
                out.push_back('\n');
            }
            break;
        case 3:
        case 4: { // records: id, small fields, a name, zero padding
            std::uint32_t id = rnd.Below(1000);
            while (out.size() < end) {
                // Each record is 32 bytes: id, two one-byte fields, a four-byte multiple of 100, a
                // 16-byte name and two four-byte fields. The id is written in two bytes, so it
                // wraps after 65535.
                put(id++, 2);
                put(rnd.Below(8), 1);
                put(rnd.Below(100), 1);
                put(100 * rnd.Below(50), 4);
                const std::string w = word();
                // Words are at most 8 bytes, so every name keeps 8 to 14 zero bytes of padding.
                std::string name = w.substr(0, 16);
                name.resize(16, '\0');
                out.insert(out.end(), name.begin(), name.end());
                // One record in four gets a nonzero value below 65536 here.
                put(rnd.Below(4) == 0 ? rnd.Below(65536) : 0, 4);
                put(0, 4);
            }
            break;
        }
        case 5: { // tables of small integers with small steps
            std::uint32_t v = rnd.Below(512);
            while (out.size() < end) {
                // v rises by 0 to 8 per entry, and each entry is written in 2 or 4 bytes at
                // random. A 2-byte entry keeps only the low half once v passes 65535.
                v += rnd.Below(9);
                put(v, rnd.Below(2) ? 2 : 4);
            }
            break;
        }
        case 6:
        case 7:
        case 8: { // palette image rows, each much like the row above it
            // Rows are 64, 128, 256 or 512 bytes wide.
            const std::size_t width = 64u << rnd.Below(4);
            std::vector<std::uint8_t> row(width);
            for (auto& px : row)
                px = std::uint8_t(rnd.Below(16));
            while (out.size() < end) {
                for (std::size_t x = 0; x < width;) {
                    // Runs of 1 to 24 pixels, clipped at the row's end.
                    const std::size_t runLen = std::min<std::size_t>(width - x, 1 + rnd.Below(24));
                    // In one run in ten, each pixel becomes a random byte. In another run in ten,
                    // each pixel copies its left neighbour (pixel 0 copies itself). Otherwise the
                    // run keeps the row above's values.
                    const std::uint32_t action = rnd.Below(10);
                    for (std::size_t i = 0; i < runLen; ++i, ++x) {
                        if (action == 0)
                            row[x] = std::uint8_t(rnd.Below(256));
                        else if (action == 1)
                            row[x] = row[x - (x > 0 ? 1 : 0)];
                    }
                }
                out.insert(out.end(), row.begin(), row.end());
            }
            break;
        }
        default: // already compressed data
            while (out.size() < end)
                out.push_back(std::uint8_t(rnd.Next()));
            break;
        }
    }
    // Cuts the overshoot, so the result is exactly Size bytes; Size 0 gives an empty vector, since
    // the loop never runs.
    out.resize(Size);
    return out;
}

} // namespace Content
