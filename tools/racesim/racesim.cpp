// racesim: a race without a window, run tick after tick with no sleeping
// through the game's own race start, race tick, demos and results, for tests,
// benchmarks and tuning. Prints the finishing order, riders that stood still,
// how the pack rode (robot recovery, bike-on-bike hits, crashes, how many
// robots shared each line), any non-finite state and what the ticks cost.
#include "bike/autopilot/lines.h"
#include "bike/bike.h"
#include "bike/frame.h"
#include "bike/laps.h"
#include "bike/physics.h"
#include "core/fs.h"
#include "core/image.h"
#include "core/vfile.h"
#include "game/demo.h"
#include "game/race.h"
#include "game/race_tick_stages.h"
#include "game/results.h"
#include "game/run_options.h"
#include "tools/lib/frame_compare.h"
#include "tools/lib/race_ride.h"
#include "tools/lib/race_setup.h"
#include "tools/lib/ride.h"
#include "track/gates.h"
#include "track/terrain.h"

#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kTicksPerSecond = 128;
// 1280 ticks. print_stuck and print_figures both compare with "more than", so a stand of exactly
// 1280 ticks does not count as stuck.
constexpr int kStuckTicks = 10 * kTicksPerSecond;
constexpr float kStuckSpeed = 5.0f; // ft/s: slower than this counts as standing
constexpr int kTraceEvery = 8;      // ticks between path samples
// 30 x 60 x 128 = 230400 ticks, the number the help text quotes; change the two together.
constexpr int kDefaultTickLimit = 30 * 60 * kTicksPerSecond;

// The ranges, defaults and exit statuses here are typed by hand, so a change to Options, to the
// checks in parse_args or to the status values in main has to be repeated in this text.
constexpr const char *kHelp =
    "Usage: racesim [options]\n"
    "Runs a race without a window, as fast as the machine allows, and prints the\n"
    "finishing order with lap times, riders that stood still for more than 10 s,\n"
    "any non-finite bike state, and the cost of the race tick by stage.\n"
    "\n"
    "  --track FOLDER     track to race on (default rabbithill)\n"
    "  --robots N         robot riders from the roster, 0..40 (default 5)\n"
    "  --scripted         a scripted rider in slot 0 ahead of the robots\n"
    "                     (rabbithill only: it follows that track's route)\n"
    "  --laps N           laps, 1..1000 (default 3)\n"
    "  --time-limit S     a timed race of S seconds; 0 = laps only (default 0)\n"
    "  --skill LEVEL      robot skill: novice, amateur, expert or 0..2 (default novice)\n"
    "  --roost N          dirt particles per 100 ticks per wheel, 0..1000 (default 250)\n"
    "  --erode X          how much thrown dirt digs the ground, 0..1 (default 0)\n"
    "  --seed N           the race clock before the start: seeds the roster draw,\n"
    "                     the gate drop and every random number after (default 0)\n"
    "  --ticks N          stop after N ticks of 1/128 s (default 230400, 30 min)\n"
    "  --threads N        threads of the race tick (contact search, world step,\n"
    "                     dirt in flight, robot control, bike steps and gate\n"
    "                     tests), 0..64; 0 keeps the\n"
    "                     tick on the race thread as one pass (default the cores\n"
    "                     less one, at most 8); every count gives the same race\n"
    "  --record NAME      record the race as demos/NAME.zvdemo in the user folder\n"
    "  --play NAME        play demos/NAME.zvdemo back and check that every replayed\n"
    "                     rider's frames match the file, frame for frame\n"
    "  --png PATH         write a PNG: the track with each rider's path in its own\n"
    "                     colour, and below it the speed trace of one rider\n"
    "  --trace-slot N     the rider of the speed trace (default the leader)\n"
    "  --csv PATH         write a CSV row per rider and lap: lap time, robot\n"
    "                     recovery ticks and entries, bike hits, crashes\n"
    "  --help             this text\n"
    "\n"
    "Data comes from the search folders as for the game: the user folder\n"
    "($XDG_DATA_HOME/Skorvan/), then ZV_HOME (default: the build's data folder).\n"
    "results.txt is written to the user folder when the race finishes. Robot lines\n"
    "are read, never written, so runs repeat.\n"
    "Exit status: 0 done, 1 bad options or set-up, 2 non-finite bike state,\n"
    "3 played demo frames differ from the file.\n";

// The initial values are the defaults the help text promises. parse_args overwrites a number only
// after it has passed its range check.
struct Options {
    std::string track = "rabbithill";
    long robots = 5;
    bool scripted = false;
    long laps = 3;
    double time_limit = 0; // seconds
    long skill = 0;
    long roost = 250;
    double erode = 0;
    long seed = 0;
    // 0 is a real setting (one pass on the race thread), so "not given" needs a value of its own;
    // main then leaves the thread count alone.
    long threads = -1; // -1: the default
    long tick_limit = kDefaultTickLimit;
    std::string record, play, png, csv;
    // -1 makes main choose the leader once the race is over.
    long trace_slot = -1;
};

