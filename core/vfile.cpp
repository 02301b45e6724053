/*
 * Reads and writes files through a VFile record that hides whether the bytes come from a plain
 * stream or a gzip member. Opening fills the record, and for gzip gz_begin consumes the header
 * before gz_read inflates into the record's window. Reading goes through one pushed-back byte
 * first, then the stream or window, with delivered counted against readable_length. The formatted
 * reader is built on vfile_getc and that single slot, so it can look one byte ahead and no
 * further. The writing calls go straight to the stream and touch none of the reading state.
 */
#include "core/vfile.h"

#include "core/fs.h"
#include "platform/host/host_folders.h"
#include "platform/velk_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Bounds the suppressed %*s and %*[ when the format gives no width; the storing forms without a
// width are refused instead.
constexpr int kMaxUnboundedField = 1000000;

// "rb" is read-only; "r+b", "wb" and "~wb" are not. The answer decides whether parent folders are
// made and whether the ".gz" fallback is tried.
bool mode_is_read_only(const char *mode) {
    return std::strchr(mode, 'r') && !std::strchr(mode, '+');
}

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Puts a record at the start of a plain, unlimited stream. INT_MAX as the length means reading
// ends at the stream's own end, and -1 marks the pushed-back slot as empty.
void record_reset(VFile *file, FILE *stream) {
    file->stream = stream;
    file->base_offset = 0;
    file->readable_length = INT_MAX;
    file->delivered = 0;
    file->pushed_back = -1;
    file->gzip = 0;
    file->compressed_size = 0;
    file->compressed_consumed = 0;
    file->stream_end = 0;
    file->window_read = file->window;
}

// stat follows links, so a link to nothing counts as absent, as does a path that cannot be
// examined.
bool path_exists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// Copies path to the first free "<path>.~N~". Never replaces a file: the
// backup is created exclusively.
bool make_backup(const char *path) {
    // 1000 bytes plus the longest suffix, ".~9999~" with 7, and the terminator fit the 1024-byte
    // name.
    if (std::strlen(path) > 1000) return false;
    char name[1024];
    FILE *out = nullptr;
    for (int n = 1; n <= 9999 && !out; ++n) {
        std::snprintf(name, sizeof name, "%s.~%d~", path, n);
        if (path_exists(name)) continue;
        // The "x" makes creation fail if the name appeared after the check above. EEXIST then just
        // moves on to the next number; another error, such as a folder that cannot be written,
        // ends the search.
        out = std::fopen(name, "wbx");
        if (!out && errno != EEXIST) return false;
    }
    if (!out) return false;
    FILE *in = vfile_fopen_regular(path, "rb");
    bool ok = in != nullptr;
    // Static to keep 64 KB off the stack, so two backups must not run at the same time.
    static char block[65536];
    while (ok) {
        const size_t got = std::fread(block, 1, sizeof block, in);
        if (got > 0 && std::fwrite(block, 1, got, out) != got) ok = false;
        // A short read means either the end or an error, and ferror tells them apart.
        if (got < sizeof block) {
            if (std::ferror(in)) ok = false;
            break;
        }
    }
    if (in) std::fclose(in);
    // Closing flushes the last buffered bytes, so a full disk may show up only here. On failure
    // the partial copy is removed; name still holds the one that was opened, because the loop
    // ended without formatting another.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::remove(name);
    return ok;
}


// Bytes that may still be delivered.
int32_t remaining(const VFile *file) {
    // A pushed-back byte was counted in delivered when first read, so it is not part of this
    // number and can be returned even when this is 0.
    return file->readable_length - file->delivered;
}

} // namespace

// ---- Opening and closing -------------------------------------------------

FILE *vfile_fopen_regular(const char *path, const char *mode) {
    // Opens by descriptor first so that the file type is checked on the very object opened, not on
    // a path that could change in between. Returns null for anything but a regular file, and for
    // modes not starting with r, w or a; a leading "~" must be stripped by the caller.
    if (!path || !mode) return nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
    }
    // With O_CREAT, O_EXCL makes the open fail when the path already exists.
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    // Opening a FIFO for reading would wait for a writer; non-blocking, the
    // open returns at once and the check below refuses it.
    const int fd = ::open(path, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Non-blocking mode was needed only for the open itself; clearing it gives the stream ordinary
    // blocking reads and writes.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    // fdopen gets the mode without "x", whose work open has already done: "wbx" becomes "wb".
    // Truncation was also done by open, as fdopen does not truncate.
    char plain[8];
    size_t n = 0;
    for (const char *m = mode; *m && n + 1 < sizeof plain; ++m)
        if (*m != 'x') plain[n++] = *m;
    plain[n] = '\0';
    FILE *f = ::fdopen(fd, plain);
    // Until fdopen succeeds the descriptor belongs to this function; afterwards fclose on the
    // stream closes it.
    if (!f) ::close(fd);
    return f;
}

