/*
 * Turns names that begin with '@' into files, looking in at most two search folders and in a
 * sorted index of loose files and ".dpk" archive members. The folder list and the index are each
 * built once, on first need, and stay in g_fs until fs_reset. Opening asks the folders on disk
 * first and falls back to the index for plain reading. Writing picks the first folder whose parent
 * directory is writable, and the fs_safe_write functions fill a temporary file that replaces the
 * target only on commit.
 */
#include "core/fs.h"

#include "core/hash.h"
#include "core/sort.h"
#include "platform/host/host_folders.h"
#include "platform/velk_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest path that a data name may make (the program's path buffers hold
// 511 characters); longer ones fail instead of being cut to another name.
constexpr size_t kMaxDataPath = 511;
constexpr int kMaxHeaderLine = 1023;
constexpr size_t kCheckBytes = 1048576;

// Owns the folder strings, the index and the names array. The strings in names belong to the index
// entries, so the list is valid only as long as they are.
struct FsState {
    bool folders_built = false;
    char *folders[2] = {nullptr, nullptr};
    int folder_count = 0;
    bool index_built = false;
    GrowArray<FileIndexEntry> index;
    const char **names = nullptr;
    int name_count = 0;
};

FsState g_fs;

void folders_build() {
    if (g_fs.folders_built) return;
    // Set before the work, so a folder that cannot be determined is not looked for again until
    // fs_reset.
    g_fs.folders_built = true;
    char buffer[4096];
    if (host_local_app_data(buffer, sizeof buffer)) {
        // A folder is added only when its path could be made, so indices have no gaps: without a
        // local data folder, the next one found becomes folder 0.
        if (char *f = fs_path_join(buffer, "/Skorvan/")) g_fs.folders[g_fs.folder_count++] = f;
    }
    // An empty ZV_HOME counts as unset: joined with "/" it would make the
    // whole file system a search folder.
    const char *zv_home = std::getenv("ZV_HOME");
    if (zv_home && zv_home[0] != '\0') {
        if (char *f = fs_path_join(zv_home, "/")) g_fs.folders[g_fs.folder_count++] = f;
    } else if (host_module_path(buffer, sizeof buffer)) {
        for (char *p = buffer; *p; ++p)
            if (*p == '\\') *p = '/';
        char *last = std::strrchr(buffer, '/');
        if (last) {
            // Cuts the program's file name off but keeps the slash. Folder strings end in '/',
            // which lets a data name be appended directly.
            last[1] = '\0';
            if (char *f = fs_path_join(buffer, "/")) g_fs.folders[g_fs.folder_count++] = f;
        }
    }
}

bool ends_with(const char *text, const char *suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// Equal ignoring ASCII case: a equals b, or a equals b + suffix.
bool equals_ignoring_case(const char *a, const char *b, const char *suffix) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    // If a is the shorter text, its terminator differs from the character in b and ends the loop
    // before a is overrun. "Maps/A.TXT.GZ" matches "maps/a.txt" with the suffix ".gz".
    while (*b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
            return false;
        ++a, ++b;
    }
    if (!suffix) return *a == '\0';
    while (*suffix) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*suffix)))
            return false;
        ++a, ++suffix;
    }
    return *a == '\0';
}

char *copy_text(const char *text) {
    const size_t n = std::strlen(text) + 1;
    char *p = static_cast<char *>(std::malloc(n));
    if (p) std::memcpy(p, text, n);
    return p;
}

// Owned texts of an entry: the name always, the path for loose files (an
// archive's members share the archive's own path).
void entry_free(const FileIndexEntry &e) {
    std::free(const_cast<char *>(e.name));
    // Archive entries carry numbers from folder_count upward, so a smaller number marks a loose
    // file. This needs folder_count to be unchanged since the index was built.
    if (e.folder_index < g_fs.folder_count) std::free(const_cast<char *>(e.full_path));
}