// Accepts text only when the whole of it is a decimal number within lo..hi. On failure out keeps
// its old value. Null is what parse_args passes when the command line ends after an option.
bool parse_long(const char *text, long lo, long hi, long &out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would make
    // a good number look bad.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Needs no errno check: an overflow comes back as infinity, which isfinite refuses together with
// the texts "nan" and "inf".
bool parse_double(const char *text, double lo, double hi, double &out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

// A demo name as --record takes it: a plain file name, ".zvdemo" optional.
bool demo_name_ok(const std::string &name) {
    // Separators and the two dot names are refused because main puts the name straight behind the
    // demos folder.
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name != "." && name != "..";
}

std::string with_extension(std::string name) {
    const std::string ext = kDemoExtension;
    // The length test comes first because the subtraction is unsigned and would wrap for a short
    // name. A name that already ends in the extension is left as it is, so giving it with or
    // without the extension means the same file.
    if (name.size() < ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        name += ext;
    return name;
}

// 0: run; 1: --help shown; -1: error printed.
int parse_args(int argc, char **argv, Options &o) {
    // Options are taken from left to right and a repeated one overrides the earlier one. Rules
    // that involve two options wait until after the loop, so their order on the command line does
    // not matter.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the option's value, so a branch must call this once at most and keep the
        // result. Null at the end of the command line.
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        // Returns the error status itself, so that a branch can print and leave in one statement.
        auto bad = [&](const char *what) {
            std::fprintf(stderr, "racesim: %s needs %s (see --help)\n", a.c_str(), what);
            return -1;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 1;
        } else if (a == "--track") {
            const char *v = value();
            if (!v || !*v) return bad("a track folder");
            o.track = v;
        } else if (a == "--robots") {
            if (!parse_long(value(), 0, kRaceSlots, o.robots)) return bad("a number 0..40");
        } else if (a == "--scripted") {
            o.scripted = true;
        } else if (a == "--laps") {
            if (!parse_long(value(), 1, 1000, o.laps)) return bad("a number 1..1000");
        } else if (a == "--time-limit") {
            if (!parse_double(value(), 0, 24 * 3600, o.time_limit)) return bad("seconds 0..86400");
        } else if (a == "--skill") {
            // The names are tried first, then a number. A missing value skips the name loop, where
            // strcmp would read through null, and is then refused by parse_long.
            const char *v = value();
            static constexpr const char *kNames[] = {"novice", "amateur", "expert"};
            bool ok = false;
            for (long k = 0; k < 3 && v; ++k)
                if (std::strcmp(v, kNames[k]) == 0) o.skill = k, ok = true;
            if (!ok && !parse_long(v, 0, 2, o.skill)) return bad("novice, amateur, expert or 0..2");
        } else if (a == "--roost") {
            if (!parse_long(value(), 0, 1000, o.roost)) return bad("a number 0..1000");
        } else if (a == "--erode") {
            if (!parse_double(value(), 0, 1, o.erode)) return bad("a number 0..1");
        } else if (a == "--seed") {
            if (!parse_long(value(), 0, 2147483647L, o.seed)) return bad("a number 0..2147483647");
        } else if (a == "--threads") {
            if (!parse_long(value(), 0, 64, o.threads)) return bad("a number 0..64");
        } else if (a == "--ticks") {
            if (!parse_long(value(), 1, 2147483647L, o.tick_limit)) return bad("a number of ticks");
        } else if (a == "--record" || a == "--play") {
            const char *v = value();
            if (!v || !demo_name_ok(v)) return bad("a demo name without folders");
            (a == "--record" ? o.record : o.play) = v;
        } else if (a == "--png") {
            const char *v = value();
            if (!v || !*v) return bad("a file path");
            o.png = v;
        } else if (a == "--csv") {
            const char *v = value();
            if (!v || !*v) return bad("a file path");
            o.csv = v;
        } else if (a == "--trace-slot") {
            if (!parse_long(value(), 0, kRaceSlots - 1, o.trace_slot)) return bad("a slot 0..39");
        } else {
            std::fprintf(stderr, "racesim: unknown option '%s' (see --help)\n", a.c_str());
            return -1;
        }
    }
    if (!o.record.empty() && !o.play.empty()) {
        std::fprintf(stderr, "racesim: --record and --play do not go together\n");
        return -1;
    }
    // A played demo brings its own riders, so the rider counts matter only without --play. 39
    // robots and the scripted rider fill the 40 slots; 40 robots with --scripted would make 41.
    if (o.play.empty() && o.robots + (o.scripted ? 1 : 0) > kRaceSlots) {
        std::fprintf(stderr, "racesim: at most 40 riders: 39 robots with --scripted\n");
        return -1;
    }
    if (o.play.empty() && o.robots == 0 && !o.scripted) {
        std::fprintf(stderr, "racesim: no riders: give --robots N or --scripted\n");
        return -1;
    }
    if (o.scripted && o.track != "rabbithill") {
        std::fprintf(stderr, "racesim: the scripted rider knows only rabbithill's route\n");
        return -1;
    }
    return 0;
}

// ---- What one run keeps ---------------------------------------------------------

enum Stage : int {
    // The order must match kStageNames and the stage array in main's loop, both of which are
    // filled by position. kStages stays last because it is the number of stages.
    kWhole = 0,
    kContacts,
    kRoost,
    kWorld,
    kRobots,
    kBikes,
    kResults,
    kParticles,
    kStages
};
constexpr const char *kStageNames[kStages] = {"whole tick",    "contacts",      "roost",
                                              "world step",    "robot control", "bike steps",
                                              "gates/results", "particles"};

// What one rider did in one lap (the lap being ridden, or the last one).
struct LapFigures {
    // The tick counts here advance only between the gate drop and the rider's finish.
    int ticks = 0;            // racing ticks
    int recovery_ticks = 0;   // robot ticks with `recovery` above 0
    int recovery_entries = 0; // times `recovery` left 0
    int hit_ticks = 0;        // ticks touching another bike
    int hits = 0;             // touches that began this tick
    int crashes = 0;          // crash starts
    int longest_still = 0;    // ticks
    // Recovery entries by what came before them: a crash start or a bike hit
    // within the 5 s before.
    int entries_after_crash = 0, entries_after_hit = 0;
    int crashes_after_hit = 0; // a crash start within 2 s of a bike hit
};

// What is remembered of one slot from tick to tick. track_riders keeps the position, the stand and
// the samples; count_figures keeps the prev_ values and the laps.
struct RiderTrack {
    std::vector<float> samples; // x, z, speed (ft/s) every kTraceEvery ticks
    std::vector<LapFigures> laps; // index = laps completed when it was ridden
    // State as the tick before left it, so that count_figures can see something begin.
    // prev_hit_tick is the last tick with a bike hit, -1 before the first one, and prev_pick is
    // the next section whose line has yet to be noted.
    int prev_recovery = 0, prev_crash = 0, prev_hit_tick = -1, prev_pick = 0;
    // Far enough in the past that the test for a crash within the last 5 s fails until a crash has
    // really happened.
    int last_crash_tick = -1000000;
    std::vector<std::array<float, 2>> crash_at; // where each crash began
    std::map<int, int> picks; // race section -> serial of the line picked
    float last[3] = {};
    // False until the first position is stored. Speed, stands and figures need two positions, so
    // the first call of track_riders yields none of them.
    bool have_last = false;
    int still = 0;          // ticks standing so far
    float stand_at[2] = {}; // where this stand began
    int longest_still = 0;  // ticks
    float still_at[2] = {}; // where the longest stand began
};

// Filled by main's loop and read by the reports after it. riders is indexed by slot, and slots
// without a bike keep their empty entry.
struct Run {
    // One list per Stage, each growing by one value per tick, in the order the ticks ran.
    std::array<std::vector<float>, kStages> cost; // µs per tick
    std::array<RiderTrack, kRaceSlots> riders;
    long ticks = 0;
    int bad_slot = -1, bad_tick = 0; // first non-finite bike
    // Playback check.
    long frames_compared = 0, frames_differing = 0;
    std::string first_difference;
};

// The figures of this tick's race tick: recovery, hits, crashes and picks.
void count_figures(RiderTrack &t, const BikeState *b, int still) {
    // Must run once after each tick, because beginnings are found by comparing the bike with the
    // prev_ values of the tick before. Those are renewed at the end, after everything that reads
    // them.
    const RaceClock &clock = race_clock();
    const int tick = clock.tick - 1; // the tick just run
    if (b->next_pick_section != t.prev_pick) {
        // The bike keeps its line ids in a ring of four, so section 5 is read from entry 1. The
        // loop catches up when the pick has moved on by more than one section since the last tick.
        for (int k = t.prev_pick; k < b->next_pick_section; ++k)
            t.picks[k] = b->assist.section_line_ids[k & 3];
        t.prev_pick = b->next_pick_section;
    }
    const bool hit = b->assist.last_bike_hit_tick == tick;
    // Waiting at the gate and rolling on after the finish are left out of the lap figures.
    const bool racing = clock.tick > clock.gate_drop_tick && !b->finished;
    if (racing) {
        // A negative lap count is treated as 0, the first lap. The resize fills laps that were
        // skipped with zero figures, so the index stays equal to the laps completed.
        const size_t lap = size_t(std::max(lap_laps_completed(b), 0));
        if (t.laps.size() <= lap) t.laps.resize(lap + 1);
        LapFigures &f = t.laps[lap];
        ++f.ticks;
        f.recovery_ticks += b->recovery > 0;
        // Counts the step from 0 to above 0. The crash is tested first and the hit only after it,
        // so an entry is put down to one cause at most. With a crash at tick 1000, an entry at
        // tick 1600 is 600 ticks later, inside the 640 of 5 s.
        if (b->recovery > 0 && t.prev_recovery == 0) {
            ++f.recovery_entries;
            if (tick - t.last_crash_tick < 5 * kTicksPerSecond)
                ++f.entries_after_crash;
            else if (t.prev_hit_tick >= 0 && tick - t.prev_hit_tick < 5 * kTicksPerSecond)
                ++f.entries_after_hit;
        }
        f.hit_ticks += hit;
        // A touch that lasts counts once: hits on ticks 10, 11, 12 and 14 give 4 hit ticks but 2
        // hits, since tick 14 does not follow directly on the last hit.
        f.hits += hit && t.prev_hit_tick != tick - 1;
        // crash_timer stays above 0 for as long as a crash lasts, so only its rise from 0 is a new
        // crash. The window for a hit before it is 256 ticks.
        if (b->assist.crash_timer > 0 && t.prev_crash == 0) {
            ++f.crashes;
            if (t.prev_hit_tick >= 0 && tick - t.prev_hit_tick < 2 * kTicksPerSecond)
                ++f.crashes_after_hit;
            const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
            t.crash_at.push_back({float(p[0]), float(p[2])});
        }
        // The stand's length so far is used, not the part inside this lap, so a stand that crosses
        // a lap line counts with its earlier ticks in the new lap as well.
        f.longest_still = std::max(f.longest_still, still);
    }
    // Outside the racing test, so crashes before the gate drop are remembered too. It comes after
    // the recovery test above, which therefore sees crashes of earlier ticks only.
    if (b->assist.crash_timer > 0 && t.prev_crash == 0) t.last_crash_tick = tick;
    t.prev_recovery = b->recovery;
    t.prev_crash = b->assist.crash_timer;
    if (hit) t.prev_hit_tick = tick;
}

// Takes one reading of every bike. main calls it once before the first tick, for the starting
// positions, and then after each tick; the speed is wrong if a tick is left out, because it
// assumes that 1/128 s has passed.
void track_riders(Run &run) {
    const RiderSlots &rs = rider_slots();
    const RaceClock &clock = race_clock();
    for (int s = 0; s < kRaceSlots; ++s) {
        const BikeState *b = rs.bikes[s];
        if (!b) continue;
        RiderTrack &t = run.riders[size_t(s)];
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        const float now[3] = {float(p[0]), float(p[1]), float(p[2])};
        // Speed from the frame's travel, so replayed riders count too.
        float speed = 0;
        // Feet per tick times 128 gives ft/s: 0.05 ft in one tick is 6.4 ft/s, just above the
        // standing limit.
        if (t.have_last)
            speed = std::hypot(now[0] - t.last[0], now[1] - t.last[1], now[2] - t.last[2]) *
                    kTicksPerSecond;
        if (clock.tick > clock.gate_drop_tick && !b->finished && t.have_last &&
            speed < kStuckSpeed) {
            // The place is noted on the first slow tick, so a rider creeping along is reported
            // from where the stand began.
            if (t.still++ == 0) {
                t.stand_at[0] = now[0];
                t.stand_at[1] = now[2];
            }
            // Length and place are replaced together, so the place reported belongs to the longest
            // stand and not to the latest.
            if (t.still > t.longest_still) {
                t.longest_still = t.still;
                std::copy(t.stand_at, t.stand_at + 2, t.still_at);
            }
        } else {
            t.still = 0;
        }
        // Runs after the stand has been updated, because the lap figures take its length.
        if (t.have_last) count_figures(t, b, t.still);
        if (clock.tick % kTraceEvery == 0) {
            // Three values per sample, in the order x, z, speed; write_png steps through the list
            // by threes and relies on it.
            t.samples.push_back(now[0]);
            t.samples.push_back(now[2]);
            t.samples.push_back(speed);
        }
        std::copy(now, now + 3, t.last);
        t.have_last = true;
    }
}

// Stops at the first bad bike in slot order. In main's loop it runs before track_riders, so a NaN
// position does not get into the path samples or the map's bounds.
bool check_finite(Run &run) {
    for (int s = 0; s < kRaceSlots; ++s) {
        const BikeState *b = rider_slots().bikes[s];
        if (b && !ride_bike_finite(b)) {
            run.bad_slot = s;
            run.bad_tick = race_clock().tick;
            return false;
        }
    }
    return true;
}

// ---- Playback check --------------------------------------------------------------

// The demo file read beside the game's own playback.
struct DemoReader {
    // Opened by reader_open and closed by main, also when reader_open fails after opening it.
    VFile *file = nullptr;
    int riders = 0;
    int slots[kDemoMaxRiders] = {}; // the slot of each demo rider
};

// Needs a started race, because it matches the demo's riders with the slots that race start has
// filled.
bool reader_open(DemoReader &r, const std::string &name, std::string &error) {
    r.file = vfile_open(name.c_str(), "rb");
    DemoHeader h;
    if (!r.file || !demo_read_header(r.file, h)) {
        error = "cannot read the demo '" + name + "'";
        return false;
    }
    if (h.version != 5) {
        error = "only demos of format 5 can be checked frame for frame";
        return false;
    }
    // Replayed riders fill the slots without a rider, in slot order.
    r.riders = 0;
    // Builds the list that ties the file's rider number i to a slot. Slots of other kinds are
    // passed over, since the file's frames are compared with replayed riders only.
    for (int s = 0; s < kRaceSlots && r.riders < h.rider_count; ++s)
        if (rider_slots().bikes[s] && rider_slots().kinds[s] == kSlotOther) r.slots[r.riders++] = s;
    // With a rider missing, reader_compare would read too few frames per tick and get out of step
    // with the file.
    if (r.riders != h.rider_count) {
        error = "the played race has fewer riders than the demo";
        return false;
    }
    return true;
}

// Compares this tick's frames; false once the file has no more.
bool reader_compare(DemoReader &r, Run &run) {
    // The file is read as one frame per rider and tick, in the order of r.slots. main calls this
    // once before the first tick and once after each tick; a missed call would compare frames of
    // different ticks.
    uint8_t want[kFrameSize], got[kFrameSize];
    for (int i = 0; i < r.riders; ++i) {
        // A short read is how the end of the demo shows itself. The riders before it in the same
        // tick have then already been compared.
        if (vfile_read(r.file, want, kFrameSize) != kFrameSize) return false;
        frame_pack(rider_slots().bikes[r.slots[i]], got);
        ++run.frames_compared;
        const int at = frame_difference(want, got);
        // A negative result means that the frames are equal; otherwise it is the position of a
        // differing byte. The loop goes on after a difference, so the file stays in step for the
        // next riders.
        if (at < 0) continue;
        // Only the first difference is described, since later frames may differ as a consequence
        // of it; the rest are just counted.
        if (run.frames_differing++ == 0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "tick %d, slot %d, byte %d: %d in the file, %d replayed",
                          race_clock().tick, r.slots[i], at, want[at], got[at]);
            run.first_difference = text;
        }
    }
    return true;
}

// ---- Summary -----------------------------------------------------------------

std::string clock_text(double seconds) {
    // The negated test turns NaN into 0 as well as negative times.
    if (!(seconds >= 0)) seconds = 0;
    // Rounding to whole milliseconds comes before the split, so 83.4567 s becomes 83457 ms and
    // prints as 1:23.457; rounding the seconds alone could print 60. The cap keeps the value
    // within range of long.
    const long ms = long(std::lround(std::min(seconds, 1e8) * 1000));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

const char *kind_name(int s) {
    switch (rider_slots().kinds[s]) {
    case kSlotLocal:
        return "scripted";
    case kSlotRobot:
        return "robot";
    default:
        return "replayed";
    }
}

void print_order() {
    const RaceClock &clock = race_clock();
    // A run that hits the tick limit has no final results, so the running order is printed
    // instead. Both lists have the same entry type, and the loop below serves either.
    const bool final = clock.results_final != 0;
    const int n = final ? results_final_count() : results_running_order_count();
    const RunningOrderEntry *order = final ? results_final_order() : results_running_order();
    std::printf("%s:\n", final ? "Finishing order" : "Running order (race not finished)");
    std::printf("  Pos Slot  No.  Bike          Rider     Laps  Total      Lap times\n");
    for (int i = 0; i < n; ++i) {
        const int s = order[i].slot;
        const BikeState *b = s >= 0 && s < kRaceSlots ? rider_slots().bikes[s] : nullptr;
        if (!b) continue;
        const int laps = lap_laps_completed(b);
        std::string total = "-";
        // Riders who have not finished show a dash. The total counts from the gate drop, not from
        // tick 0: a last tick 12800 after the drop is 100 s, printed as 1:40.000.
        if (b->finished && order[i].last_tick > 0)
            total = clock_text(double(order[i].last_tick - clock.gate_drop_tick) / kTicksPerSecond);
        std::string times;
        // Lap times are numbered from 1, unlike RiderTrack's laps, which start at index 0.
        for (int l = 1; l <= laps; ++l)
            times += " " + clock_text(lap_time(b, l));
        std::printf("  %3d  %3d  %3s  %-12.12s  %-8s  %4d  %-9s %s\n", i + 1, s,
                    bike_get_plate_text(b), bike_get_model_name(b), kind_name(s), laps,
                    total.c_str(), times.c_str());
    }
}

// Takes the list by value because nth_element reorders it, while the callers' lists must keep
// their order. The rank is rounded to the nearest index: p = 0.5 of 5 values gives index 2, and of
// 4 values index 2 as well, the upper of the middle two.
double percentile(std::vector<float> v, double p) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

void print_costs(const Run &run) {
    std::printf("Tick cost (us)       median       99%%      worst\n");
    for (int k = 0; k < kStages; ++k) {
        const std::vector<float> &v = run.cost[size_t(k)];
        // max_element of an empty list returns its end, which must not be read.
        const float worst = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
        std::printf("  %-15s %9.1f %9.1f %10.1f\n", kStageNames[k], percentile(v, 0.5),
                    percentile(v, 0.99), double(worst));
    }
}

void print_stuck(const Run &run) {
    std::printf("Stuck more than 10 s:");
    bool any = false;
    for (int s = 0; s < kRaceSlots; ++s) {
        const RiderTrack &t = run.riders[size_t(s)];
        // Uses the longest stand of the whole race, so a rider who got going again is still
        // listed.
        if (t.longest_still <= kStuckTicks) continue;
        const BikeState *b = rider_slots().bikes[s];
        std::printf("\n  slot %d (No. %s): %.1f s standing from (%.0f, %.0f)", s,
                    b ? bike_get_plate_text(b) : "?", double(t.longest_still) / kTicksPerSecond,
                    double(t.still_at[0]), double(t.still_at[1]));
        any = true;
    }
    std::printf("%s\n", any ? "" : " none");
}

// The best lap the stored lines promise: per normal-lap section the fastest
// recorded time; 0 without lines.
double lines_best_lap() {
    // Works through the stored sections after those of the first lap and adds up the fastest line
    // of each. The times are in ticks: sections of 1280 and 1920 ticks add 10 + 15 = 25 s.
    const TimingGates &g = track_gates();
    double sum = 0;
    for (int s = g.first_lap_sections; s < autopilot_section_count(); ++s) {
        const RobotLine *lines = autopilot_section_lines(s);
        int best = 0;
        for (int i = 0; lines && i < kRobotLinesPerSection; ++i)
            if (lines[i].count > 0 && (best == 0 || lines[i].recorded_1 < best))
                best = lines[i].recorded_1;
        // One section without a usable line makes the whole sum meaningless, so the result is 0,
        // and print_figures then prints its ratios as 0.
        if (best == 0) return 0;
        sum += best / double(kTicksPerSecond);
    }
    return sum;
}

// from = 0 takes the whole race and from = 1 leaves out the first lap. Counts are added up, but
// longest_still is a maximum, because stands in different laps are separate stands.
LapFigures sum_laps(const RiderTrack &t, size_t from) {
    LapFigures s;
    for (size_t i = from; i < t.laps.size(); ++i) {
        const LapFigures &f = t.laps[i];
        s.ticks += f.ticks, s.recovery_ticks += f.recovery_ticks;
        s.recovery_entries += f.recovery_entries, s.hit_ticks += f.hit_ticks;
        s.hits += f.hits, s.crashes += f.crashes;
        s.entries_after_crash += f.entries_after_crash, s.entries_after_hit += f.entries_after_hit;
        s.crashes_after_hit += f.crashes_after_hit;
        s.longest_still = std::max(s.longest_still, f.longest_still);
    }
    return s;
}

// Per rider and for the whole pack: recovery, hits, crashes, laps after the
// first against the lines' best, and how many robots shared each line.
void print_figures(const Run &run) {
    std::printf("Rider figures:\n  Slot  No.  Recovery ticks  entries  Hits  hit ticks  Crashes\n");
    // all gathers the riders' whole races and later the laps after the first, where the crowd from
    // the gate no longer weighs in.
    LapFigures all, later;
    int riders = 0, finished = 0, all_laps = 0, stuck = 0, rider_laps = 0;
    std::vector<float> later_laps;
    for (int s = 0; s < kRaceSlots; ++s) {
        const BikeState *b = rider_slots().bikes[s];
        if (!b) continue;
        const RiderTrack &t = run.riders[size_t(s)];
        const LapFigures f = sum_laps(t, 0), g = sum_laps(t, 1);
        std::printf("  %4d  %3s  %14d  %7d  %4d  %9d  %7d\n", s, bike_get_plate_text(b),
                    f.recovery_ticks, f.recovery_entries, f.hits, f.hit_ticks, f.crashes);
        ++riders;
        finished += b->finished != 0;
        const int laps = lap_laps_completed(b);
        all_laps += laps >= race_clock().laps;
        rider_laps += laps;
        stuck += t.longest_still > kStuckTicks;
        // Starts at lap 2, so the lap2_ figures printed below cover all completed laps after the
        // first, not lap 2 alone. Laps without a time are left out.
        for (int n = 2; n <= laps; ++n)
            if (lap_time(b, n) > 0) later_laps.push_back(lap_time(b, n));
        // Pairs each part with its sum, so that both are added up by the same statements. A new
        // counter in LapFigures has to be added here and in sum_laps.
        const LapFigures *parts[2] = {&f, &g};
        LapFigures *sums[2] = {&all, &later};
        for (int k = 0; k < 2; ++k) {
            sums[k]->ticks += parts[k]->ticks, sums[k]->recovery_ticks += parts[k]->recovery_ticks;
            sums[k]->recovery_entries += parts[k]->recovery_entries;
            sums[k]->hits += parts[k]->hits, sums[k]->hit_ticks += parts[k]->hit_ticks;
            sums[k]->crashes += parts[k]->crashes;
            sums[k]->entries_after_crash += parts[k]->entries_after_crash;
            sums[k]->entries_after_hit += parts[k]->entries_after_hit;
            sums[k]->crashes_after_hit += parts[k]->crashes_after_hit;
        }
    }
    const double best = lines_best_lap();
    const double median = later_laps.empty() ? 0 : percentile(later_laps, 0.5);
    const double worst =
        later_laps.empty() ? 0 : *std::max_element(later_laps.begin(), later_laps.end());
    // 0 when nobody completed a lap, which makes the figures per lap 0 instead of a division by
    // zero.
    const double per_lap = rider_laps > 0 ? 1.0 / rider_laps : 0;
    auto share = [](int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
    std::printf("Lines' best lap: %.2f s\n", best);
    // One line of name=value pairs, unlike the tables around it. The arguments must follow the
    // order of the names in the format string.
    std::printf("Figures: riders=%d finished=%d all_laps=%d rider_laps=%d recovery_pct=%.2f "
                "recovery_after_lap1_pct=%.2f recovery_entries=%d entries_after_crash=%d "
                "entries_after_hit=%d hits=%d hits_per_lap=%.2f "
                "crashes=%d crashes_after_hit=%d crashes_per_lap=%.2f lap2_median=%.2f lap2_median_ratio=%.3f "
                "lap2_worst=%.2f lap2_worst_ratio=%.3f stuck=%d\n",
                riders, finished, all_laps, rider_laps, share(all.recovery_ticks, all.ticks),
                share(later.recovery_ticks, later.ticks), all.recovery_entries,
                all.entries_after_crash, all.entries_after_hit, all.hits,
                all.hits * per_lap, all.crashes, all.crashes_after_hit, all.crashes * per_lap, median,
                best > 0 ? median / best : 0, worst, best > 0 ? worst / best : 0, stuck);

    // Where crashes begin: the 50 ft squares with the most.
    std::map<std::pair<int, int>, int> squares;
    // floor, not a plain cast, so that negative coordinates get squares of their own: x = -10
    // falls in square -1, printed as -50, where a cast would put it in square 0 together with x =
    // 10.
    for (const RiderTrack &t : run.riders)
        for (const auto &c : t.crash_at)
            ++squares[{int(std::floor(c[0] / 50)), int(std::floor(c[1] / 50))}];
    std::vector<std::pair<int, std::pair<int, int>>> ranked;
    for (const auto &e : squares)
        ranked.push_back({e.second, e.first});
    // Sorting through reverse iterators puts the largest counts first. The count leads the pair
    // for that reason; squares with equal counts follow by position.
    std::sort(ranked.rbegin(), ranked.rend());
    std::printf("Crash starts by 50 ft square (x, z):");
    for (size_t i = 0; i < ranked.size() && i < 6; ++i)
        std::printf(" (%d, %d) %d;", ranked[i].second.first * 50, ranked[i].second.second * 50,
                    ranked[i].first);
    std::printf("\n");

    // Robots per line in each section of the first two laps, most shared first.
    const TimingGates &g = track_gates();
    const int sections = g.first_lap_sections + g.normal_lap_sections;
    if (sections <= 0) return;
    std::printf("Robots per line, sections of laps 1 and 2:\n");
    for (int k = 0; k < sections + g.normal_lap_sections; ++k) {
        // Counts the riders that picked each line in section k, by the line's serial. Robots 3, 1
        // and 1 on three lines print as "3 1 1"; a single number means that everyone shared one
        // line.
        std::map<int, int> on;
        for (const RiderTrack &t : run.riders) {
            const auto it = t.picks.find(k);
            if (it != t.picks.end()) ++on[it->second];
        }
        // Sections for which no line was picked are left out of the list.
        if (on.empty()) continue;
        std::vector<int> counts;
        for (const auto &e : on)
            counts.push_back(e.second);
        std::sort(counts.rbegin(), counts.rend());
        std::printf("  %2d (store %2d):", k, autopilot_fold_section(k));
        for (int c : counts)
            std::printf(" %d", c);
        std::printf("\n");
    }
}

bool write_csv(const Run &run, const std::string &path) {
    // Rows come from the lap figures, so the lap a rider was on when the run ended has a row as
    // well, though it was not completed.
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "slot,number,lap,lap_time,ticks,recovery_ticks,recovery_entries,hits,"
                    "hit_ticks,crashes,longest_still_ticks\n");
    for (int s = 0; s < kRaceSlots; ++s) {
        const BikeState *b = rider_slots().bikes[s];
        if (!b) continue;
        const std::vector<LapFigures> &laps = run.riders[size_t(s)].laps;
        for (size_t i = 0; i < laps.size(); ++i) {
            const LapFigures &l = laps[i];
            const float time = lap_time(b, int(i) + 1);
            std::fprintf(f, "%d,%s,%zu,", s, bike_get_plate_text(b), i + 1);
            // A lap without a time leaves its column empty instead of writing 0, which would read
            // as a very fast lap. The comma is part of the next print, so the columns stay in
            // place.
            if (time > 0) std::fprintf(f, "%.3f", double(time));
            std::fprintf(f, ",%d,%d,%d,%d,%d,%d,%d\n", l.ticks, l.recovery_ticks,
                         l.recovery_entries, l.hits, l.hit_ticks, l.crashes, l.longest_still);
        }
    }
    // Buffered rows may reach the disk only on closing, so a full disk can show up here first.
    return std::fclose(f) == 0;
}

// ---- Picture ---------------------------------------------------------------------

struct Canvas {
    int w, h;
    std::vector<uint8_t> px; // rows top first
    void set(int x, int y, const uint8_t *c) {
        // Points outside are dropped, so callers can draw lines that leave the picture without
        // clipping them.
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        std::copy(c, c + 3, &px[(size_t(y) * size_t(w) + size_t(x)) * 3]);
    }
    void line(float x0, float y0, float x1, float y1, const uint8_t *c) {
        // One step per pixel along the longer axis leaves no gaps. At least 1 step keeps the
        // division by n valid for a line of no length, and 4096 bounds the work for ends far
        // outside.
        const int n =
            int(std::clamp(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)), 1.0f, 4096.0f));
        for (int i = 0; i <= n; ++i) {
            const float u = float(i) / float(n);
            set(int(std::lround(x0 + (x1 - x0) * u)), int(std::lround(y0 + (y1 - y0) * u)), c);
        }
    }
};