VFile *vfile_open(const char *name, const char *mode) {
    if (!name || !mode) return nullptr;
    // Zeroed heap record, owned by the caller and released with vfile_close. A failed open frees
    // it here.
    VFile *file = static_cast<VFile *>(std::calloc(1, sizeof(VFile)));
    if (!file) return nullptr;
    if (!vfile_open_into(file, name, mode)) {
        std::free(file);
        return nullptr;
    }
    return file;
}

// Opens a path into a record the caller provides, returning 1 or 0. Read-only opens fall back to
// "<path>.gz", so a plain file wins when both exist; other modes create the missing parent folders
// first.
int vfile_open_path(VFile *file, const char *path, const char *mode) {
    if (!file || !path || !mode) return 0;
    file->stream = nullptr;
    const bool read_only = mode_is_read_only(mode);
    if (!read_only && std::strlen(path) < 1024) host_make_parent_folders(path);
    const char *open_mode = mode;
    // A leading "~" asks for a backup of an existing file before the rest of the mode is used:
    // "~wb" copies, then opens with "wb". The copy must come first because that open truncates,
    // and a failed copy cancels the open with the old contents intact.
    if (mode[0] == '~') {
        open_mode = mode + 1;
        if (std::strlen(path) > 1000) return 0;
        if (path_exists(path) && !make_backup(path)) return 0;
    }
    bool gzip = false;
    FILE *f = vfile_fopen_regular(path, open_mode);
    // 1019 bytes plus ".gz" and the terminator fit the 1024-byte buffer; longer paths skip the
    // fallback.
    if (!f && read_only && std::strlen(path) <= 1019) {
        char gz_path[1024];
        std::snprintf(gz_path, sizeof gz_path, "%s.gz", path);
        f = vfile_fopen_regular(gz_path, open_mode);
        gzip = f != nullptr;
    }
    if (!f) return 0;
    record_reset(file, f);
    file->gzip = gzip ? 1 : 0;
    // gz_begin fails only while no zlib state is held, so clearing gzip here keeps a later close
    // from calling inflateEnd on a stream that was never set up.
    if (gzip && !gz_begin(file)) {
        std::fclose(f);
        file->stream = nullptr;
        file->gzip = 0;
        return 0;
    }
    return 1;
}

// Releases the zlib state and the stream but not the record, for records not allocated by
// vfile_open. Both are cleared, so a second call does nothing and returns 1. Returns 0 when fclose
// fails, which for a written file can mean lost data.
int vfile_close_keep(VFile *file) {
    if (!file) return 0;
    if (file->gzip) {
        inflateEnd(&file->zstream);
        file->gzip = 0;
    }
    int ok = 1;
    if (file->stream) {
        if (std::fclose(file->stream) != 0) ok = 0;
        file->stream = nullptr;
    }
    return ok;
}

int vfile_close(VFile *file) {
    if (!file) return 0;
    const int ok = vfile_close_keep(file);
    std::free(file);
    return ok;
}

// ---- Gzip member reader --------------------------------------------------

