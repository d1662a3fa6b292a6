// The maintainers' command: packer pack IN OUT | unpack IN OUT [--digest HEX] | info IN |
// digests OUT NAME=FILE... OUT appears only complete: it is written to a temporary file beside it
// and renamed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "classlib/core/Exceptions.h"
#include "classlib/streams/Streams.h"
#include "payload/Digest.h"
#include "payload/DigestTable.h"
#include "payload/DigestingStream.h"
#include "payload/LittleEndian.h"
#include "payload/PackedStream.h"
#include "tools/packer/Packer.h"

namespace {

// A failure of the command, already worded for the user.
struct ECommandError {
    // Holds the complete text for stderr; main prints it after the prefix alone.
    std::string Message;
};

// Never returns, so callers such as ReadFile may follow it with code that assumes success.
[[noreturn]] void Fail(const std::string& Message) {
    throw ECommandError{Message};
}

std::string SystemError(const std::string& What, const std::string& Path) {
    // Must run while errno still belongs to the failed call; a later system call may overwrite it.
    return What + " " + Path + ": " + std::strerror(errno);
}

std::vector<std::uint8_t> ReadFile(const std::string& Path) {
    const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    // An empty or missing path fails here with the open error.
    if (fd < 0)
        Fail(SystemError("cannot open", Path));
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A read interrupted by a signal is repeated, not reported.
            if (errno == EINTR)
                continue;
            // The message is built before close, which could change errno.
            const std::string message = SystemError("cannot read", Path);
            close(fd);
            Fail(message);
        }
        // End of file; an empty file gives an empty vector.
        if (n == 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
    }
    close(fd);
    return data;
}

// A file written under a temporary name in OUT's folder; Commit renames it to OUT, and a file
// that is never committed is removed, so a failure leaves no OUT behind.
class TOutputFile : public TStream {
public:
    explicit TOutputFile(std::string Path) : FPath(std::move(Path)) {
        // The temporary name is the base name with a dot before it and six X after, in the same
        // folder, so the rename stays within one file system. Example: out/p.bin gives
        // out/.p.bin.XXXXXX, and p.bin gives .p.bin.XXXXXX.
        const std::size_t slash = FPath.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : FPath.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? FPath : FPath.substr(slash + 1);
        FTemp = dir + "." + base + ".XXXXXX";
        // mkstemp replaces the six X in place, which is why FTemp must stay writable and keep its
        // length.
        FFd = mkstemp(FTemp.data());
        if (FFd < 0)
            Fail(SystemError("cannot create a file beside", FPath));
        // mkstemp makes the file private; give it the mode a plain create would have.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(FFd, 0666 & ~mask);
    }
    // Runs on every exit after a successful construction, so an uncommitted or failed output never
    // leaves its temporary file.
    ~TOutputFile() override {
        if (FFd >= 0)
            close(FFd);
        if (!FCommitted)
            unlink(FTemp.c_str());
    }

    std::size_t Read(void*, std::size_t) override { return 0; }
    // Loops over partial writes; a write of zero bytes counts as failure so the loop cannot spin.
    std::size_t Write(const void* Buffer, std::size_t Count) override {
        const auto* p = static_cast<const std::uint8_t*>(Buffer);
        std::size_t done = 0;
        while (done < Count) {
            const ssize_t n = write(FFd, p + done, Count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Fail(SystemError("cannot write", FTemp));
            done += std::size_t(n);
        }
        // Always the full count, since every failure throws.
        return Count;
    }

    void Commit() {
        const int fd = FFd;
        // Cleared before closing so the destructor never closes the descriptor a second time, even
        // when close fails.
        FFd = -1;
        if (close(fd) != 0)
            Fail(SystemError("cannot write", FTemp));
        // rename replaces an existing OUT in one step.
        if (rename(FTemp.c_str(), FPath.c_str()) != 0)
            Fail(SystemError("cannot rename " + FTemp + " to", FPath));
        // Set only once the rename has succeeded, so a failed rename still removes the temporary
        // file.
        FCommitted = true;
    }

private:
    std::string FPath;
    std::string FTemp;
    int FFd = -1;
    bool FCommitted = false;
};

void Pack(const std::string& In, const std::string& Out) {
    const std::vector<std::uint8_t> data = ReadFile(In);
    const std::vector<std::uint8_t> payload = PackPayload(data.data(), data.size());
    // The payload is decoded and compared before OUT is created, so a wrong payload is never
    // written.
    VerifyPayload(payload, data.data(), data.size());
    TOutputFile file(Out);
    file.WriteBuffer(payload.data(), payload.size());
    file.Commit();
    std::printf("%s: %zu -> %zu bytes (%.3f)\n", In.c_str(), data.size(), payload.size(),
                data.empty() ? 0.0 : double(payload.size()) / double(data.size()));
}

// Decodes the payload in Payload (read from In) into Target; returns the digest of what it
// wrote.
Digest::TValue Decode(const std::string& In, const std::vector<std::uint8_t>& Payload,
                      TStream& Target) {
    // The digesting stream passes the decoded bytes on to Target and hashes them on the way.
    TCustomMemoryStream source(Payload.data(), Payload.size());
    TDigestingStream digesting(Target);
    DecodePackedStream(source, digesting);
    // Bytes after the body count as an error even though the decode itself succeeded.
    if (source.Position() != Payload.size())
        Fail(In + ": " + std::to_string(Payload.size() - source.Position()) +
             " bytes follow the payload's body");
    return digesting.Value();
}

// With Expected (32 hex digits), OUT is written only when the decoded bytes have that digest.
void Unpack(const std::string& In, const std::string& Out, const std::string* Expected) {
    Digest::TValue expected{};
    // Checked before In is read or OUT created, so a malformed digest touches nothing.
    if (Expected && !Digest::FromHex(*Expected, expected))
        Fail("--digest takes 32 hex digits, not " + *Expected);
    const std::vector<std::uint8_t> payload = ReadFile(In);
    TOutputFile file(Out);
    // Decoding goes straight into the temporary file; a digest mismatch throws before Commit, and
    // the destructor removes the file.
    const Digest::TValue digest = Decode(In, payload, file);
    if (Expected && digest != expected)
        Fail(In + ": the decoded bytes have the digest " + Digest::ToHex(digest) + ", not " +
             Digest::ToHex(expected));
    file.Commit();
}

// A digest table of the files named, under the resource names given: NAME=FILE...
void Digests(const std::string& Out, const std::vector<std::string>& Pairs) {
    std::vector<Digest::TEntry> entries;
    for (const auto& pair : Pairs) {
        // The first = splits the pair, so a=b=c names file b=c under a; an empty name is refused.
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0)
            Fail("expected NAME=FILE, not " + pair);
        const std::vector<std::uint8_t> data = ReadFile(pair.substr(eq + 1));
        entries.push_back({pair.substr(0, eq), Digest::Of(data.data(), data.size())});
    }
    std::vector<std::uint8_t> table;
    // Formatting errors arrive as std::invalid_argument and are turned into command errors, so
    // they print without the command prefix.
    try {
        table = Digest::FormatTable(entries);
    } catch (const std::invalid_argument& e) {
        Fail(e.what());
    }
    TOutputFile file(Out);
    file.WriteBuffer(table.data(), table.size());
    file.Commit();
    for (const auto& e : entries)
        std::printf("%-15s %s\n", e.Name.c_str(), Digest::ToHex(e.Value).c_str());
}

