/*
 * Prepares a race that needs no window and takes it down again. race_setup_data clears the old
 * file and list state, rebuilds the lists from the data folders, picks the track and starts the
 * physics last, so a failed call leaves no new world behind. race_setup_shipped wraps it with
 * fixed folders, and race_setup_lineup only fills the caller's array.
 */
#include "tools/lib/race_setup.h"

#include "bike/physics.h"
#include "core/fs.h"
#include "game/demo.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "tools/lib/race_ride.h"
#include "track/track.h"

#include <cstdio>
#include <cstdlib>
#include <span>

bool race_setup_data(const char *track, std::string &error) {
    fs_reset();
    startup_lists_reset();
    const char *const *names = fs_name_list();
    if (!names) {
        error = "no data folder could be read";
        return false;
    }
    const std::span<const char *const> list{names, size_t(fs_name_count())};
    startup_build_track_list(startup_tracks(), list, 0);
    startup_build_demo_list(startup_demos(), list, 0);
    if (!startup_select_track(startup_tracks(), track)) {
        error = std::string("no track '") + track + "' in the data folders; tracks:";
        const TrackList &t = startup_tracks();
        for (int i = 0; i < t.folders.count; ++i)
            if (const char *const *f = grow_get(t.folders, i)) error += std::string(" ") + *f;
        return false;
    }
    run_options_reset();
    physics_init();
    return true;
}

void race_setup_shipped(const char *data_dir, const char *track) {
    // The folders must be set before race_setup_data reads them.
    setenv("ZV_HOME", data_dir, 1);
    setenv("XDG_DATA_HOME", "/nonexistent-skorvan-bench", 1);
    std::string error;
    if (!race_setup_data(track, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    // Has to follow race_setup_data, which resets the run options.
    run_options().learn = 0;
    race_reset_state();
}

void race_setup_lineup(int riders, bool scripted, int *lineup) {
    for (int s = 0; s < kRaceSlots; ++s) {
        // With 3 riders and scripted set: human, robot, robot, then empty slots.
        if (s >= riders)
            lineup[s] = kLineupEmpty;
        else
            lineup[s] = scripted && s == 0 ? kLineupHuman : kLineupRobot;
    }
}

void race_setup_teardown() {
    demo_record_stop();
    demo_playback_close();
    race_free_bikes();
    // Contact joints belong to the physics world, so they go before it ends.
    dJointGroupEmpty(physics_contact_group());
    track_free();
    physics_shutdown();
    race_reset_state();
}
