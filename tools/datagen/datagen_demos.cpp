// The shipped demo: 30 s of three robot riders on rabbithill, recorded by the
// game's own race start, race tick and demo recorder (after the robot lines
// are in the pack), for the Playback Race screen.
#include "tools/datagen/datagen.h"

#include "bike/autopilot/lines.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "game/demo.h"
#include "game/race.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "track/track.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
constexpr int kDemoTicks = 30 * 128;
constexpr const char *kDemoMember = "demos/rabbithill-robots.zvdemo";
} // namespace

bool datagen_write_demos(Datagen &g) {
    const std::string program = g.scratch + "/data";
    std::filesystem::create_directories(program);
    {
        std::ofstream out(program + "/zzzz.dpk", std::ios::binary);
        out << dpk_build(g.pack);
        if (!out) return false;
    }
    fs_reset();
    run_options_reset();
    run_options().learn = 0; // the shipped lines stay as they are
    physics_init();
    const char *const *names = fs_name_list();
    bool ok = names != nullptr;
    if (ok) {
        startup_lists_reset();
        startup_build_track_list(startup_tracks(), {names, size_t(fs_name_count())}, 0);
        ok = startup_select_track(startup_tracks(), "rabbithill") == 1;
    }
    if (ok) {
        std::vector<int> lineup(kRaceSlots, kLineupEmpty);
        for (int gate : {18, 19, 20}) lineup[size_t(gate)] = kLineupRobot;
        race_start(lineup.data(), 0, 1, 0, 3, 1);
        ok = demo_is_recording() != 0;
        for (int i = 0; ok && i < kDemoTicks; ++i) race_tick();
        demo_record_stop();
    }
    autopilot_lines_shutdown();
    race_free_bikes();
    track_free();
    physics_shutdown();
    startup_lists_reset();
    if (ok) {
        std::ifstream in(g.data_folder + "demos/default.zvdemo", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ok = in.good() || in.eof();
        ok = ok && !bytes.empty() && dpk_add(g.pack, kDemoMember, bytes);
    }
    if (!ok) std::fprintf(stderr, "datagen: the rabbithill demo could not be recorded\n");
    fs_reset();
    std::error_code ec;
    std::filesystem::remove(program + "/zzzz.dpk", ec);
    return ok;
}