// Rider colours round the hue circle, far apart for neighbouring slots.
void rider_colour(int s, uint8_t out[3]) {
    // Each slot moves on by 0.382 of the circle: slots 0, 1, 2 and 3 get the hues 0, 2.29, 4.58
    // and 0.88 out of 6, so neighbours differ strongly and slot 3 does not fall back on slot 0.
    const float hue = std::fmod(float(s) * 0.381966f, 1.0f) * 6;
    const int i = int(hue);
    const float f = hue - float(i);
    const float v[6][3] = {{1, f, 0},     {1 - f, 1, 0}, {0, 1, f},
                           {0, 1 - f, 1}, {f, 0, 1},     {1, 0, 1 - f}};
    // The range 60 to 255 keeps the colours bright enough to stand out from the ground.
    for (int k = 0; k < 3; ++k)
        out[k] = uint8_t(60 + 195 * v[i % 6][k]);
}

bool write_png(const Run &run, const std::string &path, int trace_slot) {
    // The picture is 800 wide and 1000 high: a square map on top and the speed graph in the 200
    // rows below it.
    constexpr int kMap = 800, kGraph = 200;
    Canvas c{kMap, kMap + kGraph, std::vector<uint8_t>(size_t(kMap) * (kMap + kGraph) * 3, 0)};
    // The map: the square round every path with a margin, over the ground's
    // heights (darker is lower).
    const Terrain *t = terrain_current();
    // The bounds start inside out, so the first sample sets both ends. If no rider has samples, x0
    // stays above x1, and the whole terrain is shown instead.
    float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
    for (const RiderTrack &r : run.riders)
        for (size_t i = 0; i + 2 < r.samples.size(); i += 3) {
            x0 = std::min(x0, r.samples[i]), x1 = std::max(x1, r.samples[i]);
            z0 = std::min(z0, r.samples[i + 1]), z1 = std::max(z1, r.samples[i + 1]);
        }
    if (x0 > x1) x0 = z0 = 0, x1 = z1 = t ? t->extent : 1;
    // The longer side sets the square, so both axes share one scale. Paths that span 400 ft give
    // 460 + 40 = 500 ft, or 1.6 pixels per foot. The 40 ft also keep the scale finite when nobody
    // moved.
    const float side = std::max(x1 - x0, z1 - z0) * 1.15f + 40;
    const float left = (x0 + x1 - side) / 2, top_z = (z0 + z1 - side) / 2;
    const float scale = float(kMap) / side;
    auto map_x = [&](float x) { return (x - left) * scale; };
    auto map_y = [&](float z) { return (z - top_z) * scale; };
    // The heights are kept from a first pass because the colours need the lowest and the highest
    // point of the visible square before any pixel can be set.
    std::vector<float> heights(size_t(kMap) * kMap, 0);
    float lo = 1e30f, hi = -1e30f;
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            const float h = t ? terrain_height_at(t, left + (float(x) + 0.5f) / scale,
                                                  top_z + (float(y) + 0.5f) / scale)
                              : 0;
            heights[size_t(y) * kMap + size_t(x)] = h;
            lo = std::min(lo, h), hi = std::max(hi, h);
        }
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            // Flat ground has no range to divide by and gets the middle shade.
            const float f =
                hi > lo ? (heights[size_t(y) * kMap + size_t(x)] - lo) / (hi - lo) : 0.5f;
            const uint8_t g[3] = {uint8_t(30 + 110 * f), uint8_t(40 + 110 * f),
                                  uint8_t(30 + 100 * f)};
            c.set(x, y, g);
        }
    // Paths are drawn in slot order over the ground, so where they cross, the higher slot covers
    // the lower one.
    for (int s = 0; s < kRaceSlots; ++s) {
        const std::vector<float> &v = run.riders[size_t(s)].samples;
        uint8_t col[3];
        rider_colour(s, col);
        for (size_t i = 3; i + 2 < v.size(); i += 3)
            c.line(map_x(v[i - 3]), map_y(v[i - 2]), map_x(v[i]), map_y(v[i + 1]), col);
    }
    // The speed trace: 0 at the bottom, the fastest sample at the top.
    const std::vector<float> &v =
        run.riders[size_t(std::clamp(trace_slot, 0, kRaceSlots - 1))].samples;
    const uint8_t grey[3] = {80, 80, 80}, white[3] = {240, 240, 240};
    // 10 pixels stay free above and below, which leaves 180 for the graph.
    const int top = kMap + 10, bottom = kMap + kGraph - 10;
    c.line(0, float(bottom), kMap - 1, float(bottom), grey);
    // Scaled to the 99th percentile: a rider set back on the course by its
    // recovery jumps, which would flatten the rest.
    std::vector<float> speeds;
    for (size_t i = 2; i < v.size(); i += 3)
        speeds.push_back(v[i]);
    // The tenth on top leaves headroom: with 100 ft/s at the 99th percentile, vmax is 110, and
    // that speed is drawn 164 pixels above the bottom line. At least 1, so that a rider without
    // samples does not cause a division by zero.
    const float vmax = std::max(1.0f, float(percentile(speeds, 0.99)) * 1.1f);
    for (float mark = 10; mark < vmax; mark += 10) // a line every 10 ft/s
        for (int x = 0; x < kMap; x += 4)
            c.set(x, int(bottom - (bottom - top) * mark / vmax), grey);
    const size_t n = v.size() / 3;
    // The samples are spread over the full width whatever the length of the race. The body runs
    // only with two or more samples, so n - 1 is above 0.
    for (size_t i = 1; i < n; ++i) {
        const float xa = float(i - 1) / float(n - 1) * (kMap - 1),
                    xb = float(i) / float(n - 1) * (kMap - 1);
        // Samples faster than vmax are held at the top edge, where they would otherwise be drawn
        // into the map.
        c.line(xa, bottom - (bottom - top) * std::min(v[3 * (i - 1) + 2] / vmax, 1.0f), xb,
               bottom - (bottom - top) * std::min(v[3 * i + 2] / vmax, 1.0f), white);
    }
    // The encoder takes the bottom row first.
    std::vector<uint8_t> rows(c.px.size());
    const size_t stride = size_t(c.w) * 3;
    for (int y = 0; y < c.h; ++y)
        std::copy_n(&c.px[size_t(y) * stride], stride, &rows[size_t(c.h - 1 - y) * stride]);
    std::vector<uint8_t> png;
    if (!img_encode_png_rgb(rows.data(), c.w, c.h, png)) return false;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // The result is kept until after fclose, so the file is closed even when the write came up
    // short, and either failure is reported.
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

