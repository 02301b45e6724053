/*
 * Runs the file layer against real files under a temporary home: which folders are searched, how
 * archives are indexed, which copy of a name wins, and how writes, renames and the data check
 * behave. Tests put files in place with write_file and then look them up through fs and vfile
 * calls. The index is built on the first lookup after fs_reset and then kept, so a file added
 * later needs another reset before it is listed. The fixture resets on both sides of a test
 * because this state is shared by the whole process.
 */
#include "core/fs.h"
#include "core/hash.h"
#include "core/vfile.h"
#include "platform/velk_log.h"
#include "tests/support/test_env.h"
#include "tools/lib/dpk_writer.h"
#include "tools/lib/gzip_writer.h"

#include "game_data_digest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::read_file;
using test_support::temp_home;
using test_support::write_file;

// Goes through the public open call, so folder order, archives and gzip all take part. An absent
// name gives "<missing>", which keeps it apart from an empty file, whose result is an empty
// string.
std::string read_name(const char *name) {
    VFile *f = vfile_open(name, "rb");
    if (!f) return "<missing>";
    std::string out;
    // The byte stays in an int until it is tested, because the end is signalled by a negative
    // value; narrowing to char first could make a high byte look like the end.
    for (int c; (c = vfile_getc(f)) >= 0;)
        out.push_back(static_cast<char>(c));
    vfile_close(f);
    return out;
}

// Members go to the writer in list order. Tests that put one member right behind another to catch
// reads past the end count on that.
std::string archive(std::initializer_list<std::pair<std::string, std::string>> members) {
    DpkWriter w;
    for (const auto &[name, bytes] : members)
        dpk_add(w, name, bytes);
    return dpk_build(w);
}

// Copies the null-terminated name list into strings, so the result stays usable after a reset. A
// null list gives an empty vector. Callers compare the order too, so the list has to be sorted.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const char *const *p = fs_name_list(); p && *p; ++p)
        out.push_back(*p);
    return out;
}

class FsTest : public testing::Test {
  protected:
    void SetUp() override { fs_reset(); }
    // The log is reset as well, because the data check points it at a folder inside the temporary
    // home and a later test must not inherit that target.
    void TearDown() override {
        fs_reset();
        velk_log_reset();
    }
    // ZV_HOME: the data folder; XDG_DATA_HOME/Skorvan: the per-user folder.
    std::string data(const std::string &name = "") { return temp_home() + "/data/" + name; }
    // With no name both helpers give the folder with its trailing slash, the same form
    // fs_search_folder returns.
    std::string user(const std::string &name = "") { return temp_home() + "/xdg/Skorvan/" + name; }
};

// ---- Folders and paths ---------------------------------------------------

TEST_F(FsTest, PathJoin) {
    // Runs of either kind of slash become one forward slash, also at the seam, and a trailing
    // slash of the second part is kept: "x\\y\" and "z//" give "x/y/z/". Two empty parts stay
    // empty, with no slash added between them.
    struct Case {
        const char *a, *b, *joined;
    } cases[] = {
        {"a/", "/b", "a/b"},
        {"dir//sub/", "x", "dir/sub/x"},
        {"C:\\games\\", "/", "C:/games/"},
        {"x\\\\y\\", "z//", "x/y/z/"},
        {"", "", ""},
        {"/", "/", "/"},
    };
    for (const Case &c : cases) {
        char *j = fs_path_join(c.a, c.b);
        ASSERT_NE(j, nullptr);
        EXPECT_STREQ(j, c.joined) << c.a << " + " << c.b;
        // The joined path is allocated for the caller, who frees it.
        std::free(j);
    }
    EXPECT_EQ(fs_path_join(nullptr, "x"), nullptr);
    EXPECT_EQ(fs_path_join("x", nullptr), nullptr);
}

