// Test helper: builds ZIP archives byte by byte, so that tests can craft
// broken ones (flipped checksums, other methods, encryption flags, cut
// directories).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veltro::zip::testing {

// With the defaults an entry comes out well formed and deflated; each other setting bends one
// thing. All ones in an override means "not set", so those two values cannot themselves be
// requested. Callers fill name and data by position, so the order of the first fields matters.
struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = true;
    std::uint16_t method_override = 0xFFFF;  // written method, when set
    std::uint16_t flags = 0;                 // general purpose flags (bit 0: encrypted)
    bool flip_crc = false;
    // Replaces only the uncompressed size; the compressed size written is the real one.
    std::uint32_t declared_size_override = 0xFFFFFFFF;
    // Already deflated data with its checksum and size (for large entries).
    bool precompressed = false;
    // Read only when precompressed is true; otherwise make_zip computes both from data.
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
};

// An entry of `size` zero bytes, deflated in pieces (a ZIP bomb).
inline ZipEntry zeros_entry(const std::string& name, std::uint32_t size) {
    ZipEntry e{name, ""};
    e.precompressed = true;
    e.size = size;
    z_stream zs{};
    // Negative window bits give a raw deflate stream without zlib header or trailer, which is what
    // a ZIP entry holds.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The same 1 MiB of zeros is fed again and again, so memory does not grow with the declared
    // size.
    const std::string chunk(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    std::uint32_t crc = crc32(0, nullptr, 0);
    for (std::uint32_t left = size; left > 0 || zs.avail_in > 0;) {
        const std::uint32_t take = left < chunk.size() ? left : static_cast<std::uint32_t>(chunk.size());
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        zs.avail_in = take;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), take);
        left -= take;
        // Only the last piece finishes the stream. A size of 2.5 MiB goes in as 1, 1 and 0.5 MiB,
        // and the third call gets Z_FINISH.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, sizeof buffer - zs.avail_out);
        } while (zs.avail_out == 0);
        if (left == 0) break;
    }
    deflateEnd(&zs);
    e.data = std::move(out);
    e.crc = crc;
    return e;
}

// Low byte first, as ZIP requires: 0x04034b50 through put32 becomes the bytes 50 4b 03 04.
inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::string raw_deflate(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case, so one Z_FINISH call completes the stream; the string is
    // then cut to the bytes written.
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string out;
    std::string central;
    for (const auto& e : entries) {
        // Taken before the local header is appended, so it is where that header starts; the
        // central directory entry points back to it.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        std::uint32_t crc = e.precompressed ? e.crc
                                            : crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                    static_cast<uInt>(e.data.size()));
        // Both headers get the inverted value, so they agree with each other but not with the
        // data.
        if (e.flip_crc) crc ^= 0xFFFFFFFF;
        const std::string body = e.precompressed ? e.data : e.deflate ? raw_deflate(e.data) : e.data;
        // The override changes only the number written. The body is still deflated or stored as
        // the deflate flag says.
        const std::uint16_t method = e.method_override != 0xFFFF ? e.method_override : (e.deflate ? 8 : 0);
        const std::uint32_t size = e.declared_size_override != 0xFFFFFFFF ? e.declared_size_override
                                   : e.precompressed                        ? e.size
                                                                            : static_cast<std::uint32_t>(e.data.size());
        // One writer serves both headers, so their common fields always match; the central form
        // adds a field in front and more before the name, ending with the offset.
        auto header = [&](std::string& h, bool local) {
            put32(h, local ? 0x04034b50 : 0x02014b50);
            if (!local) put16(h, 20);
            put16(h, 20);
            put16(h, e.flags);
            put16(h, method);
            put16(h, 0);
            put16(h, 0x21);
            put32(h, crc);
            put32(h, static_cast<std::uint32_t>(body.size()));
            put32(h, size);
            put16(h, static_cast<std::uint32_t>(e.name.size()));
            put16(h, 0);
            if (!local) {
                put16(h, 0);
                put16(h, 0);
                put16(h, 0);
                put32(h, 0);
                put32(h, offset);
            }
            h += e.name;
        };
        header(out, true);
        out += body;
        header(central, false);
    }
    // Must be read before the central directory is appended, as the end record gives the
    // directory's start.
    const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The counts have 16 bits and put16 drops higher ones, so keep to 65535 entries at most.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

}  // namespace veltro::zip::testing
