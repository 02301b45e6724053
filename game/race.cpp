/*
 * Sets up a race and puts its bikes on the ground. race_start clears away the previous race, loads
 * the track, turns the lineup into bikes slot by slot, then sets up the clock, the results and the
 * camera; race_reset_single_rider places a lone rider again near the end of the first lap. Slots,
 * clock, roster order and robot counter live in one module object shared by these steps. Order
 * matters: the old tick seeds the shuffle before it is cleared, and gates and terrain are read
 * only once the track has loaded.
 */
#include "game/race.h"

#include "bike/autopilot/lines.h"
#include "bike/autopilot/roster.h"
#include "bike/bike.h"
#include "bike/collide.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "core/console.h"
#include "core/model.h"
#include "core/random.h"
#include "core/texture.h"
#include "game/config.h"
#include "game/camera.h"
#include "game/demo.h"
#include "game/engine_sound.h"
#include "game/loop.h"
#include "game/race_hooks.h"
#include "game/results.h"
#include "game/series.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "net/net.h"
#include "platform/velk_log.h"
#include "track/gates.h"
#include "track/roost.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct RaceModule {
    RiderSlots slots;
    RaceClock clock;
    // A permutation of the roster rows. Places below robot_counter belong to robots already
    // created; the rest can still be picked.
    int roster_order[kRosterCount];
    int robot_counter;
    int skill;
};

RaceModule fresh() {
    RaceModule m{};
    for (int i = 0; i < kRaceSlots; ++i) m.slots.kinds[i] = kSlotOther;
    m.clock.halfway_lap = m.clock.finishing_lap = kRaceUndecidedLap;
    return m;
}
RaceModule g_race = fresh();

// The engine sound goes before the bike it was set up with. Empty slots come through here too, and
// the slot's kind is left for the caller to set.
void free_slot(int s) {
    RiderSlots &rs = g_race.slots;
    engsound_free(&engsound_slot(s));
    bike_free(rs.bikes[s]);
    rs.bikes[s] = nullptr;
}

const char *choice_path(const GrowArray<const char *> &paths, const MenuChoice &choice) {
    const char *const *p = grow_get(paths, choice.index);
    return p ? *p : nullptr; // null for "default"
}

// The grid vertex height under (x, z), clamped into the grid.
float grid_height(float x, float z) {
    // The cell is cut off, not interpolated: with P = 129 and spacing 8, x = 20 and z = 8 give
    // column 2, row 1 and index 131. Ground beside that vertex can be higher, which is why
    // race_drop_bike treats the result as a first try. Without a usable grid the height is 0.
    const Terrain *t = terrain_current();
    if (!t || !t->heights || t->P <= 0 || !(t->spacing > 0)) return 0.0f;
    const float hi = float(t->P - 1);
    const int ix = int(std::clamp(x / t->spacing, 0.0f, hi));
    const int iz = int(std::clamp(z / t->spacing, 0.0f, hi));
    return t->heights[ix + iz * t->P];
}

// Names outside the table, and null, come back unchanged. The result is a literal or the caller's
// own pointer, so there is nothing to free.
const char *dated_model(const char *name) {
    static const char *const from[] = {"crf250", "kx250f", "rmz250", "yz250f"};
    static const char *const to[] = {"crf250(2008)", "kx250f(2008)", "rmz250(2008)",
                                     "yz250f(2008)"};
    for (int i = 0; i < 4; ++i)
        if (name && std::strcmp(name, from[i]) == 0) return to[i];
    return name;
}

void set_last_picked_all(int tick) {
    TimingGates &g = track_gates();
    if (!g.robot_lines) return;
    const int n = (g.first_lap_sections + g.normal_lap_sections) * kRobotLinesPerSection;
    for (int i = 0; i < n; ++i) g.robot_lines[i].last_picked = tick;
}