TEST_F(FsTest, SearchFoldersFromTheEnvironment) {
    const std::string home = temp_home();
    // "XDG", "ZV" and "BACKSLASH" are keywords for paths known only at run time; other values go
    // into the environment as they stand. A relative XDG_DATA_HOME counts as unset, so its row
    // expects the .local/share folder.
    struct Case {
        const char *xdg;     // null: unset
        const char *zv_home; // null: unset
        std::string folder0, folder1;
    } cases[] = {
        {"XDG", "ZV", home + "/xdg/Skorvan/", home + "/data/"},
        {"XDG", "BACKSLASH", home + "/xdg/Skorvan/", home + "/a/b/"},
        {nullptr, "ZV", home + "/.local/share/Skorvan/", home + "/data/"},
        {"relative/path", "ZV", home + "/.local/share/Skorvan/", home + "/data/"},
    };
    for (const Case &c : cases) {
        const std::string xdg = home + "/xdg";
        if (c.xdg && std::strcmp(c.xdg, "XDG") == 0)
            setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        else if (c.xdg)
            setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        // The backslash form must come out as home + "/a/b/", with separators turned round and a
        // single slash at the end.
        const std::string zv =
            std::strcmp(c.zv_home, "ZV") == 0 ? home + "/data" : home + "\\a\\b\\";
        setenv("ZV_HOME", zv.c_str(), 1);
        // The folders worked out for the previous row would otherwise still be in use; the reset
        // makes the next call read the environment again.
        fs_reset();
        ASSERT_EQ(fs_search_folder_count(), 2);
        EXPECT_EQ(fs_search_folder(0), c.folder0);
        EXPECT_EQ(fs_search_folder(1), c.folder1);
        // An index outside 0..1 gives null on either side, so a caller can walk the folders until
        // null.
        EXPECT_EQ(fs_search_folder(2), nullptr);
        EXPECT_EQ(fs_search_folder(-1), nullptr);
    }
}

TEST_F(FsTest, WithoutZvHomeTheProgramFolderIsSearched) {
    // The casts give both values one type; a string literal next to a bare nullptr would not
    // deduce an element type for the list. An empty ZV_HOME has to act like an unset one.
    for (const char *value : {static_cast<const char *>(""), static_cast<const char *>(nullptr)}) {
        if (value)
            setenv("ZV_HOME", value, 1);
        else
            unsetenv("ZV_HOME");
        fs_reset();
        // The link names the running test program. Cutting after the last slash keeps that slash,
        // as search folders end in one.
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        ASSERT_EQ(fs_search_folder_count(), 2);
        EXPECT_EQ(fs_search_folder(1), exe.substr(0, exe.rfind('/') + 1));
    }
}

// ---- Archives ------------------------------------------------------------