int gz_begin(VFile *file) {
    // The member runs from the current position to the end of the readable part, so its size is
    // taken before the counters are reset. From here on delivered counts inflated bytes, whose
    // total is not known in advance, hence INT_MAX.
    file->compressed_size = file->readable_length - file->delivered;
    file->compressed_consumed = 0;
    file->readable_length = INT_MAX;
    file->delivered = 0;
    file->pushed_back = -1;
    file->stream_end = 0;
    std::memset(&file->zstream, 0, sizeof file->zstream);

    // The first block counts toward the compressed size like every other:
    // inside an archive nothing past the member is ever read.
    const size_t first = static_cast<size_t>(
        file->compressed_size < kVFileInputSize ? file->compressed_size : kVFileInputSize);
    const size_t got = first > 0 ? std::fread(file->input, 1, first, file->stream) : 0;
    file->compressed_consumed = static_cast<int32_t>(got);

    const uint8_t *in = file->input;
    size_t pos = 0;
    // The fixed header is 10 bytes: two signature bytes, method 8 for deflate, then the flags,
    // where the upper three bits are reserved and must be 0. The optional fields follow in a fixed
    // order, and the whole header must lie within the first input block.
    if (got < 10 || in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || in[3] >= 32) return 0;
    const int flags = in[3];
    pos = 10;
    if (flags & 4) { // FEXTRA
        if (pos + 2 > got) return 0;
        // Little-endian length: bytes 04 01 give 4 + 256 = 260.
        const size_t len = in[pos] | (static_cast<size_t>(in[pos + 1]) << 8);
        pos += 2;
        if (pos + len > got) return 0;
        pos += len;
    }
    // Both fields are zero-terminated text, skipped with their terminator; one that does not end
    // inside the block fails the open.
    for (int bit : {8, 16}) { // FNAME, FCOMMENT
        if (!(flags & bit)) continue;
        while (pos < got && in[pos] != 0)
            ++pos;
        if (pos >= got) return 0;
        ++pos;
    }
    if (flags & 2) { // FHCRC, not checked
        if (pos + 2 > got) return 0;
        pos += 2;
    }
    file->zstream.next_in = file->input + pos;
    file->zstream.avail_in = static_cast<uInt>(got - pos);
    file->zstream.next_out = file->window;
    file->zstream.avail_out = kVFileWindowSize;
    file->window_read = file->window;
    // Negative window bits select raw deflate with a 32 KB window: the header is already parsed
    // here, and zlib does not check the gzip trailer's checksum or length.
    if (inflateInit2(&file->zstream, -15) != Z_OK) return 0;
    file->gzip = 1;
    return 1;
}

// Copies up to n inflated bytes, fewer only when the member ends. The bytes from window_read to
// next_out are inflated but not yet taken. With n = 10 and 4 held, the first pass copies 4, the
// window is refilled, and the second pass copies the other 6. It leaves delivered to its callers.
int gz_read(VFile *file, void *buffer, int n) {
    if (n <= 0) return 0;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    int total = 0;
    for (;;) {
        const int held = static_cast<int>(file->zstream.next_out - file->window_read);
        const int wanted = n - total;
        if (held >= wanted) {
            std::memcpy(out + total, file->window_read, static_cast<size_t>(wanted));
            file->window_read += wanted;
            return n;
        }
        if (held > 0) std::memcpy(out + total, file->window_read, static_cast<size_t>(held));
        total += held;
        file->window_read += held;
        if (file->stream_end) return total;
        // A full window restarts at its beginning. Nothing is lost, since the held bytes were
        // copied out just above.
        if (file->zstream.avail_out == 0) {
            file->zstream.next_out = file->window;
            file->zstream.avail_out = kVFileWindowSize;
            file->window_read = file->window;
        }
        for (;;) {
            // Input is refilled only once used up, and never past compressed_size. With nothing
            // left, inflate gets no input, makes no progress and so ends the member below.
            if (file->zstream.avail_in == 0) {
                const int32_t left = file->compressed_size - file->compressed_consumed;
                const size_t chunk =
                    static_cast<size_t>(left < kVFileInputSize ? left : kVFileInputSize);
                const size_t got = chunk > 0 ? std::fread(file->input, 1, chunk, file->stream) : 0;
                file->compressed_consumed += static_cast<int32_t>(got);
                file->zstream.next_in = file->input;
                file->zstream.avail_in = static_cast<uInt>(got);
            }
            // Any result but progress ends the member here, after the bytes
            // already produced: a cut or corrupt file never blocks.
            if (inflate(&file->zstream, Z_NO_FLUSH) != Z_OK) file->stream_end = 1;
            // Keeps inflating until the window is full or the member ends, so single-byte reads
            // seldom come back here.
            if (file->stream_end || file->zstream.avail_out == 0) break;
        }
    }
}

// ---- Reading -------------------------------------------------------------

int vfile_getc(VFile *file) {
    // A pushed-back byte was already counted, so it is returned without touching delivered or
    // testing the limit.
    if (file->pushed_back >= 0) {
        const int c = file->pushed_back;
        file->pushed_back = -1;
        return c;
    }
    if (remaining(file) <= 0) return -1;
    if (file->gzip) {
        // The common case: the window still holds the byte.
        if (file->window_read < file->zstream.next_out) {
            ++file->delivered;
            return *file->window_read++;
        }
        uint8_t byte;
        if (gz_read(file, &byte, 1) != 1) return -1;
        ++file->delivered;
        return byte;
    }
    const int c = getc_unlocked(file->stream); // game thread only
    if (c == EOF) return -1;
    ++file->delivered;
    return c;
}

