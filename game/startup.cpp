/*
 * Turns the flat list of data names into the track and demo tables and points the configuration's
 * track choice at the result. Track names pass through a set that drops repeats, gain a display
 * name read from their folder, are sorted as pairs and only then split into the two parallel
 * arrays, while demos are appended directly in the order given. startup_select_track lends the
 * names array to the choice without copying it, so it belongs after the list has been built.
 */
#include "game/startup.h"

#include "core/intern.h"
#include "core/sort.h"
#include "core/vfile.h"
#include "game/config.h"
#include "game/menu_item.h"
#include "platform/velk_log.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace {

TrackList g_tracks;
DemoList g_demos;

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A display name longer than this is cut: it only labels a menu entry.
constexpr size_t kDescMax = 1023;

// Stops at a carriage return, line feed, zero byte, end of file or the length limit. A file that
// opens but has an empty first line gives an empty name, not the folder. On a missing file the
// caller's own pointer comes back, so folder must outlive the list; the track builder passes an
// interned one.
const char *track_display_name(const char *folder) {
    const std::string name = std::string("@") + folder + "/desc";
    VFile *file = vfile_open(name.c_str(), "rb");
    if (!file) return folder;
    std::string text;
    int c;
    while (text.size() < kDescMax && (c = vfile_getc(file)) != -1 && c != '\r' && c != '\n' &&
           c != 0) {
        text.push_back(static_cast<char>(c));
    }
    vfile_close(file);
    return intern_string(text.c_str());
}

struct TrackPair {
    const char *folder;
    const char *name;
};

// Folds only ASCII capitals and compares other bytes as unsigned, so the order does not depend on
// the locale. A name that is a prefix of another sorts first: "Bay" against "bayou" ends in 0 -
// 'o', which is negative.
int compare_lower(const char *a, const char *b) {
    for (;; ++a, ++b) {
        const int ca = (*a >= 'A' && *a <= 'Z') ? *a + 32 : static_cast<unsigned char>(*a);
        const int cb = (*b >= 'A' && *b <= 'Z') ? *b + 32 : static_cast<unsigned char>(*b);
        if (ca != cb) return ca - cb;
        if (!ca) return 0;
    }
}

int compare_tracks(const void *a, const void *b) {
    return compare_lower(static_cast<const TrackPair *>(a)->name,
                         static_cast<const TrackPair *>(b)->name);
}

} // namespace

TrackList &startup_tracks() {
    return g_tracks;
}
DemoList &startup_demos() {
    return g_demos;
}

int startup_build_track_list(TrackList &list, std::span<const char *const> file_names, int debug) {
    grow_clear(list.folders);
    grow_clear(list.names);
    // Folder and name travel as one element through the sort, so the two output arrays cannot get
    // out of step.
    GrowArray<TrackPair> pairs;
    std::set<std::string> seen;
    for (const char *file : file_names) {
        if (!file) continue;
        const std::string_view name = file;
        if (!ends_with(name, "/terrain.hf") && !ends_with(name, "/terrain.hf.gz")) continue;
        const std::string folder(name.substr(0, name.rfind('/')));
        // A folder holding both terrain files is one track.
        if (!seen.insert(folder).second) continue;
        const char *interned = intern_string(folder.c_str());
        if (!grow_append(pairs, TrackPair{interned, track_display_name(interned)})) {
            mem_out_of_memory_exit();
        }
    }
    if (pairs.count > 0) sort_heap(pairs.data, pairs.count, sizeof(TrackPair), compare_tracks);
    for (int i = 0; i < pairs.count; ++i) {
        if (!grow_append(list.folders, pairs.data[i].folder) ||
            !grow_append(list.names, pairs.data[i].name)) {
            mem_out_of_memory_exit();
        }
        if (debug >= 1) velk_log("%s -> %s\n", pairs.data[i].folder, pairs.data[i].name);
    }
    grow_free(pairs);
    return list.folders.count;
}

int startup_build_demo_list(DemoList &list, std::span<const char *const> file_names, int debug) {
    grow_clear(list.files);
    grow_clear(list.names);
    for (const char *file : file_names) {
        if (!file) continue;
        const std::string_view name = file;
        // The prefix check also guarantees that the rfind below finds a slash.
        if (name.substr(0, 6) != "demos/" || !ends_with(name, ".zvdemo")) continue;
        const size_t slash = name.rfind('/');
        // The 7 is the length of ".zvdemo": "demos/cup/heat.zvdemo" has 21 characters and its last
        // slash at 9, leaving 21 - 9 - 1 - 7 = 4 for "heat".
        const std::string_view stem = name.substr(slash + 1, name.size() - slash - 1 - 7);
        const char *display = intern_string(std::string(stem).c_str());
        const char *interned = intern_string(file);
        if (!grow_append(list.files, interned) || !grow_append(list.names, display)) {
            mem_out_of_memory_exit();
        }
        if (debug >= 1) velk_log("%s -> %s\n", interned, display);
    }
    return list.files.count;
}

int startup_select_track(const TrackList &list, const char *folder) {
    MenuChoice &choice = config().track;
    if (list.names.count > 0) {
        choice.options = list.names.data;
        choice.count = list.names.count;
        // Brought into range before the search, so a folder that is not found still leaves a
        // usable index.
        if (choice.index < 0 || choice.index >= choice.count) choice.index = 0;
    }
    if (!folder || !*folder) folder = "rabbithill";
    for (int i = 0; i < list.folders.count; ++i) {
        if (std::strcmp(list.folders.data[i], folder) == 0) {
            // Display names can repeat; the index of this very track is meant.
            choice.index = i;
            return 1;
        }
    }
    return 0;
}

void startup_lists_reset() {
    grow_clear(g_tracks.folders);
    grow_clear(g_tracks.names);
    grow_clear(g_demos.files);
    grow_clear(g_demos.names);
}