TEST_F(FsTest, ArchiveOffsetsFollowTheHeader) {
    const std::string ten(10, 'a'), twenty(20, 'b');
    const std::string header = "10 first\n20 second//name\n-\n";
    // The trailing bytes make the archive longer than its members need, so the size in the header,
    // not the end of the file, has to stop a read of the second member.
    ASSERT_TRUE(write_file(data("pack.dpk"), header + ten + twenty + "trailing bytes"));
    const GrowArray<FileIndexEntry> &index = fs_file_index();
    const FileIndexEntry *first = nullptr, *second = nullptr;
    // The pointers lead into the index array itself, so they hold only until the index is rebuilt.
    // The doubled slash in the header is stored as a single one, hence the search for
    // "second/name".
    for (int i = 0; i < index.count; ++i) {
        if (!std::strcmp(index.data[i].name, "first")) first = &index.data[i];
        if (!std::strcmp(index.data[i].name, "second/name")) second = &index.data[i];
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The header lines take 9, 16 and 2 bytes, so the first member starts at 27 and the second at
    // 27 + 10 = 37. Offsets are not stored in the header; they follow from adding up sizes.
    EXPECT_EQ(first->offset, static_cast<int32_t>(header.size()));
    EXPECT_EQ(second->offset, static_cast<int32_t>(header.size() + 10));
    EXPECT_EQ(first->size, 10);
    EXPECT_EQ(second->size, 20);
    EXPECT_EQ(first->folder_index, 2); // archives number after the two folders
    EXPECT_EQ(read_name("@first"), ten);
    EXPECT_EQ(read_name("@second/name"), twenty); // never past the member's end
}

TEST_F(FsTest, BadArchivesContributeNothing) {
    // With "3 " in front the line has 1032 bytes, over the limit of 1023.
    const std::string long_name(1030, 'n');
    const struct {
        const char *why;
        std::string bytes;
    } bad[] = {
        {"no end line", "3 a\n3 b\nxxxyyy"},
        {"a line without a number", "3 a\nname\n-\nxxx"},
        {"leading blanks before the end mark", "3 a\n -\nxxx"},
        {"negative size", "-3 a\n-\nxxx"},
        {"size past the file's end", "3 a\n9 b\n-\nxxxyyy"},
        {"size beyond 32 bits", "99999999999 a\n-\nxxx"},
        {"line longer than 1023 bytes", "3 " + long_name + "\n-\nxxx"},
        {"cut inside a line", "3 a"},
        {"empty file", ""},
    };
    // Several rows begin with a valid "3 a" line, yet "@a" must stay missing: one bad line rejects
    // the whole archive, not just the members after it. In the row with "9 b", the sizes ask for
    // 12 bytes while only 6 follow the header.
    for (const auto &b : bad) {
        fs_reset();
        std::filesystem::remove_all(data());
        ASSERT_TRUE(write_file(data("bad.dpk"), b.bytes));
        ASSERT_TRUE(write_file(data("good.dpk"), archive({{"ok", "fine"}})));
        // The bad archive is still listed as a plain file. It sorts before good.dpk, so finding
        // "ok" shows that a rejected archive does not stop the scan.
        EXPECT_EQ(names(), (std::vector<std::string>{"bad.dpk", "good.dpk", "ok"})) << b.why;
        EXPECT_EQ(read_name("@a"), "<missing>") << b.why;
        EXPECT_EQ(read_name("@ok"), "fine");
    }
}

TEST_F(FsTest, WhichCopyOfANameIsRead) {
    // Loose files beat archive members; the archive sorting first beats zzzz.dpk;
    // the per-user folder beats the data folder.
    ASSERT_TRUE(
        write_file(data("zzzz.dpk"),
                   archive({{"shared", "base"}, {"only-base", "base"}, {"loose", "member"}})));
    ASSERT_TRUE(write_file(data("a.dpk"), archive({{"shared", "a"}})));
    ASSERT_TRUE(write_file(data("loose"), "file"));
    ASSERT_TRUE(write_file(data("both"), "data folder"));
    ASSERT_TRUE(write_file(user("both"), "user folder"));
    EXPECT_EQ(read_name("@shared"), "a");
    EXPECT_EQ(read_name("@only-base"), "base");
    EXPECT_EQ(read_name("@loose"), "file");
    EXPECT_EQ(read_name("@both"), "user folder");
    // Each name appears once, although "shared", "loose" and "both" have two copies apiece.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dpk", "both", "loose", "only-base", "shared",
                                                 "zzzz.dpk"}));
}

TEST_F(FsTest, NamesIgnoreCaseAndFindGzipMembers) {
    const std::string text(3000, 'q');
    ASSERT_TRUE(write_file(data("zzzz.dpk"), archive({{"tracks/x", "member x"},
                                                      {"tracks/level.gz", gzip_compress(text)},
                                                      {"tracks/next", "after the gzip member"}})));
    EXPECT_EQ(read_name("@Tracks/X"), "member x");
    // The request carries no .gz ending, so the lookup has to find "tracks/level.gz" and unpack it
    // while reading. The plain member behind it is read next, to show that its offset still holds.
    EXPECT_EQ(read_name("@tracks/LEVEL"), text);
    EXPECT_EQ(read_name("@tracks/next"), "after the gzip member");
    // A loose file in another case still beats the member, as on a file
    // system that ignores case.
    ASSERT_TRUE(write_file(data("TRACKS/x"), "loose x"));
    // The lookups above have already built the index, so without this reset the new loose file
    // would not be in it.
    fs_reset();
    EXPECT_EQ(read_name("@tracks/X"), "loose x");
}

