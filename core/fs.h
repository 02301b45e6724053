// Search folders, data names, the file index and ".dpk" archives.
//
// A data name begins with "@": it is looked up in the search folders first
// (the per-user folder $XDG_DATA_HOME/Skorvan/ or ~/.local/share/Skorvan/,
// then ZV_HOME or the program's own folder), then in the file index of every
// file below those folders and every member of every ".dpk" archive in them.
// Writes to data names land in the first folder where the file can be
// created. The index is built once, at the first open; files written later
// are opened through the folders but are not listed.
#pragma once

#include "core/grow_array.h"
#include "core/vfile.h"

#include <cstdint>

struct FileIndexEntry {
    const char *full_path; // the file's path; for an archive member the archive's
    const char *name;      // the data name without "@"
    int32_t offset;        // 0 for files, the member's offset in its archive
    int32_t size;          // bytes of the file (when indexed) or member
    int32_t folder_index;  // 0/1 search folders; archives take the next numbers
};

// ---- Search folders ------------------------------------------------------

// The search folder path (ending in "/"), or null past the last or for a
// negative index. Folder 0 is where writes land, the log and --open-home.
const char *fs_search_folder(int index);

// The number of search folders, 0..2.
int fs_search_folder_count();

// A newly allocated (free with std::free) a + b with every backslash turned
// into "/" and every run of "/" reduced to one. Null when either is null or
// memory runs out.
char *fs_path_join(const char *a, const char *b);

// 1 when name (without its "@") is one the program may open: not empty, no
// ".." component, no leading "/", no backslash. Names from outside (demo
// headers, packets, track files, console) must pass this.
int fs_data_name_is_safe(const char *name);

// ---- Opening -------------------------------------------------------------

// Opens a data name ("@...") or a path into a caller's record (see the top of
// this file; other names go to vfile_open_path). A read finds a loose file
// before an archive member of the same name, and the member of the archive
// whose name sorts first; a name matches an index entry ignoring ASCII case,
// or with ".gz" added (read decompressed). Unsafe data names are refused.
// Returns 1 or 0.
int vfile_open_into(VFile *file, const char *name, const char *mode);

// Where a write of name would land: for a data name the first search folder
// where its parent folders can be made, else the path itself. Writes the
// path into out (size bytes). 0 when none fits or the name is refused.
int fs_write_path(const char *name, char *out, int size);

// ---- File index ----------------------------------------------------------

// Builds the index and the name list once; later calls return 1 at once.
// 0 when the name list cannot be allocated.
int fs_index_build();

// Adds every file below folder (recursively) to the index, named by its path
// without the first prefix_length characters.
void fs_scan_folder(const char *folder, int prefix_length, int folder_index);

// Index order: name by strcmp, then folder index ascending.
int fs_index_compare(const void *a, const void *b);

// The index, building it on first use.
const GrowArray<FileIndexEntry> &fs_file_index();

// The null-terminated, sorted array of the distinct data names (without
// "@"), building the index on first use; null when it cannot be built.
const char *const *fs_name_list();

// The number of names in fs_name_list (its terminating null not counted).
int fs_name_count();

// ---- Other services ------------------------------------------------------

// Renames a file; a data name stands for search folder 0 + the name, any
// other name is a path. Never replaces an existing file and creates no
// folder. 1 on success.
int fs_rename(const char *from, const char *to);

// Creates search folder 0 (every component) and opens it in the desktop's
// file browser (xdg-open, started without a shell, not waited for). 1 when
// the browser was started, 0 when there is no folder 0 or it cannot start.
int fs_open_home_folder();

// The start-up check that the base data pack is present: creates search
// folder 0 and points the log at its "lastlog.txt" (unless VELK_LOGFILE names
// the log), then looks for "zzzz.dpk" in each search folder and compares the
// RIPEMD-160 of its first 1048576 bytes with expected_digest_hex (40
// hexadecimal digits). 1 on the first match, else 0.
int fs_check_game_data(const char *expected_digest_hex);

// A file rewritten whole (settings, standings, lines, tracks, demos) goes to
// "<path>.tmp" first and is renamed over its path only when every byte is
// written, so a failed write never leaves a half file.
struct FsSafeWrite {
    VFile *file;          // write through this; null when not open
    char path[1024];      // the final path
    char temp_path[1040]; // path + ".tmp"
};

// Opens the temporary file for name (a data name, see fs_write_path, or a
// path). 1 with w->file open, else 0.
int fs_safe_write_open(FsSafeWrite *w, const char *name);

// Closes the temporary file and renames it over the path (replacing it). 1
// on success; on any failure the temporary file is removed, the old file is
// left as it was and 0 is returned.
int fs_safe_write_commit(FsSafeWrite *w);

// Closes and removes the temporary file, leaving the old file untouched.
void fs_safe_write_abort(FsSafeWrite *w);

// Forgets the search folders, the index and the name list, so the next call
// builds them again from the environment. For tests and benchmarks.
void fs_reset();