// Reads a byte and puts it back, so repeated peeks give the same one. At the end it stores -1,
// which is also the empty mark, leaving the slot empty.
int vfile_peekc(VFile *file) {
    const int c = vfile_getc(file);
    file->pushed_back = c;
    return c;
}

// Reads up to and including a newline, which stays in the buffer, or until size - 1 bytes are
// stored. Null means the input ended before the first byte; a size of 1 gives an empty string
// without reading.
char *vfile_gets(VFile *file, char *buffer, int size) {
    if (!buffer || size < 1) return nullptr;
    int n = 0;
    while (n < size - 1) {
        const int c = vfile_getc(file);
        if (c < 0) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    if (n == 0 && size > 1) return nullptr;
    return buffer;
}

int vfile_read(VFile *file, void *buffer, int n) {
    if (n <= 0) return 0;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    int total = 0;
    // The pushed-back byte goes first and is outside the limit. With n = 8, one byte pushed back
    // and 3 remaining, want drops from 7 to 3 and the result is 4.
    if (file->pushed_back >= 0) {
        out[total++] = static_cast<uint8_t>(file->pushed_back);
        file->pushed_back = -1;
    }
    int32_t want = n - total;
    if (want > remaining(file)) want = remaining(file);
    if (want <= 0) return total;
    int got;
    if (file->gzip)
        got = gz_read(file, out + total, want);
    else
        got = static_cast<int>(std::fread(out + total, 1, static_cast<size_t>(want), file->stream));
    file->delivered += got;
    return total + got;
}

// The position counts from base_offset, not from the start of the underlying file, and the
// position just past the end is refused. A gzip member cannot be repositioned. The pushed-back
// byte is dropped because it belongs to the old place.
int vfile_seek(VFile *file, int32_t position) {
    if (file->gzip || position < 0 || position >= file->readable_length) return 0;
    file->pushed_back = -1;
    const long target = static_cast<long>(file->base_offset) + position;
    file->delivered = position;
    return std::fseek(file->stream, target, SEEK_SET) == 0 ? 1 : 0;
}

// ---- The formatted reader ------------------------------------------------

namespace {

// Keeps its own byte count for %n, because delivered does not change when a pushed-back byte is
// taken again.
struct Scan {
    VFile *file;
    int consumed; // bytes taken since the call began
};

int scan_get(Scan &s) {
    const int c = vfile_getc(s.file);
    if (c >= 0) ++s.consumed;
    return c;
}

// Negative values are ignored, so callers may pass on the end of input. There is one slot: a
// second byte put back before the next read would replace the first.
void scan_unget(Scan &s, int c) {
    if (c < 0) return;
    s.file->pushed_back = c;
    --s.consumed;
}

// Skips white space; returns the first other byte (consumed) or -1.
int scan_skip_space(Scan &s) {
    int c;
    do
        c = scan_get(s);
    while (c >= 0 && is_space(c));
    return c;
}

// 99 lies above every base in use, so one "less than base" test rejects both non-digits and digits
// too large.
int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

enum ScanResult { kScanOk, kScanNoMatch };

// The integer conversion: c is its first byte (already consumed). base 0 is
// %i. width counts the sign and the base prefix. Digits accumulate in 32 bits.
ScanResult vfile_scan_int(Scan &s, int c, int base, int width, int32_t *value) {
    int taken = 0;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++taken;
        // A sign that uses up the width leaves no room for a digit. The sign stays consumed, as it
        // does when no digit follows it.
        if (taken >= width) return kScanNoMatch;
        c = scan_get(s);
    }
    uint32_t v = 0;
    int digits = 0;
    // Only %i looks at a prefix: "0x1F" reads 31, "017" reads 15, and "08" reads 0 with the 8 left
    // unread. A c of -2 means the width ran out, so no extra byte was read and none is put back.
    if (base == 0) {
        base = 10;
        if (c == '0') {
            base = 8;
            ++digits; // the "0" is a digit of its own: "0" alone reads 0
            ++taken;
            c = taken < width ? scan_get(s) : -2;
            if ((c == 'x' || c == 'X') && taken < width) {
                base = 16;
                ++taken;
                c = taken < width ? scan_get(s) : -2;
            }
        }
    }
    while (c >= 0 && taken < width && digit_value(c) < base) {
        // Unsigned arithmetic wraps on overflow: "4294967297" reads as 1. The negation below is
        // unsigned for the same reason, so "-2147483648" needs no special case.
        v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit_value(c));
        ++digits;
        ++taken;
        c = taken < width ? scan_get(s) : -2;
    }
    if (c >= 0) scan_unget(s, c);
    if (digits == 0) return kScanNoMatch;
    if (negative) v = 0u - v;
    *value = static_cast<int32_t>(v);
    return kScanOk;
}