int32_t clamp_size(long long size) {
    if (size < 0) return 0;
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Device and inode together identify a directory whatever path or link leads to it.
struct FolderId {
    dev_t dev;
    ino_t ino;
};

// Appends the regular files below folder, at any depth, to the index. The first prefix_length
// characters are cut from each path to make its name: with "/data/", length 6, "/data/maps/a.txt"
// becomes "maps/a.txt".
void scan_folder(const std::string &folder, int prefix_length, int folder_index,
                 std::vector<FolderId> &path_stack) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return;
    struct stat self;
    bool pushed = false;
    if (::fstat(dirfd(dir), &self) == 0) {
        // A folder link back up the tree would recurse for ever.
        for (const FolderId &id : path_stack)
            if (id.dev == self.st_dev && id.ino == self.st_ino) {
                ::closedir(dir);
                return;
            }
        // Holds only the folders between the root and this one, so a folder linked from two
        // separate places is still scanned at both.
        path_stack.push_back({self.st_dev, self.st_ino});
        pushed = true;
    }
    std::string base = folder;
    // Leaves exactly one slash before the entry name, so the prefix length measured on a folder
    // ending in '/' also fits here.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    base.push_back('/');
    while (struct dirent *d = ::readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
        const std::string path = base + d->d_name;
        struct stat st; // relative to the open folder: no path walk per entry
        // Flag 0 follows symbolic links, so a linked file is indexed with its target's size and a
        // dangling link is skipped.
        if (::fstatat(dirfd(dir), d->d_name, &st, 0) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            scan_folder(path, prefix_length, folder_index, path_stack);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue; // FIFOs, devices and sockets hold no data
        // A shorter path would put the start of the name beyond the end of the string.
        if (path.size() < static_cast<size_t>(prefix_length)) continue;
        char *full = copy_text(path.c_str());
        char *name = full ? copy_text(full + prefix_length) : nullptr;
        const FileIndexEntry e{full, name, 0, clamp_size(st.st_size), folder_index};
        // When memory runs out this one file is left out and the scan goes on.
        if (!name || !grow_append(g_fs.index, e)) {
            std::free(full);
            std::free(name);
        }
    }
    if (pushed) path_stack.pop_back();
    ::closedir(dir);
}

// One header line with its line feed, at most 1023 bytes; its length, or -1
// when the file ends first or no line feed comes in time.
int read_header_line(FILE *f, char line[kMaxHeaderLine + 1]) {
    int n = 0;
    // Leaves room for the terminator in the buffer of kMaxHeaderLine + 1 characters.
    while (n < kMaxHeaderLine) {
        const int c = std::fgetc(f);
        if (c == EOF) return -1;
        line[n++] = static_cast<char>(c);
        if (c == '\n') {
            line[n] = '\0';
            return n;
        }
    }
    return -1;
}

// Reads the header of one ".dpk" archive and appends its members; a fault
// anywhere drops the archive whole.
void archive_read(const char *path, int folder_index) {
    FILE *f = vfile_fopen_regular(path, "rb");
    if (!f) return;
    struct stat st;
    const long long file_size =
        ::fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    // Marks where this archive's entries begin, so that they can be given offsets, or be removed,
    // as a group.
    const int32_t first = g_fs.index.count;
    bool ok = file_size >= 0;
    long long header_bytes = 0;
    long long data_bytes = 0;
    char line[kMaxHeaderLine + 1];
    while (ok) {
        const int len = read_header_line(f, line);
        if (len < 0) {
            ok = false;
            break;
        }
        // Counts the closing "-" line too, because the data starts right after it. With "10
        // a.txt", "20 b.txt" and "-", the header takes 9 + 9 + 2 = 20 bytes.
        header_bytes += len;
        if (std::strcmp(line, "-\n") == 0) break;
        // The string functions below would stop at the NUL and store a shortened name.
        if (std::memchr(line, '\0', static_cast<size_t>(len))) { // a NUL inside the line
            ok = false;
            break;
        }
        char *end = nullptr;
        errno = 0;
        const long size = std::strtol(line, &end, 10);
        // Sizes that are negative or do not fit reject the archive: their
        // offsets would point before or beyond its data.
        if (end == line || errno == ERANGE || size < 0 || size > INT32_MAX) {
            ok = false;
            break;
        }
        const char *name = *end == '\n' ? end : end + 1; // one separator, whatever it is
        // Runs of slashes become one, as in fs_path_join, so "maps//a" is indexed as "maps/a".
        std::string clean;
        for (const char *p = name; *p && *p != '\n'; ++p)
            if (*p != '/' || clean.empty() || clean.back() != '/') clean.push_back(*p);
        char *stored = copy_text(clean.c_str());
        // The offset is still relative to the data, since the header's length is unknown until its
        // last line. The path is borrowed from the archive's own loose entry. An offset clamped
        // here exceeds INT32_MAX once the header is added, and is rejected below.
        const FileIndexEntry e{path, stored, clamp_size(data_bytes), static_cast<int32_t>(size),
                               folder_index};
        data_bytes += size;
        if (!stored || !grow_append(g_fs.index, e)) {
            std::free(stored);
            ok = false;
        }
    }
    if (ok) {
        // Makes the offsets absolute. In the example of a 20-byte header, members of 10 and 20
        // bytes move from 0 and 10 to 20 and 30, and the file must hold at least 50 bytes.
        for (int32_t i = first; i < g_fs.index.count; ++i) {
            FileIndexEntry &e = g_fs.index.data[i];
            const long long offset = header_bytes + e.offset;
            if (offset + e.size > file_size || offset > INT32_MAX) {
                ok = false;
                break;
            }
            e.offset = static_cast<int32_t>(offset);
        }
    }
    if (!ok) {
        // Only the names are freed: the path belongs to the archive's loose entry, which stays in
        // the index.
        for (int32_t i = first; i < g_fs.index.count; ++i)
            std::free(const_cast<char *>(g_fs.index.data[i].name));
        g_fs.index.count = first;
    }
    std::fclose(f);
}

bool names_build() {
    const int32_t n = g_fs.index.count;
    // One slot more than there are entries, for the null that ends the list.
    const char **names =
        static_cast<const char **>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(char *)));
    if (!names) return false;
    int count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char *name = g_fs.index.data[i].name;
        // Relies on the index being sorted: equal names are neighbours, so comparing with the last
        // one kept is enough to list a name found in several places once.
        if (count > 0 && std::strcmp(names[count - 1], name) == 0) continue;
        names[count++] = name;
    }
    names[count] = nullptr;
    g_fs.names = names;
    g_fs.name_count = count;
    return true;
}