// Chooses the track and loads it when it is not the loaded one. 0 when it
// cannot be loaded. A network race rides the server's track as shipped:
// a dug terrain is loaded again, and it stays locked.
int ensure_track(const char *folder, bool network) {
    TrackState &ts = track_state();
    if (!folder) folder = "";
    Terrain *t = terrain_current();
    if (t && t->heights && ts.track_folder == folder && !(network && t->modified)) {
        // The lock follows the kind of race, so a local race on the same track unlocks terrain
        // that a network race had locked.
        t->locked = network;
        return 1; // deformations kept
    }
    track_free();
    // Both generations advance only when a track is really replaced, after the old one is freed
    // and before the new one loads. race_start purges textures and models once the bikes have
    // loaded as well.
    tex_generation_advance();
    model_generation_advance();
    // The name is set even if the load then fails, so the test above also asks for heights before
    // it takes the track as loaded.
    ts.track_folder = folder;
    const int ok = track_load();
    if (ok && terrain_current()) terrain_current()->locked = network;
    return ok;
}

} // namespace

RiderSlots &rider_slots() { return g_race.slots; }
RaceClock &race_clock() { return g_race.clock; }

// Overwrites the module, bike pointers included, and frees nothing. Bikes that still exist must go
// through race_free_bikes first.
void race_reset_state() {
    g_race = fresh();
    results_clear();
}

void race_shuffle_roster(uint32_t seed, int order[80]) {
    for (int i = 0; i < kRosterCount; ++i) order[i] = i;
    // This restarts the shared generator, which race_start draws on again for the gate delay.
    mt_seed(seed);
    for (int j = kRosterCount - 1; j >= 1; --j) {
        // k stays below j, so each place swaps with a lower one and no row ends at its own index.
        // For j = 3 and high bits of 10, k is 1.
        const int k = int((mt_next() >> 16) % uint32_t(j));
        std::swap(order[j], order[k]);
    }
}

// Brings a fitting row to order[counter] and returns it. The row it displaces moves to the match's
// old place and stays available. The caller must advance counter once the row is used, or the next
// call can return it again. The result is -1 when the roster is used up or the value asks for no
// robot.
int race_pick_robot(int value, int order[80], int counter) {
    if (counter < 0 || counter >= kRosterCount) return -1;
    auto search = [&](auto match) {
        // The place at counter needs no test: if nothing above it matches, it is returned anyway,
        // whether it fits or not. A request that cannot be met therefore still yields a robot.
        for (int i = kRosterCount - 1; i > counter; --i) {
            const RosterEntry *e = autopilot_roster_entry(order[i]);
            if (e && match(*e)) {
                std::swap(order[i], order[counter]);
                return;
            }
        }
    };
    if (value == kLineupRobot2Stroke || value == kLineupRobot4Stroke) {
        const char *want = value == kLineupRobot2Stroke ? "125" : "250";
        search([&](const RosterEntry &e) { return e.bike && std::strstr(e.bike, want); });
    } else if (value >= kLineupRosterNumber) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value - kLineupRosterNumber);
        // Numbers are compared as text, so a request for 7 finds "7" but not "07".
        search([&](const RosterEntry &e) { return e.number && std::strcmp(e.number, text) == 0; });
    } else if (value != kLineupRobot) {
        return -1;
    }
    return order[counter];
}

void race_grid_spot(int g, int S, const float (*start_gates)[3], const float *angle, float extent,
                    float out[3]) {
    if (S > 0) {
        // Riders beyond the number of gates line up in further rows behind the same gates. With S
        // = 20, g = 45 is row 2, gate 5, and stands 20.625 back; even row 0 stands 0.625 back. The
        // angle names the direction behind the bike, which is why the offset is added.
        const int row = g / S, gate = g % S;
        const float a = angle[gate];
        const float back = (float(row) + 0.0625f) * 10.0f;
        out[0] = start_gates[gate][0] + std::sin(a) * back;
        out[1] = start_gates[gate][2] + std::cos(a) * back;
        out[2] = a;
    } else {
        // Without start gates the riders stand side by side from the middle of the terrain: with
        // an extent of 2000, g = 3 goes to x = 1015, z = 1000.
        out[0] = extent / 2 + 5.0f * float(g);
        out[1] = extent / 2;
        out[2] = 0.0f;
    }
}

