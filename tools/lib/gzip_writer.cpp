/*
 * Builds the gzip header by hand, lets zlib make only the compressed body, and appends the
 * trailer. Everything is gathered in one string, in the order the format fixes.
 */
#include "tools/lib/gzip_writer.h"

#include <zlib.h>

#include <cstdint>

namespace {

void put_le32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

std::string gzip_compress(const std::string &bytes, const GzipOptions &options) {
    std::string out;
    int flags = 0;
    // Each flag bit announces an optional field, so these conditions must match those that write
    // the fields below.
    if (options.header_crc) flags |= 2;
    if (!options.extra.empty()) flags |= 4;
    if (!options.file_name.empty()) flags |= 8;
    if (!options.comment.empty()) flags |= 16;
    // Modification time 0 and a fixed OS byte keep the output deterministic.
    const unsigned char head[10] = {0x1F, 0x8B, 8, static_cast<unsigned char>(flags), 0, 0, 0,
                                    0,    0,    3};
    out.append(reinterpret_cast<const char *>(head), sizeof head);
    if (!options.extra.empty()) {
        // The extra field carries a two-byte length, low byte first, which leaves room for at most
        // 65535 bytes.
        out.push_back(static_cast<char>(options.extra.size() & 0xFF));
        out.push_back(static_cast<char>((options.extra.size() >> 8) & 0xFF));
        out += options.extra;
    }
    if (!options.file_name.empty()) out += options.file_name + '\0';
    if (!options.comment.empty()) out += options.comment + '\0';
    if (options.header_crc) {
        // Covers every header byte so far, so it has to come after the optional fields; just the
        // low 16 bits are stored.
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef *>(out.data()), static_cast<uInt>(out.size()));
        out.push_back(static_cast<char>(crc & 0xFF));
        out.push_back(static_cast<char>((crc >> 8) & 0xFF));
    }

    z_stream z{};
    // Negative window bits ask for raw deflate without zlib's own header and checksum, which would
    // not belong inside gzip.
    deflateInit2(&z, options.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets a single deflate call with Z_FINISH complete; the string is cut
    // to the real length afterwards.
    std::string body(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(body.data());
    z.avail_out = static_cast<uInt>(body.size());
    deflate(&z, Z_FINISH);
    body.resize(z.total_out);
    deflateEnd(&z);
    out += body;

    put_le32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(bytes.data()),
                                              static_cast<uInt>(bytes.size()))));
    put_le32(out, static_cast<uint32_t>(bytes.size()));
    return out;
}
