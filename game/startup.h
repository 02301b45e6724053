// The lists that start-up builds from the data names: tracks (with their
// display names from "desc") and demos, and the "Track" choice.
#pragma once

#include "core/grow_array.h"

#include <span>

// Track folders and display names, sorted by display name ignoring case;
// they move together.
struct TrackList {
    GrowArray<const char *> folders;
    GrowArray<const char *> names;
};

// Demo file names and display names, in data-name order.
struct DemoList {
    GrowArray<const char *> files;
    GrowArray<const char *> names;
};

// The run's lists.
TrackList &startup_tracks();
DemoList &startup_demos();

// Every name ending in "/terrain.hf" or "/terrain.hf.gz" gives its folder
// (once, however many terrain files it holds); the display name is the first
// line of "@" + folder + "/desc", or the folder when that file is missing.
// With debug on, logs "%s -> %s\n" per track. Returns the number of tracks.
int startup_build_track_list(TrackList &list, std::span<const char *const> file_names, int debug);

// Every name beginning "demos/" and ending ".zvdemo"; the display name is
// the last component without ".zvdemo". Logs like the track list.
int startup_build_demo_list(DemoList &list, std::span<const char *const> file_names, int debug);

// Points the "Track" choice at the list and selects the track whose folder
// equals folder ("rabbithill" when null or empty). 1 when found; otherwise
// the choice keeps its index.
int startup_select_track(const TrackList &list, const char *folder);

// Empties both lists (for tests).
void startup_lists_reset();