// The OS path of a data name in one search folder; false when it is too long.
bool folder_path(const char *folder, const char *name, std::string &out) {
    out = folder;
    out += name;
    return out.size() <= kMaxDataPath;
}

// A name for fs_rename: a data name in folder 0, or a path.
bool resolve_rename_name(const char *name, std::string &out) {
    if (!name) return false;
    if (name[0] != '@') {
        out = name;
        return out.size() <= kMaxDataPath;
    }
    const char *folder = fs_search_folder(0);
    if (!folder || !fs_data_name_is_safe(name + 1)) return false;
    return folder_path(folder, name + 1, out);
}

// rename() that fails rather than replace an existing file.
bool rename_no_replace(const char *from, const char *to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as an existing target, are final; only a missing flag or system call
    // leads to the fallbacks.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link fails on an existing name.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st;
    // lstat does not follow links, so a dangling link under the new name also counts as existing.
    if (::lstat(to, &st) == 0) return false;
    return std::rename(from, to) == 0;
}

// Returns false so that callers can log and fail in one statement; the precision bounds how much
// of a long name reaches the log.
bool refuse_name(const char *name) {
    velk_log("Refused data name '%.900s'\n", name);
    return false;
}

} // namespace

// ---- Search folders ------------------------------------------------------

const char *fs_search_folder(int index) {
    folders_build();
    if (index < 0 || index >= g_fs.folder_count) return nullptr;
    return g_fs.folders[index];
}

int fs_search_folder_count() {
    folders_build();
    return g_fs.folder_count;
}