TEST_F(FsTest, ACutGzipMemberNeverReadsIntoTheNext) {
    // Stored blocks hold the text unpacked, so the file is about as long as the text and cutting
    // it at 20000 bytes still leaves well over 10000 readable ones. A reader that ran past the cut
    // would take the B bytes of the next member for stored text.
    const std::string gz =
        gzip_compress(std::string(40000, 'z'), {"", "", "", false, 0}); // stored blocks
    const std::string cut = gz.substr(0, 20000);
    ASSERT_TRUE(
        write_file(data("p.dpk"), archive({{"a.gz", cut}, {"b", std::string(60000, 'B')}})));
    VFile *f = vfile_open("@a", "rb");
    ASSERT_NE(f, nullptr);
    std::string got;
    for (int c; (c = vfile_getc(f)) >= 0;)
        got.push_back(static_cast<char>(c));
    // The count of compressed bytes taken must not exceed the 20000 that belong to the member,
    // even though the gzip stream asks for more.
    EXPECT_LE(f->compressed_consumed, static_cast<int32_t>(cut.size()));
    EXPECT_GT(got.size(), 10000u);
    EXPECT_EQ(got.find('B'), std::string::npos);
    vfile_close(f);
}

TEST_F(FsTest, MemberSeekAndEnd) {
    ASSERT_TRUE(write_file(data("p.dpk"), archive({{"m", "0123456789"}, {"n", "next"}})));
    VFile *f = vfile_open("@m", "rb");
    ASSERT_NE(f, nullptr);
    char buf[64];
    // The buffer has room for 64 bytes and "next" follows in the archive, so a result of 10 shows
    // that the read stops at the member's end.
    EXPECT_EQ(vfile_read(f, buf, sizeof buf), 10);
    EXPECT_EQ(vfile_getc(f), -1);
    // Seeking back has to work after the end was reached. Valid targets are 0 to 9: position 10,
    // the member's size, is refused below.
    EXPECT_EQ(vfile_seek(f, 0), 1);
    EXPECT_EQ(vfile_read(f, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(vfile_seek(f, 7), 1);
    EXPECT_EQ(vfile_getc(f), '7');
    EXPECT_EQ(vfile_seek(f, 10), 0);
    vfile_close(f);
}

TEST_F(FsTest, FilesWrittenLaterOpenButAreNotListed) {
    ASSERT_TRUE(write_file(data("early"), "1"));
    EXPECT_EQ(read_name("@early"), "1");
    // The lookup of "early" has already built the index. The new file still opens because opening
    // looks in the folders too, while the name list keeps showing what the scan found.
    VFile *w = vfile_open("@demos/late.zvdemo", "wb");
    ASSERT_NE(w, nullptr);
    vfile_puts(w, "2");
    vfile_close(w);
    EXPECT_EQ(read_file(user("demos/late.zvdemo")), "2"); // writes land in folder 0
    EXPECT_EQ(read_name("@demos/late.zvdemo"), "2");
    EXPECT_EQ(names(), (std::vector<std::string>{"early"}));
}

TEST_F(FsTest, WritesFallBackWhenFolderZeroCannotBeMade) {
    // A plain file at "xdg" makes it impossible to create the Skorvan folder below it, so the
    // write has to move on to the data folder.
    ASSERT_TRUE(write_file(temp_home() + "/xdg", "a file where the folder should be"));
    fs_reset();
    VFile *w = vfile_open("@config", "wb");
    ASSERT_NE(w, nullptr);
    vfile_close(w);
    EXPECT_TRUE(std::filesystem::exists(data("config")));
}

TEST_F(FsTest, UnsafeDataNamesAreRefused) {
    // This file sits one level above the data folder, where "../secret" would lead if the name
    // were joined without a check.
    ASSERT_TRUE(write_file(temp_home() + "/secret", "s"));
    ASSERT_TRUE(write_file(data("a/b"), "fine"));
    for (const char *name :
         {"@../secret", "@a/../../secret", "@/etc/passwd", "@a\\b", "@", "@a/.."}) {
        // Reading and writing are both refused. "@a\b" fails although a/b exists, so backslashes
        // in data names are not turned into slashes, unlike in fs_path_join.
        EXPECT_EQ(vfile_open(name, "rb"), nullptr) << name;
        EXPECT_EQ(vfile_open(name, "wb"), nullptr) << name;
    }
    // From folder 0, "../secret" would have been created here, one level above Skorvan.
    EXPECT_FALSE(std::filesystem::exists(temp_home() + "/xdg/secret"));
    EXPECT_EQ(read_name("@a/b"), "fine");
    EXPECT_EQ(read_name("@a..b"), "<missing>"); // dots inside a name are fine, just absent
    EXPECT_EQ(fs_data_name_is_safe("a..b/c"), 1);
}

TEST_F(FsTest, FoldersAreNotFilesAndLinkLoopsEnd) {
    ASSERT_TRUE(write_file(data("sub/file"), "x"));
    // The link target is relative to the link's own folder, so sub/up leads back to the data
    // folder and sub/up/sub/up goes on without end. The scan has to stop by itself; the bound of
    // 10 leaves room for a few repeated names.
    ASSERT_EQ(::symlink("..", data("sub/up").c_str()), 0);
    EXPECT_EQ(vfile_open("@sub", "rb"), nullptr);
    const std::vector<std::string> listed = names();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "sub/file"), listed.end());
    EXPECT_LT(listed.size(), 10u);
}