// Discards what it is given: a decode for its digest alone.
class TNullStream : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t Count) override { return Count; }
};

// Prints the header fields; fails after printing when the header or the file's length is wrong.
void Info(const std::string& In) {
    const std::vector<std::uint8_t> payload = ReadFile(In);
    // Checked first, because the fields below are read straight from the first HeaderSize bytes.
    if (payload.size() < Packed::HeaderSize)
        Fail(In + ": " + std::to_string(payload.size()) + " bytes, shorter than a header");
    const std::uint8_t* h = payload.data();
    const std::uint32_t packed = LoadLE32(h + 4);
    const std::uint32_t unpacked = LoadLE32(h + 8);
    std::printf("Signature     %02X %02X %02X %02X\n", h[0], h[1], h[2], h[3]);
    std::printf("PackedSize    %u\n", packed);
    std::printf("UnpackedSize  %u\n", unpacked);
    std::printf("Reserved      %u\n", LoadLE32(h + 12));
    std::printf("File size     %zu\n", payload.size());
    // An unpacked size of 0 skips the ratio instead of dividing by zero; unlike pack, this ratio
    // counts the header.
    if (unpacked)
        std::printf("Ratio         %.4f\n", double(Packed::HeaderSize + packed) / double(unpacked));
    // The fields above are printed before the header is parsed, so even a rejected header is
    // shown.
    std::uint8_t bytes[Packed::HeaderSize];
    std::memcpy(bytes, h, Packed::HeaderSize);
    Packed::ParseHeader(bytes);
    // The file must be exactly header plus body; the decode below also rejects trailing bytes.
    if (payload.size() != Packed::HeaderSize + std::size_t(packed))
        Fail(In + ": the file holds " + std::to_string(payload.size()) +
             " bytes, the header announces " +
             std::to_string(Packed::HeaderSize + std::size_t(packed)));
    TNullStream discard;
    std::printf("Digest        %s\n", Digest::ToHex(Decode(In, payload, discard)).c_str());
}

int Usage() {
    std::fputs("usage: packer pack IN OUT     pack IN into the payload OUT (verified)\n"
               "       packer unpack IN OUT [--digest HEX]\n"
               "                              decode the payload IN into OUT; with HEX, only when\n"
               "                              the decoded bytes have that digest\n"
               "       packer info IN         show the payload header of IN and its digest\n"
               "       packer digests OUT NAME=FILE...\n"
               "                              write the digest table of FILEs under NAMEs\n",
               stderr);
    // Exit status 2 for wrong usage, kept apart from 1 for a failed command.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    const std::string& command = args[0];
    try {
        // Each command must have its exact argument count; any other combination prints the usage.
        if (command == "pack" && args.size() == 3)
            Pack(args[1], args[2]);
        else if (command == "unpack" && args.size() == 3)
            Unpack(args[1], args[2], nullptr);
        else if (command == "unpack" && args.size() == 5 && args[3] == "--digest")
            Unpack(args[1], args[2], &args[4]);
        else if (command == "digests" && args.size() >= 3)
            Digests(args[1], {args.begin() + 2, args.end()});
        else if (command == "info" && args.size() == 2)
            Info(args[1]);
        else
            return Usage();
        return 0;
    } catch (const ECommandError& e) {
        std::fprintf(stderr, "packer: %s\n", e.Message.c_str());
    } catch (const Exception& e) {
        // args[1] always exists here, because every accepted command has at least two arguments.
        std::fprintf(stderr, "packer: %s %s: %s\n", command.c_str(), args[1].c_str(), e.what());
    } catch (const EPackError& e) {
        std::fprintf(stderr, "packer: %s %s: %s\n", command.c_str(), args[1].c_str(), e.what());
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, from which std::bad_alloc derives, so memory exhaustion
        // gets its own message.
        std::fprintf(stderr, "packer: %s %s: out of memory\n", command.c_str(), args[1].c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "packer: %s %s: %s\n", command.c_str(), args[1].c_str(), e.what());
    }
    // Every caught failure ends with status 1.
    return 1;
}