// Ten to the power e (|e| < 8192), by binary powers, applied to m.
long double scale_by_ten(long double m, int e) {
    static const long double powers[] = {1e1L,   1e2L,   1e4L,   1e8L,    1e16L,   1e32L,  1e64L,
                                         1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
    const bool divide = e < 0;
    unsigned u = divide ? static_cast<unsigned>(-e) : static_cast<unsigned>(e);
    for (int i = 0; u != 0 && i < 13; ++i, u >>= 1) {
        if (!(u & 1)) continue;
        if (divide)
            m /= powers[i];
        else
            m *= powers[i];
    }
    if (u != 0) m = divide ? 0.0L : m * 1e4096L * 1e4096L;
    return m;
}

// The %f conversion, c its first byte (consumed). Builds the number in
// extended precision: digits as one mantissa, scaled by ten to the power
// (exponent - digits after the point), the sign applied last.
ScanResult scan_float(Scan &s, int c, int width, long double *value) {
    int taken = 0;
    bool negative = false;
    // Counts the current byte against the width and fetches the next; -2 marks the width as used
    // up and stops the loops below.
    auto next = [&]() {
        ++taken;
        c = taken < width ? scan_get(s) : -2;
    };
    if (c == '+' || c == '-') {
        negative = c == '-';
        next();
    }
    long double mantissa = 0.0L;
    int digits = 0;
    long scale = 0; // power of ten applied to the mantissa
    bool point = false;
    bool lone_zero = false;
    while (c >= 0) {
        if (c >= '0' && c <= '9') {
            // Past 30 significant digits more add no precision, only size.
            if (mantissa < 1e30L)
                mantissa = mantissa * 10.0L + (c - '0'), scale -= point ? 1 : 0;
            else if (!point)
                ++scale;
            lone_zero = digits == 0 && c == '0' && !point;
            ++digits;
            if (digits > 1) lone_zero = false;
        } else if (c == '.' && !point) {
            point = true;
            lone_zero = false;
        } else {
            break;
        }
        next();
    }
    if (digits == 0) {
        if (c >= 0) scan_unget(s, c);
        return kScanNoMatch;
    }
    if (lone_zero && (c == 'x' || c == 'X')) {
        // A hex float ("0x1p3") is refused, not read as 0.
        scan_unget(s, c);
        return kScanNoMatch;
    }
    // The exponent's digits may be missing: "1e" reads as 1 with the "e" consumed.
    if (c == 'e' || c == 'E') {
        next();
        bool exp_negative = false;
        if (c == '+' || c == '-') {
            exp_negative = c == '-';
            next();
        }
        long exponent = 0;
        while (c >= '0' && c <= '9') {
            // Stops growing after six digits, so a long run of them cannot overflow; the rest are
            // still consumed.
            if (exponent < 100000) exponent = exponent * 10 + (c - '0');
            next();
        }
        scale += exp_negative ? -exponent : exponent;
    }
    if (c >= 0) scan_unget(s, c);
    // Keeps the scale within the 13 binary powers of scale_by_ten. Values this extreme end up
    // infinite or zero, and the caller refuses the infinite ones.
    if (scale > 8000) scale = 8000;
    if (scale < -8000) scale = -8000;
    long double v = mantissa == 0.0L ? 0.0L : scale_by_ten(mantissa, static_cast<int>(scale));
    *value = negative ? -v : v;
    return kScanOk;
}

// The member table of a %[ set; returns the format position after "]" or
// null when the set is not closed.
const char *parse_set(const char *p, bool member[256]) {
    bool negate = false;
    if (*p == '^') {
        negate = true;
        ++p;
    }
    bool in[256] = {};
    // A "]" right after the opening or after "^" is a member, not the end of the set.
    if (*p == ']') {
        in[static_cast<unsigned char>(']')] = true;
        ++p;
    }
    while (*p && *p != ']') {
        const unsigned char lo = static_cast<unsigned char>(*p);
        // "a-f" adds six members. A "-" just before the closing "]" is an ordinary member, and a
        // reversed range such as "z-a" adds only its two ends and the "-".
        if (p[1] == '-' && p[2] && p[2] != ']') {
            const unsigned char hi = static_cast<unsigned char>(p[2]);
            if (lo <= hi) {
                for (int ch = lo; ch <= hi; ++ch)
                    in[ch] = true;
            } else {
                in[lo] = in[hi] = true;
                in[static_cast<unsigned char>('-')] = true;
            }
            p += 3;
        } else {
            in[lo] = true;
            ++p;
        }
    }
    if (*p != ']') return nullptr;
    for (int i = 0; i < 256; ++i)
        member[i] = negate ? !in[i] : in[i];
    return p + 1;
}

} // namespace