// ---- Rename, safe writes, the file browser ---------------------------------

TEST_F(FsTest, RenameNeverReplaces) {
    ASSERT_TRUE(write_file(user("demos/new"), "new"));
    ASSERT_TRUE(write_file(user("demos/taken"), "old"));
    // A taken target makes the rename fail and leaves both files as they were; the next call can
    // still rename "new".
    EXPECT_EQ(fs_rename("@demos/new", "@demos/taken"), 0);
    EXPECT_EQ(read_file(user("demos/taken")), "old");
    EXPECT_EQ(fs_rename("@demos/new", "@demos/named"), 1);
    EXPECT_EQ(read_file(user("demos/named")), "new");
    EXPECT_FALSE(std::filesystem::exists(user("demos/new")));
    EXPECT_EQ(fs_rename("@demos/named", "@../escape"), 0);
    EXPECT_EQ(fs_rename("@demos/named", (std::string("@") + std::string(600, 'x')).c_str()), 0);
    // Paths without "@" are used as real paths, and may lead from one folder to another.
    EXPECT_EQ(fs_rename(user("demos/named").c_str(), data("moved").c_str()), 1);
}

TEST_F(FsTest, SafeWriteReplacesOnlyWhenComplete) {
    ASSERT_TRUE(write_file(user("config"), "old"));
    FsSafeWrite w;
    ASSERT_EQ(fs_safe_write_open(&w, "@config"), 1);
    // The path is already resolved to the folder that will hold the final file.
    EXPECT_EQ(w.path, user("config"));
    vfile_puts(w.file, "half");
    // Abort drops the half-written text and leaves the old file alone. The same struct can then be
    // opened again.
    fs_safe_write_abort(&w);
    EXPECT_EQ(read_file(user("config")), "old");
    ASSERT_EQ(fs_safe_write_open(&w, "@config"), 1);
    vfile_puts(w.file, "new");
    // Until the commit, readers still see the old contents, as new text goes to a separate file.
    // After it, config.tmp must be gone too.
    EXPECT_EQ(read_file(user("config")), "old");
    EXPECT_EQ(fs_safe_write_commit(&w), 1);
    EXPECT_EQ(read_file(user("config")), "new");
    EXPECT_FALSE(std::filesystem::exists(user("config.tmp")));
}