void race_drop_bike(BikeState *bike, float x, float z, float heading) {
    float y = grid_height(x, z);
    // However the ground lies, a bike ends up above it: 4000 steps are 1000 ft.
    for (int step = 0; step < 4000; ++step) {
        // Each try builds the pose anew from the reset layout, so turns and shifts do not add up.
        // The loop ends at the first height where the bike touches nothing.
        bike_reset(bike);
        bike_rotate_layout(bike, 0, 1, 0, heading);
        bike_translate(bike, x, y, z);
        y += 0.25f;
        if (!collide_bike_terrain(bike)) break;
    }
    // The probes of the drop leave contact joints and rolling forces behind.
    dJointGroupEmpty(physics_contact_group());
    // ODE keeps added forces until the next world step, so what the probes left would kick the
    // bike as soon as the race runs.
    for (dBodyID b : bike->bodies) {
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
}

void race_free_bikes() {
    for (int s = 0; s < kRaceSlots; ++s) free_slot(s);
    results_clear();
}

void race_start(const int *lineup, int play_demo, int record, int time_limit, int laps,
                int skill) {
    RiderSlots &rs = g_race.slots;
    RaceClock &clock = g_race.clock;
    TrackState &ts = track_state();

    // This has to come before race_free_bikes, which clears the results.
    series_record_event_result();
    scene_loading_frame("Resetting...");
    race_shuffle_roster(uint32_t(clock.tick), g_race.roster_order);
    g_race.robot_counter = 0;

    scene_loading_frame("Remembering lines...");
    // The lines are remembered while the old track is still loaded; ensure_track may replace it
    // further down.
    if (!ts.track_folder.empty()) {
        autopilot_lines_remember();
        demo_playback_close();
    }
    demo_record_stop();
    demo_playback_close();
    rs.demo_riders = 0;

    scene_loading_frame("Cleaning up...");
    velk_log("Deallocating bikes\n");
    race_free_bikes();
    velk_log("Finished deallocating bikes\n");

    clock.tick = 0;
    // Settings, options and the server give these: keep them to what a race
    // can hold before any arithmetic.
    clock.time_limit = std::clamp(time_limit, 0, kRaceMaxTicks);
    clock.laps = std::clamp(laps, 0, kRaceMaxLaps);
    clock.flagger_tick = kRaceFlaggerTick;
    {
        // u lies in [0, 1), so the gate drops between tick 1664 and tick 1919; u = 0.5 gives 1792.
        // A network race takes the server's tick instead.
        const double u = double(mt_next() & 0x7fffffff) * (1.0 / 2147483648.0);
        clock.gate_drop_tick = int((13.0 + 2.0 * u) * 128.0);
    }
    clock.single_rider = lineup == nullptr;
    const bool network = net_is_server_lineup(lineup);
    if (network) clock.gate_drop_tick = net_client().gate_drop_tick;

    // Opened after the clock has been filled, because a demo brings its own laps and would
    // otherwise be overwritten.
    const int playing = play_demo && demo_playback_open();
    std::string folder;
    if (playing) {
        folder = demo_header().track_name;
    } else if (network) {
        folder = net_client().server_track_name ? net_client().server_track_name : "";
    } else {
        const char *const *f = grow_get(startup_tracks().folders, config().track.index);
        folder = f ? *f : "";
    }
    if (!ensure_track(folder.c_str(), network)) {
        velk_log("Race start: track '%s' did not load\n", folder.c_str());
        return;
    }

    // A copy, because the steps below change entries and the caller's lineup must stay as it is.
    int work[kRaceSlots];
    if (lineup) {
        std::copy(lineup, lineup + kRaceSlots, work);
    } else {
        std::fill(work, work + kRaceSlots, kLineupEmpty);
        work[0] = kLineupHuman;
        clock.tick = kRaceSingleRiderStartTick;
        clock.best_lap = clock.last_lap = 0;
    }

    // The view starts on the first filled slot. A lineup with no riders shows slot 0 of the demo
    // being played, or gets one robot in slot 0 when there is no demo.
    int first = -1;
    for (int s = 0; s < kRaceSlots && first < 0; ++s)
        if (work[s] != kLineupEmpty) first = s;
    if (first >= 0)
        rs.viewed_slot = first;
    else if (playing)
        rs.viewed_slot = 0;
    else
        work[0] = kLineupRobot;
    bool human = false;
    // There is one local rider at most: with humans in slots 2 and 5, slot 2 keeps its rider and
    // takes the view, and slot 5 becomes empty.
    for (int s = 0; s < kRaceSlots; ++s) {
        if (work[s] != kLineupHuman) continue;
        if (human) {
            work[s] = kLineupEmpty;
        } else {
            human = true;
            rs.viewed_slot = s;
        }
    }

    g_race.skill = std::clamp(skill, 0, 2);
    autopilot_lines_load(g_race.skill);
    scene_loading_frame("Analyzing lines...");
    autopilot_lines_analyze();

    scene_loading_frame("Loading bikes...");
    const TimingGates &gates = track_gates();
    const Terrain *terrain = terrain_current();
    const Settings &cfg = config();
    rs.demo_riders = playing ? demo_header().rider_count : 0;
    int next_demo_rider = 0;
    for (int s = 0; s < kRaceSlots; ++s) {
        // Slots skipped by a continue below stay this kind and have no bike.
        rs.kinds[s] = kSlotOther;
        const int value = work[s];
        // Empty slots take the riders of the demo being played, in order.
        if (value == kLineupRemote && !network) continue;
        if (value == kLineupEmpty && (!playing || next_demo_rider >= rs.demo_riders)) continue;
        float spot[3];
        if (network && value != kLineupHuman) {
            // Remote riders wait off the course until their states arrive.
            spot[0] = 25.0f * float(s) + 25.0f;
            spot[1] = 25.0f;
            spot[2] = 0.0f;
        } else {
            // The server's start position counts only in a network race and only within the slot
            // range; otherwise the slot number chooses the grid place.
            const int32_t start = net_client().start_position;
            const int g = network ? (start >= 0 && start < kRaceNoSlot ? start : s) : s;
            race_grid_spot(g, gates.start_gate_count, gates.start_gates, gates.start_gate_angle,
                           terrain->extent, spot);
        }

        const char *model = nullptr, *plate = nullptr, *body = nullptr, *head = nullptr,
                   *skin = nullptr, *wheels = nullptr, *personality = nullptr;
        // Declared outside the branches because plate may point into it until bike_create is
        // called.
        char number[16] = "";
        if (network && (value == kLineupHuman || value == kLineupRemote)) {
            rs.kinds[s] = value == kLineupHuman ? kSlotLocal : kSlotOther;
            const NetRiderLook look = net_slot_look(s);
            model = look.bike_model;
            plate = look.plate;
            body = look.rider_body;
            head = look.rider_head;
            skin = look.bike_skin;
            wheels = look.wheels;
        } else if (value == kLineupEmpty) {
            // The test at the top of the loop has already made sure that a rider is left to take.
            const DemoRider &d = demo_header().riders[next_demo_rider++];
            model = d.bike_model;
            plate = d.plate;
            body = d.rider_body_texture;
            head = d.head_texture;
            skin = d.bike_texture;
            wheels = d.wheels_texture;
        } else if (value == kLineupHuman) {
            rs.kinds[s] = kSlotLocal;
            const auto names = config_bike_names();
            model = cfg.bike.index >= 0 && size_t(cfg.bike.index) < names.size()
                        ? names[size_t(cfg.bike.index)]
                        : nullptr;
            plate = cfg.number.text;
            body = choice_path(cfg.rider_skin_paths, cfg.rider_texture);
            head = choice_path(cfg.head_skin_paths, cfg.head_texture);
            skin = choice_path(cfg.bike_skin_paths, cfg.bike_texture);
            wheels = choice_path(cfg.wheel_skin_paths, cfg.wheel_texture);
        } else if (value == kLineupRobot || value == kLineupRobot2Stroke ||
                   value == kLineupRobot4Stroke || value >= kLineupRosterNumber) {
            const int row = race_pick_robot(value, g_race.roster_order, g_race.robot_counter);
            const RosterEntry *e = autopilot_roster_entry(row);
            if (!e) continue; // the roster is used up
            rs.kinds[s] = kSlotRobot;
            model = e->bike;
            plate = e->number;
            if (value >= kLineupRosterNumber) {
                // The plate shows the number asked for, even when no roster entry carries it and
                // another robot was picked.
                std::snprintf(number, sizeof number, "%d", value - kLineupRosterNumber);
                plate = number;
            }
            body = e->rider_body;
            head = e->rider_head;
            skin = e->bike_skin;
            wheels = e->wheels_skin;
            personality = e->personality;
        } else {
            continue; // not a lineup value
        }

        BikeState *bike = bike_create(dated_model(model), s, plate, body, head, skin, wheels);
        if (!bike) {
            rs.kinds[s] = kSlotOther;
            continue;
        }
        rs.bikes[s] = bike;
        engsound_bike_init(&engsound_slot(s), bike, skin);
        race_drop_bike(bike, spot[0], spot[1], spot[2]);
        // Local and robot bikes are enabled. Remote and demo riders stay disabled, since their
        // motion comes from the network or the demo.
        if (rs.kinds[s] == kSlotLocal) {
            race_false_start_arm(bike);
            bike_enable(bike);
        } else if (rs.kinds[s] == kSlotOther) {
            bike_disable(bike);
        } else {
            bike_enable(bike);
        }
        if (rs.kinds[s] == kSlotRobot) {
            bike_set_personality(bike, run_options().practice ? "tester" : personality);
            // Advanced only once the bike exists, so a row whose bike could not be created can be
            // picked again for a later slot.
            ++g_race.robot_counter;
        }
    }

    if (record) demo_record_start();
    roost_reset();
    set_last_picked_all(-1000000);
    char text[64];
    std::snprintf(text, sizeof text, "%d MB texture memory used\n",
                  int(tex_memory_used() / (1024 * 1024)));
    console_print(text);
    tex_purge();
    model_purge();

    // A timed race leaves both laps undecided at the start. Otherwise halfway rounds up: 5 laps
    // give 3, 4 laps give 2.
    if (clock.time_limit > 0) {
        clock.halfway_lap = clock.finishing_lap = kRaceUndecidedLap;
    } else {
        // The clock's laps: a played demo has replaced the asked ones.
        clock.finishing_lap = clock.laps;
        clock.halfway_lap = (clock.laps + 1) / 2;
    }
    for (float &bar : clock.start_gate_bars) bar = 1.0f;

    // Resetting a lone rider also ends recording and playback, so it comes before the first demo
    // frame is written and read.
    if (clock.single_rider) race_reset_single_rider();
    demo_record_frame();
    demo_playback_read_tick();
    clock.results_final = 0;
    results_update();

    // The viewed slot can be without a bike, for instance when its model did not load; the view
    // then goes to the first rider in the running order.
    if (!rs.bikes[rs.viewed_slot] && results_running_order_count() > 0)
        rs.viewed_slot = results_running_order()[0].slot;
    dJointGroupEmpty(physics_contact_group());
    BikeState *viewed = rs.bikes[rs.viewed_slot];
    if (viewed && rs.kinds[rs.viewed_slot] == kSlotLocal)
        config_apply_bike_setup(viewed, net_client().no_arcade);
    if (viewed) {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(viewed));
        const float at[3] = {float(p[0]), float(p[1]) + 5.0f, float(p[2])};
        camera_free_move(at);
    }
}