// Returns the number of stored conversions. A literal that does not match gives -1 even after
// earlier successes, input ending before a conversion gives -1 only when nothing was stored yet,
// and a failed conversion gives the count so far. Targets stored earlier keep their values.
int vfile_vscanf(VFile *file, const char *format, va_list args) {
    Scan s{file, 0};
    int count = 0;
    const char *p = format;
    while (*p) {
        const unsigned char fc = static_cast<unsigned char>(*p);
        // White space in the format matches any run of it in the input, including none.
        if (is_space(fc)) {
            const int c = scan_skip_space(s);
            scan_unget(s, c);
            ++p;
            continue;
        }
        if (fc != '%') {
            const int c = scan_get(s);
            if (c != fc) {
                scan_unget(s, c); // a literal that does not match stays unread
                return -1;
            }
            ++p;
            continue;
        }
        ++p;
        bool suppress = false;
        if (*p == '*') {
            suppress = true;
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            // Stops growing before int could overflow. 0 stands for no width given.
            if (width < 100000000) width = width * 10 + (*p - '0');
            ++p;
        }
        int h = 0, l = 0;
        bool big = false;
        for (;; ++p) {
            if (*p == 'h')
                ++h;
            else if (*p == 'l')
                ++l;
            else if (*p == 'L' || *p == 'q')
                big = true;
            else
                break;
        }
        const char conv = *p;
        if (conv == '\0') return count;
        ++p;
        switch (conv) {
        case '%': {
            const int c = scan_get(s);
            if (c != '%') {
                scan_unget(s, c);
                return -1;
            }
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            const int c = scan_skip_space(s);
            if (c < 0) return count > 0 ? count : -1;
            const int base = conv == 'd' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
            int32_t v = 0;
            if (vfile_scan_int(s, c, base, width > 0 ? width : INT_MAX, &v) != kScanOk)
                return count;
            if (suppress) break;
            // The 32-bit result is cut to short for any "h" and sign-extended for "l" and "ll", so
            // %lx on "FFFFFFFF" stores -1.
            if (h)
                *va_arg(args, short *) = static_cast<short>(v);
            else if (l >= 2)
                *va_arg(args, long long *) = v;
            else if (l == 1)
                *va_arg(args, long *) = v;
            else
                *va_arg(args, int *) = v;
            ++count;
            break;
        }
        case 'f': {
            const int c = scan_skip_space(s);
            if (c < 0) return count > 0 ? count : -1;
            long double v = 0;
            if (scan_float(s, c, width > 0 ? width : INT_MAX, &v) != kScanOk) return count;
            // Values that do not fit their target are refused like "inf".
            if (big || l >= 2) {
                if (!std::isfinite(v)) return count;
                if (!suppress) *va_arg(args, long double *) = v;
            } else if (l == 1) {
                const double d = static_cast<double>(v);
                if (!std::isfinite(d)) return count;
                if (!suppress) *va_arg(args, double *) = d;
            } else {
                // "1e39" becomes infinite as a float and ends the call with its bytes consumed,
                // while a value too small for the type is stored as 0 or a denormal.
                const float f = static_cast<float>(v);
                if (!std::isfinite(f)) return count;
                if (!suppress) *va_arg(args, float *) = f;
            }
            if (!suppress) ++count;
            break;
        }
        case 's': {
            // Without a width nothing would bound the write into the caller's buffer. With one,
            // the buffer needs width + 1 bytes for the terminator.
            if (!suppress && width == 0) {
                velk_log("vfile_scanf: %%s without a width refused\n");
                return count;
            }
            int c = scan_skip_space(s);
            if (c < 0) return count > 0 ? count : -1;
            const int limit = width > 0 ? width : kMaxUnboundedField;
            char *out = suppress ? nullptr : va_arg(args, char *);
            int n = 0;
            while (c >= 0 && !is_space(c) && n < limit) {
                if (out) out[n] = static_cast<char>(c);
                ++n;
                c = n < limit ? scan_get(s) : -2;
            }
            if (c >= 0) scan_unget(s, c);
            if (out) out[n] = '\0';
            if (!suppress) ++count;
            break;
        }
        case 'c': {
            // Takes exactly width bytes, white space included, and adds no terminator. When the
            // input runs short, the bytes read so far are already in the buffer but the conversion
            // is not counted.
            const int limit = width > 0 ? width : 1;
            char *out = suppress ? nullptr : va_arg(args, char *);
            int n = 0;
            while (n < limit) {
                const int c = scan_get(s);
                if (c < 0) break;
                if (out) out[n] = static_cast<char>(c);
                ++n;
            }
            if (n == 0) return count > 0 ? count : -1;
            if (n < limit) return count;
            if (!suppress) ++count;
            break;
        }
        case '[': {
            bool member[256];
            const char *after = parse_set(p, member);
            if (!after) return count;
            p = after;
            if (!suppress && width == 0) {
                velk_log("vfile_scanf: %%[ without a width refused\n");
                return count;
            }
            const int limit = width > 0 ? width : kMaxUnboundedField;
            char *out = suppress ? nullptr : va_arg(args, char *);
            // Unlike %s, leading white space is not skipped; it counts as a mismatch unless the
            // set contains it. At least one member is needed, or the call ends with the target
            // unwritten.
            int c = scan_get(s);
            if (c < 0) return count > 0 ? count : -1;
            int n = 0;
            while (c >= 0 && member[c] && n < limit) {
                if (out) out[n] = static_cast<char>(c);
                ++n;
                c = n < limit ? scan_get(s) : -2;
            }
            if (c >= 0) scan_unget(s, c);
            if (n == 0) return count;
            if (out) out[n] = '\0';
            if (!suppress) ++count;
            break;
        }
        // Stores the bytes consumed in this call and is not counted in the result. It is reached
        // only when everything before it matched.
        case 'n':
            if (suppress) break;
            if (h)
                *va_arg(args, short *) = static_cast<short>(s.consumed);
            else
                *va_arg(args, int *) = s.consumed;
            break;
        default:
            return count;
        }
    }
    return count;
}