double now_us() {
    // The steady clock is not moved by changes to the system time, so differences between two
    // readings stay valid.
    return std::chrono::duration<double, std::micro>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU seconds of the whole process, every thread counted.
double cpu_seconds() {
    timespec t{};
    // Work on several threads at once adds up, so this can grow faster than the wall time; main
    // prints the two side by side.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    // parse_args returns 1 after --help, which is a success for the shell, and -1 after an error.
    if (const int r = parse_args(argc, argv, o)) return r > 0 ? 0 : 1;

    const char *zv_home = std::getenv("ZV_HOME");
    // A folder given by the user wins. This has to happen before race_setup_data, which loads the
    // track from the search folders.
    if (!zv_home || !*zv_home) setenv("ZV_HOME", SKORVAN_DATA_DIR, 1);
    std::string error;
    if (!race_setup_data(o.track.c_str(), error)) {
        std::fprintf(stderr, "racesim: %s\n", error.c_str());
        return 1;
    }
    // These options are set before race_start, so they hold from the first tick.
    RunOptions &ro = run_options();
    ro.roost_frequency = int(o.roost);
    ro.erode = float(o.erode);
    ro.learn = 0; // runs repeat: robot lines are never written

    const bool playing = !o.play.empty();
    const std::string demo = playing ? "@demos/" + with_extension(o.play) : "";
    int lineup[kRaceSlots];
    if (playing) {
        // In playback the line-up asks for no riders of its own; they come from the chosen demo
        // file.
        std::fill(lineup, lineup + kRaceSlots, int(kLineupEmpty));
        demo_set_chosen_file(demo.c_str());
    } else {
        race_setup_lineup(int(o.robots) + (o.scripted ? 1 : 0), o.scripted, lineup);
        // The file name is handed over before race_start, which is told to record by its third
        // argument.
        if (!o.record.empty() && !demo_set_save_name(with_extension(o.record).c_str())) {
            std::fprintf(stderr, "racesim: '%s' cannot be a demo name\n", o.record.c_str());
            return 1;
        }
    }
    // Called only when --threads was given, as 0 has a meaning of its own.
    if (o.threads >= 0) race_set_threads(int(o.threads));
    // Race start draws the roster from the clock's tick, and every random
    // number of the race follows from that draw.
    race_clock().tick = int(o.seed);
    // Race time is counted in ticks, so 90.5 s becomes 11584.
    const int time_limit = int(std::lround(o.time_limit * kTicksPerSecond));
    race_start(lineup, playing, !o.record.empty(), time_limit, int(o.laps), int(o.skill));
    RaceRiders riders;
    // One blank rider per slot, so that the list has its full length for race_riders_tick when
    // there is no scripted rider too.
    riders.riders.assign(kRaceSlots, ScriptedRider{});
    bool started = false;
    for (BikeState *b : rider_slots().bikes)
        started |= b != nullptr;
    // A demo that cannot be played may still leave bikes in the slots, so playback is asked for
    // separately.
    if (!started || (playing && !demo_is_playing())) {
        std::fprintf(stderr, "racesim: the race did not start%s\n",
                     playing ? ": the demo cannot be played" : "");
        race_setup_teardown();
        return 1;
    }
    if (o.scripted) {
        riders = race_riders_make(ride_rabbithill_route(), 24, 0.5f, 8);
        // Only slot 0 keeps its script; the robots in the other slots ride by themselves.
        for (int s = 1; s < kRaceSlots; ++s)
            riders.riders[size_t(s)].script.clear();
    }

    DemoReader reader;
    Run run;
    int status = 0;
    // The first frames are compared before any tick has run, as race start has already put the
    // riders in place. An empty error text then means that the file opened but ended before a full
    // set of frames.
    if (playing && (!reader_open(reader, demo, error) || !reader_compare(reader, run))) {
        std::fprintf(stderr, "racesim: %s\n",
                     error.empty() ? "the demo has no frames" : error.c_str());
        if (reader.file) vfile_close(reader.file);
        race_setup_teardown();
        return 1;
    }
    // Stores the starting positions, from which the first tick's speeds are measured.
    track_riders(run);

    // Set-up is over by now, so loading the track does not count towards the times.
    const double wall0 = now_us(), cpu0 = cpu_seconds();
    race_tick_stage_timing(1);
    const char *ended = "tick limit reached";
    while (run.ticks < o.tick_limit) {
        // Cleared before each tick, so that the figures read afterwards belong to this tick alone.
        race_tick_stages() = RaceTickStages{};
        const double t0 = now_us();
        race_riders_tick(riders);
        const double dt = now_us() - t0;
        ++run.ticks;
        const RaceTickStages &st = race_tick_stages();
        // Filled in the order of Stage. The first value is measured around the whole call and so
        // also holds work that belongs to none of the stages.
        const double stage[kStages] = {dt,        st.contacts, st.roost,   st.world,
                                       st.robots, st.bikes,    st.results, st.particles};
        for (int k = 0; k < kStages; ++k)
            run.cost[size_t(k)].push_back(float(stage[k]));
        // Comes before the figures and the demo check, and ends the run at once, so that bad_tick
        // is the tick on which the state went wrong.
        if (!check_finite(run)) {
            ended = "non-finite bike state";
            status = 2;
            break;
        }
        track_riders(run);
        if (playing && !reader_compare(reader, run)) {
            ended = "demo played to its end";
            break;
        }
        // Ignored in playback, which goes on to the end of the file so that the frames after the
        // results are checked too.
        if (!playing && race_clock().results_final) {
            ended = "race finished";
            break;
        }
    }
    race_tick_stage_timing(0);
    // Read before anything is printed, so the reports are not part of the times.
    const double wall = (now_us() - wall0) / 1e6, cpu = cpu_seconds() - cpu0;

    int bikes = 0;
    for (BikeState *b : rider_slots().bikes)
        bikes += b != nullptr;
    static constexpr const char *kSkills[] = {"novice", "amateur", "expert"};
    std::printf(
        "racesim: %s, %d riders, %d laps, time limit %s, skill %s, roost %ld, erode %g, seed %ld\n",
        o.track.c_str(), bikes, race_clock().laps,
        race_clock().time_limit > 0 ? clock_text(race_clock().time_limit / 128.0).c_str() : "none",
        kSkills[o.skill], o.roost, o.erode, o.seed);
    const double raced = double(run.ticks) / kTicksPerSecond;
    std::printf("Ran %ld ticks (%s of race) in %.2f s: %s\n", run.ticks, clock_text(raced).c_str(),
                wall, ended);
    // 0 means one pass on the race thread, which is reported as 1 thread with a remark.
    const int threads = race_tick_threads();
    std::printf("Time: %.2f s wall, %.2f s CPU, %d thread%s%s, %.2fx real time\n", wall, cpu,
                threads > 0 ? threads : 1, threads > 1 ? "s" : "", threads > 0 ? "" : " (one pass)",
                wall > 0 ? raced / wall : 0.0);
    print_order();
    print_stuck(run);
    print_figures(run);
    if (run.bad_slot >= 0)
        std::printf("Non-finite state: slot %d at tick %d\n", run.bad_slot, run.bad_tick);
    else
        std::printf("Non-finite state: none\n");
    std::printf("Solver messages: %d\n", physics_solver_messages());
    print_costs(run);

    if (playing) {
        std::printf("Demo check: %ld frames compared, %ld differ%s%s\n", run.frames_compared,
                    run.frames_differing, run.frames_differing ? "; first at " : "",
                    run.first_difference.c_str());
        // A non-finite state is the graver result, so its status 2 is not replaced by 3.
        if (run.frames_differing && status == 0) status = 3;
        vfile_close(reader.file);
    }
    const std::string folder = fs_search_folder(0) ? fs_search_folder(0) : "";
    if (!o.record.empty()) {
        // The recording is ended before its path is reported and before the race is torn down.
        demo_record_stop();
        std::printf("Demo recorded: %sdemos/%s\n", folder.c_str(),
                    with_extension(o.record).c_str());
    }
    if (race_clock().results_final) std::printf("Results: %sresults.txt\n", folder.c_str());
    if (!o.png.empty()) {
        int slot = int(o.trace_slot);
        // Without --trace-slot the first rider of the final or running order is taken. If that
        // order is empty, the first slot with a bike serves instead.
        if (slot < 0) {
            const bool final = race_clock().results_final != 0;
            const RunningOrderEntry *order =
                final ? results_final_order() : results_running_order();
            const int n = final ? results_final_count() : results_running_order_count();
            slot = n > 0 ? order[0].slot : 0;
            for (int s = 0; n == 0 && s < kRaceSlots; ++s)
                if (rider_slots().bikes[s]) {
                    slot = s;
                    break;
                }
        }
        if (write_png(run, o.png, slot)) {
            std::printf("Picture: %s (speed trace of slot %d)\n", o.png.c_str(), slot);
        } else {
            std::fprintf(stderr, "racesim: cannot write '%s'\n", o.png.c_str());
            // A picture that cannot be written gives status 1 only if nothing else went wrong, and
            // the run still goes on to the CSV file and the teardown.
            if (status == 0) status = 1;
        }
    }
    if (!o.csv.empty()) {
        if (write_csv(run, o.csv)) {
            std::printf("Figures per lap: %s\n", o.csv.c_str());
        } else {
            std::fprintf(stderr, "racesim: cannot write '%s'\n", o.csv.c_str());
            if (status == 0) status = 1;
        }
    }
    // Comes last because the reports above still read the bikes, the clock and the results.
    race_setup_teardown();
    return status;
}