// Keeps only the bike in slot 0. Without that bike or a usable gate it returns early, with the
// other slots already freed and the bike left where it stood.
void race_reset_single_rider() {
    RiderSlots &rs = g_race.slots;
    demo_playback_close();
    demo_record_stop();
    rs.demo_riders = 0;
    for (int s = 1; s < kRaceSlots; ++s) {
        free_slot(s);
        rs.kinds[s] = kSlotOther;
    }
    BikeState *bike = rs.bikes[0];
    const TimingGates &g = track_gates();
    if (!bike || g.gate_count <= 0) return;
    // Two passes before the end of the first lap; passes count schedule
    // entries, as lap progress does.
    const int p = std::max(g.first_lap_length - 2, 0);
    const int entry = gates_schedule_entry(p);
    if (entry < 0) return;
    const int gate = gates_entry_gate(entry);
    if (gate < 0 || gate >= g.gate_count) return;
    const TimingGate &c = g.timing_gates[gate];
    // Both parts are negated because the heading names the direction behind the bike, as on the
    // start grid: dx = 1, dz = 0 gives minus a quarter turn.
    race_drop_bike(bike, c.x, c.z, std::atan2(-c.dx, -c.dz));
    dJointGroupEmpty(physics_contact_group());
    // Progress must match the new place, or the lap count would go on from where the rider was
    // before. The results are then updated from it.
    lap_set_progress(bike, p);
    g_race.clock.last_lap = 0;
    results_update();
}