// The result is allocated with malloc and belongs to the caller; null means a null argument or no
// memory. "/home/u/" and "/Skorvan/" give "/home/u/Skorvan/".
char *fs_path_join(const char *a, const char *b) {
    if (!a || !b) return nullptr;
    const size_t na = std::strlen(a), nb = std::strlen(b);
    char *out = static_cast<char *>(std::malloc(na + nb + 1));
    if (!out) return nullptr;
    std::memcpy(out, a, na);
    std::memcpy(out + na, b, nb + 1);
    for (char *p = out; *p; ++p)
        if (*p == '\\') *p = '/';
    size_t w = 0;
    // Compacts in place: w never passes r, so no character is overwritten before it is read.
    for (size_t r = 0; out[r]; ++r) {
        if (out[r] == '/' && w > 0 && out[w - 1] == '/') continue;
        out[w++] = out[r];
    }
    out[w] = '\0';
    return out;
}

// Accepts only names that stay below the folder they are appended to as text. "maps/../x" is
// refused, while "a..b" passes because only a whole component of two dots counts.
int fs_data_name_is_safe(const char *name) {
    if (!name || name[0] == '\0' || name[0] == '/') return 0;
    if (std::strchr(name, '\\')) return 0;
    for (const char *p = name; *p;) {
        const char *slash = std::strchr(p, '/');
        const size_t len = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return 0;
        if (!slash) break;
        p = slash + 1;
    }
    return 1;
}

// ---- Opening -------------------------------------------------------------

int vfile_open_into(VFile *file, const char *name, const char *mode) {
    if (!file || !name || !mode) return 0;
    file->stream = nullptr;
    fs_index_build();
    if (name[0] != '@') return vfile_open_path(file, name, mode);
    const char *wanted = name + 1;
    if (!fs_data_name_is_safe(wanted)) return refuse_name(name);

    std::string path;
    // Asks the disk and not the index, so a file created after the index was built can still be
    // opened. A path that is too long skips that folder only.
    for (int i = 0; i < g_fs.folder_count; ++i) {
        if (!folder_path(g_fs.folders[i], wanted, path)) continue;
        if (vfile_open_path(file, path.c_str(), mode)) return 1;
    }
    // An index entry may lie inside an archive, so modes that write, "r+" included, end here.
    const bool read_only = std::strchr(mode, 'r') && !std::strchr(mode, '+');
    if (!read_only) return 0;

    // The index ignores case. Loose files still come before archive members
    // and go by folder, as the folder search above would find them on a
    // case-insensitive file system; among archive members the index order holds.
    const FileIndexEntry *best = nullptr;
    bool best_gzip = false;
    int best_rank = INT_MAX;
    for (int32_t i = 0; i < g_fs.index.count; ++i) {
        const FileIndexEntry &e = g_fs.index.data[i];
        const bool plain = equals_ignoring_case(e.name, wanted, nullptr);
        if (!plain && !equals_ignoring_case(e.name, wanted, ".gz")) continue;
        // Lower wins. With two folders, a plain file ranks 0 in the first and 2 in the second, its
        // ".gz" form 1 and 3. Archive members share INT_MAX - 1, which still beats the starting
        // value.
        const int rank =
            e.folder_index < g_fs.folder_count ? e.folder_index * 2 + (plain ? 0 : 1) : INT_MAX - 1;
        // The strict comparison keeps the first of equal ranks, which is what makes index order
        // decide among archive members.
        if (rank < best_rank) {
            best = &e;
            best_gzip = !plain;
            best_rank = rank;
        }
    }
    if (!best) return 0;
    FILE *f = vfile_fopen_regular(best->full_path, "rb");
    if (!f) return 0;
    file->stream = f;
    // Confines reading to the entry's part of the file. A loose file has offset 0 and the size
    // seen during the scan.
    file->base_offset = best->offset;
    file->readable_length = best->size;
    file->delivered = 0;
    file->pushed_back = -1;
    file->gzip = 0;
    file->stream_end = 0;
    file->window_read = file->window;
    // The seek comes first, so gz_begin runs with the stream at the start of the entry. Either
    // failure closes the stream and leaves it null.
    if (std::fseek(f, best->offset, SEEK_SET) != 0 || (best_gzip && !gz_begin(file))) {
        std::fclose(f);
        file->stream = nullptr;
        file->gzip = 0;
        return 0;
    }
    return 1;
}

