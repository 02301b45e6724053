/*
 * Tests the VFile layer on real files in the temporary home: the formatted reader, plain reads and
 * writes, numbered backups and the reading of gzip files. The scanner is driven by a table whose
 * rows give input, format, result, stored values and the next byte, so both the conversion and how
 * far the input was consumed are checked. The gzip tests write only a .gz file and open the name
 * without that ending. The file layer is reset around each test.
 */
#include "core/fs.h"
#include "core/vfile.h"
#include "tests/support/test_env.h"
#include "tools/lib/gzip_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using test_support::read_file;
using test_support::temp_home;
using test_support::write_file;

// Bytes no compressor shrinks to nothing: a counter mixed through a LCG.
std::string pattern_bytes(size_t n) {
    // The bytes are the same on every run. They come from the upper bits of x because the lowest
    // bits of such a generator repeat after short cycles. About one byte in seven is arbitrary;
    // the others run through 'a' to 'm'.
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((x >> 16) % 7 == 0 ? (x >> 8) & 0xFF : 'a' + i % 13);
    }
    return s;
}

// Stops at 0 and at a negative result alike, so a read that fails midway still returns what came
// before; the truncated gzip test relies on that.
std::string read_all(VFile *f) {
    std::string out;
    char buf[700];
    for (int n; (n = vfile_read(f, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

class VFileTest : public testing::Test {
  protected:
    void SetUp() override { fs_reset(); }
    void TearDown() override { fs_reset(); }
    std::string path(const std::string &name) { return temp_home() + "/" + name; }
    // Each call overwrites the same input.txt, so close one handle before asking for the next.
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    VFile *open_text(const std::string &text) {
        const std::string p = path("input.txt");
        EXPECT_TRUE(write_file(p, text));
        return vfile_open(p.c_str(), "rb");
    }
};

// ---- The formatted reader ------------------------------------------------

// Each conversion's target kind: i int, h short, f float, d double,
// L long double, s char[64], n int and m short for %n.
struct ScanCase {
    const char *input;
    const char *format;
    const char *kinds;
    // A literal that does not match gives -1 even after a conversion succeeded, as "1,2" with
    // "%d;%d" shows, while a failed conversion gives the count so far. Empty input gives -1 when a
    // conversion was wanted.
    int result;
    const char *values; // the assigned targets, "|" between them
    int next;           // what vfile_getc returns afterwards
};

// Integers wrap: 4294967297 keeps its low 32 bits, 1, and 70000 as a short is 70000 - 65536 =
// 4464. A float or double that overflows is refused instead. Bytes taken by a failed number are
// not all put back: "-x" leaves only x. "%s" and "%[" without a width are refused before anything
// is read. The 1e400 row needs a long double with a wider range than double.
constexpr ScanCase kScanCases[] = {
    // The classic shapes of the program's text formats.
    {"12 abc", "%d %1023s", "is", 2, "12|abc", -1},
    {"x", "%d %1023s", "is", 0, "", 'x'},
    {"", "%d %1023s", "is", -1, "", -1},
    {"[ 1 2 ]", "[ %f %f ]", "ff", 2, "1|2", -1},
    {"( 1 2 )", "[ %f %f ]", "ff", -1, "", '('},
    {"# text\n", " %1[#]%*[^\n]", "s", 1, "#", '\n'},
    {"255", " %1[#]%*[^\n]", "s", 0, "", '2'},
    {"7\nX", "%d", "i", 1, "7", '\n'},
    {"5", "%d %d", "ii", 1, "5", -1},
    {"1,2", "%d;%d", "ii", -1, "", ','},
    {"1 2", "%*d %d", "i", 1, "2", -1},
    {"ab", "a b", "", 0, "", -1},
    // Integers: bases, signs, widths, 32-bit digits, short targets.
    {"0x1F", "%i", "i", 1, "31", -1},
    {"017", "%i", "i", 1, "15", -1},
    {"17", "%i", "i", 1, "17", -1},
    {"-0x10", "%i", "i", 1, "-16", -1},
    {"0", "%i", "i", 1, "0", -1},
    {"0x1F", "%3i", "i", 1, "1", 'F'},
    {"+5", "%d", "i", 1, "5", -1},
    {"-", "%d", "i", 0, "", -1},
    {"-x", "%d", "i", 0, "", 'x'},
    {"12345", "%2d%d", "ii", 2, "12|345", -1},
    {"ffG", "%x", "i", 1, "255", 'G'},
    {"Ab", "%X", "i", 1, "171", -1},
    {"178", "%o", "i", 1, "15", '8'},
    {"4294967297", "%d", "i", 1, "1", -1},
    {"70000", "%hd", "h", 1, "4464", -1},
    // Floats: the exact forms of the files, and what is refused.
    {"1e3", "%f", "f", 1, "1000", -1},
    {"-.5", "%f", "f", 1, "-0.5", -1},
    {"2.5E-1", "%f", "f", 1, "0.25", -1},
    {"3.25;", "%lf", "d", 1, "3.25", ';'},
    {"1e300", "%lf", "d", 1, "1e+300", -1},
    {"1e400", "%Lf", "L", 1, "1e+400", -1},
    {"1.5.3", "%f", "f", 1, "1.5", '.'},
    {".", "%f", "f", 0, "", -1},
    {"nan", "%f", "f", 0, "", 'n'},
    {"-inf", "%f", "f", 0, "", 'i'},
    {"0x1p3", "%f", "f", 0, "", 'x'},
    {"1e39", "%f", "f", 0, "", -1},
    {"1e400", "%lf", "d", 0, "", -1},
    // Text conversions and their bounds.
    {"abc def", "%2s", "s", 1, "ab", 'c'},
    {" x", "%c", "s", 1, " ", 'x'},
    {"abcdef", "%3c", "s", 1, "abc", 'd'},
    {"ab", "%3c", "s", 0, "", -1},
    {"abc123", "%9[a-z]", "s", 1, "abc", '1'},
    {"a-b", "%9[a-]", "s", 1, "a-", 'b'},
    {"]x]y", "%9[]x]", "s", 1, "]x]", 'y'},
    {"ab9", "%9[^0-9]", "s", 1, "ab", '9'},
    {"9", "%9[^0-9]", "s", 0, "", '9'},
    {"", "%9[a]", "s", -1, "", -1},
    {"abc", "%s", "s", 0, "", 'a'},
    {"abc", "%[abc]", "s", 0, "", 'a'},
    // Counts, "%%" and what ends the call.
    {"  42xyz", "%d%n", "in", 1, "42|4", 'x'},
    {"ab", "%*2c%hn", "m", 0, "2", -1},
    {"%5", "%%%d", "i", 1, "5", -1},
    {"x", "%%", "", -1, "", 'x'},
    {"5", "%y%d", "i", 0, "", '5'},
    {"5", "%", "", 0, "", '5'},
};

// One slot serves each kind of conversion, since the members of a union share its address. Text
// has 64 bytes, and with "%1023s" only the row's short input keeps it inside.
union Target {
    int i;
    short h;
    float f;
    double d;
    long double L;
    char s[64];
};

// The decimal point follows LC_NUMERIC, which the test sets to C first; with a decimal comma
// "0.25" would not match. Kind m has no case here, so the caller passes it as h.
std::string render(char kind, const Target &t) {
    char buf[96];
    switch (kind) {
    case 'i':
    case 'n':
        std::snprintf(buf, sizeof buf, "%d", t.i);
        break;
    case 'h':
        std::snprintf(buf, sizeof buf, "%d", t.h);
        break;
    case 'f':
        std::snprintf(buf, sizeof buf, "%.9g", t.f);
        break;
    case 'd':
        std::snprintf(buf, sizeof buf, "%.15g", t.d);
        break;
    case 'L':
        std::snprintf(buf, sizeof buf, "%.15Lg", t.L);
        break;
    default:
        std::snprintf(buf, sizeof buf, "%.63s", t.s);
    }
    return buf;
}

TEST_F(VFileTest, ScanfTable) {
    // The reader stays in the C locale whatever the process uses.
    std::setlocale(LC_NUMERIC, "C");
    for (const ScanCase &c : kScanCases) {
        SCOPED_TRACE(std::string("format '") + c.format + "' on '" + c.input + "'");
        VFile *f = open_text(c.input);
        ASSERT_NE(f, nullptr);
        Target t[3];
        // Zeroed because %c stores no terminator, and render prints the slot as a string.
        std::memset(t, 0, sizeof t);
        for (Target &x : t)
            std::memset(x.s, 0, sizeof x.s);
        void *p[3] = {&t[0], &t[1], &t[2]};
        // The targets are handed out in order; a short format takes fewer.
        const int r = vfile_scanf(f, c.format, p[0], p[1], p[2]);
        EXPECT_EQ(r, c.result);
        // Counts (n int, m short) are written without being counted.
        std::string got;
        // A negative result shows none of the assigned targets. Counts are shown regardless: "
        // 42xyz" with "%d%n" returns 1 but prints 42|4, the 4 being two blanks and two digits.
        const int assigned = r < 0 ? 0 : r;
        int shown = 0;
        for (size_t k = 0; c.kinds[k]; ++k) {
            const char kind = c.kinds[k];
            if (kind != 'n' && kind != 'm') {
                if (shown >= assigned) continue;
                ++shown;
            }
            if (!got.empty()) got += "|";
            got += render(kind == 'm' ? 'h' : kind, t[k]);
        }
        EXPECT_EQ(got, c.values);
        EXPECT_EQ(vfile_getc(f), c.next);
        vfile_close(f);
    }
}

TEST_F(VFileTest, ScanfMatchesLineByLineFormats) {
    VFile *f = open_text("# comment\n  # another\n3 4.5 name\n");
    ASSERT_NE(f, nullptr);
    vfile_skip_comments(f);
    int a = 0;
    double b = 0;
    char name[16];
    EXPECT_EQ(vfile_scanf(f, "%d %lf %15s", &a, &b, name), 3);
    EXPECT_EQ(a, 3);
    EXPECT_DOUBLE_EQ(b, 4.5);
    EXPECT_STREQ(name, "name");
    // Only the newline is left, so there is no number to read and INT_MIN reports it.
    EXPECT_EQ(vfile_read_int(f), INT_MIN);
    vfile_close(f);
}

// ---- Plain reads, seek and writes ------------------------------------------

TEST_F(VFileTest, CharacterLineAndBlockReads) {
    VFile *f = open_text("ab\ncdefgh\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfile_peekc(f), 'a');
    EXPECT_EQ(vfile_getc(f), 'a');
    char line[4];
    EXPECT_STREQ(vfile_gets(f, line, sizeof line), "b\n");
    EXPECT_STREQ(vfile_gets(f, line, sizeof line), "cde"); // size - 1 bytes
    EXPECT_EQ(vfile_gets(f, line, 0), nullptr);
    EXPECT_EQ(vfile_peekc(f), 'f');
    char block[16];
    EXPECT_EQ(vfile_read(f, block, sizeof block), 4); // the pushed-back byte first
    EXPECT_EQ(std::string(block, 4), "fgh\n");
    EXPECT_EQ(vfile_gets(f, line, sizeof line), nullptr);
    EXPECT_EQ(vfile_getc(f), -1);
    // Offset 3 is the c, after a, b and the newline. Seeking must work even once the end was
    // reached.
    EXPECT_EQ(vfile_seek(f, 3), 1);
    EXPECT_EQ(vfile_getc(f), 'c');
    EXPECT_EQ(vfile_seek(f, -1), 0);
    EXPECT_EQ(vfile_close(f), 1);
}

TEST_F(VFileTest, WriteCreatesFoldersAndReadsBack) {
    const std::string p = path("new/deep//folder/out.txt");
    VFile *f = vfile_open(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfile_putc(f, 'A'), 1);
    EXPECT_GE(vfile_puts(f, "bc"), 0);
    EXPECT_EQ(vfile_write(f, "de", 2), 2);
    // The result is the number of characters written: "42|x" has 4.
    EXPECT_EQ(vfile_printf(f, "%d|%s", 42, "x"), 4);
    EXPECT_EQ(vfile_flush(f), 0);
    EXPECT_EQ(vfile_close(f), 1);
    EXPECT_EQ(read_file(p), "Abcde42|x");
}

TEST_F(VFileTest, BackupModeKeepsNumberedCopies) {
    const std::string p = path("settings");
    ASSERT_TRUE(write_file(p, "one"));
    for (const char *text : {"two", "three"}) {
        // The leading ~ keeps the old content under the next number before the file is replaced,
        // so a higher number is a newer copy: "one" goes to .~1~, then "two" to .~2~.
        VFile *f = vfile_open(p.c_str(), "~wb");
        ASSERT_NE(f, nullptr);
        vfile_puts(f, text);
        vfile_close(f);
    }
    EXPECT_EQ(read_file(p), "three");
    EXPECT_EQ(read_file(p + ".~1~"), "one");
    EXPECT_EQ(read_file(p + ".~2~"), "two");
    // A missing file is simply created.
    VFile *f = vfile_open(path("fresh").c_str(), "~wb");
    ASSERT_NE(f, nullptr);
    vfile_close(f);
    struct stat st;
    EXPECT_NE(::stat(path("fresh.~1~").c_str(), &st), 0);
}

TEST_F(VFileTest, OpenFailures) {
    // This also creates the folder that the rows below try to open as a file.
    ASSERT_TRUE(write_file(path("folder/file"), "x"));
    // Only regular files: a FIFO without a writer, a device or a folder is
    // refused at once, for reading and for writing.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    for (const std::string &p : {path("missing"), path("folder"), path("folder/"), path("fifo"),
                                 std::string("/dev/zero")})
        EXPECT_EQ(vfile_open(p.c_str(), "rb"), nullptr) << p;
    for (const std::string &p : {path("folder"), path("fifo"), std::string("/dev/null")})
        EXPECT_EQ(vfile_open(p.c_str(), "wb"), nullptr) << p;
    EXPECT_EQ(vfile_open(nullptr, "rb"), nullptr);
}

// ---- Gzip ----------------------------------------------------------------

TEST_F(VFileTest, GzipFallbackWithEveryHeaderField) {
    const std::string text = pattern_bytes(5000);
    const GzipOptions variants[] = {
        {},
        {"name.txt", "a comment", "", false, 6},
        {"", "", "extra-bytes", true, 9},
        {"n", "c", "e", true, 1},
    };
    for (const GzipOptions &o : variants) {
        // data.txt itself must not exist here: opening it has to fall back to data.txt.gz.
        ASSERT_TRUE(write_file(path("data.txt.gz"), gzip_compress(text, o)));
        VFile *f = vfile_open(path("data.txt").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_all(f), text);
        EXPECT_EQ(vfile_getc(f), -1);
        EXPECT_EQ(vfile_seek(f, 0), 0); // no seeking in gzip files
        vfile_close(f);
    }
}

TEST_F(VFileTest, GzipHeadersThatAreRefused) {
    const std::string good = gzip_compress("hello");
    struct Bad {
        const char *why;
        std::string bytes;
    };
    // In a gzip header byte 2 is the method, 8 for deflate, and byte 3 holds the flags. The fixed
    // part has 10 bytes, so a cut at 12 keeps the extra field's two length bytes but none of its
    // data, and a cut at 14 leaves "long" without the closing zero.
    std::string reserved_flag = good;
    reserved_flag[3] = 0x20;
    std::string method = good;
    method[2] = 7;
    std::string cut_extra = gzip_compress("x", {"", "", "abc", false, 6}).substr(0, 12);
    std::string cut_name = gzip_compress("x", {"longname", "", "", false, 6}).substr(0, 14);
    const Bad bad[] = {
        {"reserved flag bit 5", reserved_flag}, {"method not deflate", method},
        {"not gzip", "plain text, no magic"},   {"cut in the extra field", cut_extra},
        {"cut in the name", cut_name},          {"empty", ""}};
    for (const Bad &b : bad) {
        ASSERT_TRUE(write_file(path("bad.gz"), b.bytes));
        EXPECT_EQ(vfile_open(path("bad").c_str(), "rb"), nullptr) << b.why;
    }
}

TEST_F(VFileTest, GzipLargeReadsAndCharacterReadsAgree) {
    const std::string text = pattern_bytes(100000);
    ASSERT_TRUE(write_file(path("big.gz"), gzip_compress(text)));
    VFile *f = vfile_open(path("big").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string got(text.size() + 10, '\0');
    // One block far larger than the window, then byte by byte.
    EXPECT_EQ(vfile_read(f, got.data(), 60000), 60000);
    // Drops the spare room, so the single bytes are appended right behind the block.
    got.resize(60000);
    for (int c; (c = vfile_getc(f)) >= 0;)
        got.push_back(static_cast<char>(c));
    EXPECT_EQ(got, text);
    // The field counts unpacked bytes, over both ways of reading.
    EXPECT_EQ(f->delivered, static_cast<int32_t>(text.size()));
    vfile_close(f);
}

TEST_F(VFileTest, TruncatedOrCorruptGzipEndsEarly) {
    const std::string text = pattern_bytes(50000);
    const std::string gz = gzip_compress(text);
    std::string corrupt = gz;
    // With default options the header is 10 bytes long, so this is the first byte of the deflate
    // data. Damage there, unlike a bad header, shows only while reading, so the open still
    // succeeds.
    corrupt[10] = static_cast<char>(0xFF); // a reserved deflate block type
    for (const std::string &bytes : {gz.substr(0, gz.size() / 2), gz.substr(0, 12), corrupt}) {
        ASSERT_TRUE(write_file(path("cut.gz"), bytes));
        VFile *f = vfile_open(path("cut").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        const std::string got = read_all(f);
        // Text unpacked before the fault may be returned, but it must be a true prefix, and the
        // reader must then stay at its end.
        EXPECT_LT(got.size(), text.size());
        EXPECT_TRUE(got == text.substr(0, got.size()));
        EXPECT_EQ(vfile_getc(f), -1);
        vfile_close(f);
    }
}

} // namespace