TEST_F(FsTest, OpenHomeFolderStartsTheBrowserWithoutAShell) {
    const std::string bin = temp_home() + "/bin";
    const std::string out = temp_home() + "/opened";
    ASSERT_TRUE(write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out +
                                                  ".part'\nmv '" + out + ".part' '" + out + "'\n"));
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    // A folder name with shell characters arrives as one argument.
    const std::string odd = temp_home() + "/xdg $(touch pwned);";
    setenv("XDG_DATA_HOME", odd.c_str(), 1);
    fs_reset();
    EXPECT_EQ(fs_open_home_folder(), 1);
    // The browser runs on its own, so its output may come after the call returns; the wait is at
    // most 500 times 10 ms, or 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("PATH", old_path.c_str(), 1);
    // One argument arrives, with spaces and shell characters intact and without the trailing
    // slash. A shell would have run the touch and left "pwned" in the working directory.
    EXPECT_EQ(read_file(out), "1|" + odd + "/Skorvan");
    EXPECT_TRUE(std::filesystem::is_directory(odd + "/Skorvan"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// ---- The data check ------------------------------------------------------

TEST_F(FsTest, DataCheckAcceptsTheGeneratedPack) {
    const std::string pack = read_file(std::string(SKORVAN_DATA_DIR) + "/zzzz.dpk");
    ASSERT_FALSE(pack.empty());
    ASSERT_TRUE(write_file(data("zzzz.dpk"), pack));
    EXPECT_EQ(fs_check_game_data(kGameDataDigest), 1);
    EXPECT_NE(read_name("@base/version"), "<missing>");
    std::string changed = pack;
    // A byte inside the first MiB, the part the check hashes.
    changed[std::min<size_t>(changed.size(), 1048576) / 2] ^= 1;
    // No reset comes between the checks, so each call has to look at the pack on disk again
    // instead of repeating an earlier answer. A pack that has been removed fails as well.
    ASSERT_TRUE(write_file(data("zzzz.dpk"), changed));
    EXPECT_EQ(fs_check_game_data(kGameDataDigest), 0);
    std::filesystem::remove(data("zzzz.dpk"));
    EXPECT_EQ(fs_check_game_data(kGameDataDigest), 0);
}

TEST_F(FsTest, DataCheckHashesTheFirstMebibyte) {
    std::string pack(1048576 + 5000, '\0');
    // The first term repeats every 256 bytes; adding i >> 9 shifts the values every 512 bytes, so
    // blocks taken from the wrong place would change the hash.
    for (size_t i = 0; i < pack.size(); ++i)
        pack[i] = static_cast<char>(i * 7 + (i >> 9));
    uint8_t digest[20];
    rmd160_of(pack.data(), 1048576, digest);
    // Forty digits and the final null. Each snprintf writes two digits and a null, which the next
    // one overwrites.
    char hex[41];
    for (int i = 0; i < 20; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    // Byte 1048586 lies past the hashed part, so changing it still passes; byte 1048575 is the
    // last one hashed, so changing it fails. The pack is accepted from either folder.
    const struct {
        long flip;  // byte changed, -1 none
        int folder; // 0 per-user, 1 data folder
        int expected;
    } cases[] = {{-1, 1, 1}, {-1, 0, 1}, {1048576 + 10, 1, 1}, {1048575, 1, 0}, {0, 1, 0}};
    for (const auto &c : cases) {
        // Both folders are emptied, or a pack left by an earlier row could be found in place of
        // the one under test.
        std::filesystem::remove_all(data());
        std::filesystem::remove_all(user());
        std::string bytes = pack;
        if (c.flip >= 0) bytes[static_cast<size_t>(c.flip)] ^= 0x40;
        ASSERT_TRUE(write_file((c.folder == 0 ? user() : data()) + "zzzz.dpk", bytes));
        fs_reset();
        EXPECT_EQ(fs_check_game_data(hex), c.expected) << c.flip << " " << c.folder;
    }
    EXPECT_EQ(fs_check_game_data(nullptr), 0);
}

TEST_F(FsTest, DataCheckPointsTheLogAtFolderZero) {
    // With the variable unset, the environment names no log file and the data check decides where
    // the log goes.
    unsetenv("VELK_LOGFILE");
    velk_log_reset();
    fs_reset();
    // The result is ignored: no pack is written in this test, and the log has to move to folder 0
    // even when the check fails.
    fs_check_game_data(kGameDataDigest);
    velk_log("first line\n");
    EXPECT_NE(read_file(user("lastlog.txt")).find("first line"), std::string::npos);
}

} // namespace