int vfile_scanf(VFile *file, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int r = vfile_vscanf(file, format, args);
    va_end(args);
    return r;
}

// INT_MIN stands for "no number here", so text spelling that very value gives the same result.
int vfile_read_int(VFile *file) {
    int v = 0;
    return vfile_scanf(file, "%d", &v) == 1 ? v : INT_MIN;
}

void vfile_skip_comments(VFile *file) {
    int n = 0;
    do {
        n = 0;
        // n is set only when a "#" and at least one more byte of its line were matched. Otherwise
        // it stays 0 and the loop ends, with the first byte that is neither white space nor "#"
        // put back for the next read.
        vfile_scanf(file, " #%*[^\n]%n", &n);
    } while (n > 0);
}

// ---- Writing -------------------------------------------------------------

int vfile_putc(VFile *file, int byte) {
    // Returns 1 on success and 0 on failure, unlike vfile_puts and vfile_flush, which pass on the
    // C library's result.
    return std::fputc(byte, file->stream) == EOF ? 0 : 1;
}

int vfile_puts(VFile *file, const char *text) {
    return std::fputs(text, file->stream);
}

// The result can be less than n when the stream fails part way. As output is buffered, some errors
// appear only at vfile_flush or on closing.
int vfile_write(VFile *file, const void *data, int n) {
    if (n <= 0) return 0;
    return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(n), file->stream));
}

int vfile_printf(VFile *file, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int r = std::vfprintf(file->stream, format, args);
    va_end(args);
    return r;
}

int vfile_flush(VFile *file) {
    return std::fflush(file->stream);
}