int fs_write_path(const char *name, char *out, int size) {
    if (!name || !out || size < 1) return 0;
    // From here on a failing call leaves an empty string in out.
    out[0] = '\0';
    std::string path;
    if (name[0] != '@') {
        path = name;
    } else {
        if (!fs_data_name_is_safe(name + 1)) return refuse_name(name);
        bool found = false;
        for (int i = 0; i < fs_search_folder_count() && !found; ++i) {
            if (!folder_path(g_fs.folders[i], name + 1, path)) continue;
            // The folders must exist before access can test them, so they may be created even in a
            // search folder that is then passed over.
            host_make_parent_folders(path.c_str());
            const size_t slash = path.rfind('/');
            // Keeps the trailing slash so that a file directly under the root yields "/" and not
            // an empty path.
            const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
            found = ::access(parent.c_str(), W_OK) == 0;
        }
        if (!found) return 0;
    }
    if (path.size() >= static_cast<size_t>(size)) return 0;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

// ---- File index ----------------------------------------------------------

int fs_index_compare(const void *a, const void *b) {
    const FileIndexEntry *x = static_cast<const FileIndexEntry *>(a);
    const FileIndexEntry *y = static_cast<const FileIndexEntry *>(b);
    const int c = std::strcmp(x->name, y->name);
    if (c != 0) return c;
    // Equal names go by folder number, which puts loose files before archive members. The two
    // comparisons give -1, 0 or 1 without a subtraction that could overflow.
    return (x->folder_index > y->folder_index) - (x->folder_index < y->folder_index);
}

void fs_scan_folder(const char *folder, int prefix_length, int folder_index) {
    if (!folder) return;
    std::vector<FolderId> path_stack;
    scan_folder(folder, prefix_length, folder_index, path_stack);
}

int fs_index_build() {
    if (g_fs.index_built) return 1;
    folders_build();
    // Set before the scan, so files added later stay out of the index until fs_reset.
    g_fs.index_built = true;
    grow_create(g_fs.index);
    for (int i = 0; i < g_fs.folder_count; ++i)
        fs_scan_folder(g_fs.folders[i], static_cast<int>(std::strlen(g_fs.folders[i])), i);
    // Directory order is arbitrary; sorting now gives the archives below their numbers, and so
    // their precedence, in a repeatable order.
    sort_heap(g_fs.index.data, g_fs.index.count, sizeof(FileIndexEntry), fs_index_compare);

    // Archives are the entries present now; members named ".dpk" are not opened.
    int next_folder = g_fs.folder_count;
    // Fixed before the loop, which appends archive members behind the loose entries it is walking.
    const int32_t loose = g_fs.index.count;
    for (int32_t i = 0; i < loose; ++i) {
        const FileIndexEntry e = g_fs.index.data[i]; // appending may move the array
        // The length test passes over an entry named just ".dpk". With two search folders the
        // first archive gets number 2 and the next 3; a rejected archive still uses up its number.
        if (std::strlen(e.name) > 4 && ends_with(e.name, ".dpk"))
            archive_read(e.full_path, next_folder++);
    }
    // Without members the order is already final: no two loose entries are equal.
    if (g_fs.index.count != loose)
        sort_heap(g_fs.index.data, g_fs.index.count, sizeof(FileIndexEntry), fs_index_compare);
    // Has to follow the last sort, since names_build drops only neighbouring duplicates.
    return names_build() ? 1 : 0;
}

const GrowArray<FileIndexEntry> &fs_file_index() {
    fs_index_build();
    return g_fs.index;
}

const char *const *fs_name_list() {
    fs_index_build();
    return g_fs.names;
}

int fs_name_count() {
    fs_index_build();
    // The list is null if memory ran out while it was built; the count is then 0.
    return g_fs.names ? g_fs.name_count : 0;
}

// ---- Other services ------------------------------------------------------

int fs_rename(const char *from, const char *to) {
    std::string a, b;
    // Data names resolve in folder 0 only, so a file found through another search folder is not
    // renamed by its '@' name.
    if (!resolve_rename_name(from, a) || !resolve_rename_name(to, b)) return 0;
    return rename_no_replace(a.c_str(), b.c_str()) ? 1 : 0;
}

int fs_open_home_folder() {
    const char *folder = fs_search_folder(0);
    if (!folder) return 0;
    // The folder string ends in '/', so the folder itself belongs to the parent part of the path.
    host_make_parent_folders(folder);
    std::string path = folder;
    // Stops at one character, so the root stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return host_open_folder(path.c_str());
}

// Returns 1 as soon as one search folder holds a "zzzz.dpk" whose leading part has the expected
// digest. The log file is requested first, even when no digest is given.
int fs_check_game_data(const char *expected_digest_hex) {
    if (const char *home = fs_search_folder(0)) {
        host_make_parent_folders(home);
        const std::string log = std::string(home) + "lastlog.txt";
        if (log.size() <= 1023) velk_log_request_file(log.c_str());
    }
    if (!expected_digest_hex) return 0;
    for (int i = 0; i < fs_search_folder_count(); ++i) {
        const std::string path = std::string(g_fs.folders[i]) + "zzzz.dpk";
        FILE *f = vfile_fopen_regular(path.c_str(), "rb");
        if (!f) continue;
        Rmd160State state;
        rmd160_init(&state);
        unsigned char piece[256];
        size_t total = 0;
        // Digests at most the first 1048576 bytes, which is 4096 full pieces of 256; a shorter
        // file is digested whole.
        while (total < kCheckBytes) {
            const size_t got = std::fread(piece, 1, sizeof piece, f);
            if (got == 0) break;
            rmd160_update(&state, piece, got);
            total += got;
        }
        std::fclose(f);
        rmd160_final(&state);
        if (rmd160_digest_equals_hex(expected_digest_hex, state.digest)) return 1;
    }
    return 0;
}

int fs_safe_write_open(FsSafeWrite *w, const char *name) {
    if (!w) return 0;
    w->file = nullptr;
    w->temp_path[0] = '\0';
    if (!fs_write_path(name, w->path, static_cast<int>(sizeof w->path))) return 0;
    // The temporary file sits beside the target, so the later rename stays within one directory.
    std::snprintf(w->temp_path, sizeof w->temp_path, "%s.tmp", w->path);
    w->file = vfile_open(w->temp_path, "wb");
    return w->file ? 1 : 0;
}

int fs_safe_write_commit(FsSafeWrite *w) {
    if (!w || !w->file) return 0;
    bool ok = std::fflush(w->file->stream) == 0 && !std::ferror(w->file->stream);
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file.
    if (ok && ::fsync(fileno(w->file->stream)) != 0) ok = false;
    // Closes even after an earlier failure, so the handle is released on every path.
    if (!vfile_close(w->file)) ok = false;
    w->file = nullptr;
    // Unlike fs_rename this replaces an existing target. Until it succeeds the old file is
    // untouched, and on failure only the temporary one is removed.
    if (ok && std::rename(w->temp_path, w->path) != 0) ok = false;
    if (!ok) std::remove(w->temp_path);
    return ok ? 1 : 0;
}

// Does nothing after a commit, which sets file to null, so it can also be called on a finished
// write.
void fs_safe_write_abort(FsSafeWrite *w) {
    if (!w || !w->file) return;
    vfile_close(w->file);
    w->file = nullptr;
    std::remove(w->temp_path);
}

// Entries go first, while folder_count can still tell loose paths from shared ones. Names and
// paths handed out earlier become invalid, and the next use builds everything again.
void fs_reset() {
    for (int32_t i = 0; i < g_fs.index.count; ++i)
        entry_free(g_fs.index.data[i]);
    grow_free(g_fs.index);
    std::free(g_fs.names);
    for (char *&f : g_fs.folders) {
        std::free(f);
        f = nullptr;
    }
    g_fs = FsState{};
}
