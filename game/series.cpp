/*
 * Loads championship definitions from text, starts their next event as a race, and turns finishing
 * orders into ranks and standings tables. Throughout, entrants 0 to n - 1 are the opponents and
 * entrant n is the local player, and positions and ranks count from 0. The results of a series are
 * a prefix of its events whose length is completed; ranking, saving and display all stop there.
 * One module object holds the loaded list and the event in play, which must be set before a result
 * can be recorded and is cleared by recording.
 */
#include "game/series.h"

#include "bike/bike.h"
#include "bike/laps.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/intern.h"
#include "core/sort.h"
#include "core/vfile.h"
#include "game/config.h"
#include "game/race.h"
#include "game/results.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "net/net.h"
#include "platform/velk_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// in_play indexes list and event_in_play indexes that series' events; -1 means none. Replacing the
// list makes both meaningless, so they are reset with it.
struct SeriesModule {
    std::vector<Series> list;
    int in_play = -1;
    int event_in_play = -1;
};
SeriesModule g_series;

bool ends_with(const char *s, const char *tail) {
    const size_t n = std::strlen(s), m = std::strlen(tail);
    // The lengths are compared first, since for a short name s + n - m would point before its
    // start.
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A text item: a string in double quotes or one word, at most 1023
// characters. An unclosed quote or a longer text is unreadable.
bool read_text(VFile *f, std::string &out) {
    out.clear();
    int c = vfile_getc(f);
    while (c >= 0 && is_space(c)) c = vfile_getc(f);
    if (c < 0) return false;
    if (c == '"') {
        while ((c = vfile_getc(f)) != '"') {
            // Tested before the append, so a text of exactly the maximum length passes and one
            // more character fails. Empty quotes give an empty text.
            if (c < 0 || int(out.size()) >= kSeriesTitleMax) return false;
            out += char(c);
        }
        return true;
    }
    while (c >= 0 && !is_space(c)) {
        if (int(out.size()) >= kSeriesTitleMax) return false;
        out += char(c);
        c = vfile_getc(f);
    }
    return true;
}

// On failure v may already hold the number that was out of range, so callers must drop it.
bool read_int(VFile *f, int &v, int lo, int hi) {
    return vfile_scanf(f, "%d", &v) == 1 && v >= lo && v <= hi;
}

int track_index(const char *folder) {
    const TrackList &t = startup_tracks();
    for (int i = 0; i < t.folders.count; ++i)
        if (std::strcmp(t.folders.data[i], folder) == 0) return i;
    return -1;
}

// Reads in file order: title, opponent count and difficulty, opponent numbers, event count, then
// for each event its name, track folder, minutes, laps and two point tables. It stops at the first
// bad item and leaves s half filled, so the caller must discard it.
bool read_series(VFile *f, const char *name, Series &s, int debug) {
    std::string text;
    if (!read_text(f, text)) return false;
    // text is overwritten by the next item, so the title is interned instead of pointing into it.
    s.title = intern_string(text.c_str());
    if (debug) velk_log("series %s (%s)\n", name, s.title);
    char word[kSeriesTitleMax + 1];
    int n = 0;
    if (vfile_scanf(f, "%d %1023s", &n, word) != 2) return false;
    // The count bounds the writes into the fixed opponents array, so it is checked before the
    // loop.
    if (n < 0 || n > kSeriesMaxOpponents) return false;
    s.opponent_count = n;
    // A word other than the first two selects 2; it is not an error.
    s.difficulty = std::strcmp(word, "Novice") == 0 ? 0 : std::strcmp(word, "Amateur") == 0 ? 1 : 2;
    std::fill(std::begin(s.opponents), std::end(s.opponents), 0);
    for (int i = 0; i < n; ++i)
        if (!read_int(f, s.opponents[i], 0, kSeriesMaxNumber)) return false;
    if (!read_int(f, s.event_count, 1, kSeriesMaxEvents)) return false;
    s.events.assign(size_t(s.event_count), SeriesEvent{});
    for (SeriesEvent &e : s.events) {
        if (!read_text(f, text)) return false;
        e.name = intern_string(text.c_str());
        if (!read_text(f, text)) return false;
        e.track = track_index(text.c_str());
        // An event on a track that is not installed rejects the whole series.
        if (e.track < 0) return false;
        if (debug) velk_log("  event %s (%s)\n", text.c_str(), e.name);
        if (vfile_scanf(f, "%d %d", &e.minutes, &e.laps) != 2) return false;
        // Both tables must be given in full, however few opponents the series has.
        for (int32_t &p : e.moto_points)
            if (!read_int(f, p, 0, kSeriesMaxPoints)) return false;
        for (int32_t &p : e.round_points)
            if (!read_int(f, p, 0, kSeriesMaxPoints)) return false;
    }
    return true;
}

// Complete lines of N + 1 numbers in 1..N + 1, in event order; the first
// line that is not ends the reading.
void read_standings(Series &s) {
    VFile *f = vfile_open(s.standings_path.c_str(), "rb");
    if (!f) return;
    const int n = s.opponent_count;
    for (SeriesEvent &e : s.events) {
        // The line is gathered here first, so one that breaks off halfway leaves the event
        // untouched.
        int32_t positions[kSeriesEntrants];
        bool complete = true;
        for (int k = 0; k <= n && complete; ++k) {
            int v = 0;
            // The file counts places from 1 and memory from 0: with three opponents, 2 1 4 3
            // becomes 1, 0, 3, 2.
            complete = read_int(f, v, 1, n + 1);
            positions[k] = v - 1;
        }
        if (!complete) break;
        // Places beyond the last entrant are filled with n, the last position.
        std::fill(std::begin(e.positions), std::end(e.positions), n);
        std::copy(positions, positions + n + 1, e.positions);
        ++s.completed;
    }
    vfile_close(f);
}

// Whether the local player's ride counts without final results: finished,
// owing no cut-track penalty.
bool player_counts(BikeState *bike) {
    return lap_check_finished(bike) && results_cut_penalty(bike, lap_get_progress(bike)) == 0;
}

} // namespace

std::vector<Series> &series_list() { return g_series.list; }

// Works on a local Series, so out is unchanged when the definition cannot be read. A missing
// standings file is no failure: the series simply starts with no completed events. Standings come
// before the ranks, which are computed from them.
int series_load_file(const char *name, Series &out) {
    VFile *f = vfile_open((std::string("@") + name).c_str(), "rb");
    if (!f) return 0;
    Series s{};
    const bool ok = read_series(f, name, s, run_options().debug_level);
    vfile_close(f);
    if (!ok) return 0;
    s.standings_path = std::string("@") + name + "_standings";
    s.completed = 0;
    read_standings(s);
    series_compute_round_ranks(s);
    out = std::move(s);
    return 1;
}

int series_load_all() {
    g_series.list.clear();
    g_series.in_play = g_series.event_in_play = -1;
    const char *const *names = fs_name_list();
    for (const char *const *n = names; n && *n; ++n) {
        // A file that fails to load is left out of the list, and the function still returns 1.
        if (!ends_with(*n, ".series")) continue;
        Series s;
        if (series_load_file(*n, s)) g_series.list.push_back(std::move(s));
    }
    return 1;
}

// Adds up event points until an event with round points closes the round, then ranks the entrants.
// With points 25 and 22, two riders who swap first and second over two events both have 47, and
// the one ahead in the later event ranks first.
void series_compute_round_ranks(Series &s) {
    const int entrants = s.opponent_count + 1;
    int64_t totals[kSeriesEntrants] = {};
    for (int i = 0; i < s.event_count; ++i) {
        SeriesEvent &e = s.events[size_t(i)];
        // Cleared for each event, so those not yet run or inside a round hold no ranks from an
        // earlier calculation.
        std::fill(std::begin(e.round_ranks), std::end(e.round_ranks), 0);
        if (i >= s.completed) continue;
        for (int k = 0; k < entrants; ++k)
            totals[k] += e.moto_points[std::clamp(e.positions[k], 0, kSeriesEntrants - 1)];
        // No points for first place means the round goes on: the totals carry over to the next
        // event.
        if (e.round_points[0] == 0) continue;
        // Each rank goes to the best entrant not yet ranked: the same as
        // sorting by that order, which is total.
        int order[kSeriesEntrants];
        for (int k = 0; k < entrants; ++k) order[k] = k;
        std::sort(order, order + entrants, [&](int a, int b) {
            if (totals[a] != totals[b]) return totals[a] > totals[b];
            if (e.positions[a] != e.positions[b]) return e.positions[a] < e.positions[b];
            return a < b;
        });
        // round_ranks is indexed by entrant and holds the rank, the reverse of order.
        for (int rank = 0; rank < entrants; ++rank) e.round_ranks[order[rank]] = rank;
        std::fill(std::begin(totals), std::end(totals), 0);
    }
}

// Writes one line per completed event with places counted from 1, as read_standings expects. The
// file is committed only if every write succeeded, otherwise the write is aborted; a failure is
// also shown on the console.
int series_write_standings(const Series &s) {
    FsSafeWrite w;
    bool ok = fs_safe_write_open(&w, s.standings_path.c_str()) == 1;
    for (int i = 0; ok && i < s.completed; ++i) {
        const SeriesEvent &e = s.events[size_t(i)];
        for (int k = 0; k <= s.opponent_count && ok; ++k) ok = vfile_printf(w.file, "%d ", e.positions[k] + 1) > 0;
        ok = ok && vfile_puts(w.file, "\n") >= 0;
    }
    if (ok) ok = fs_safe_write_commit(&w) == 1;
    else if (w.file) fs_safe_write_abort(&w);
    if (!ok) {
        char text[1200];
        // The path is cut at 1100 characters so that the message and its closing quote fit in the
        // buffer.
        std::snprintf(text, sizeof text, "Can't write '%.1100s'", s.standings_path.c_str());
        console_print(text);
    }
    return ok ? 1 : 0;
}

int series_in_play() { return g_series.in_play; }
int series_event_in_play() { return g_series.event_in_play; }

void series_set_in_play(int series, int event) {
    g_series.in_play = series;
    g_series.event_in_play = event;
}

// Checks both indices, because series_set_in_play stores them as given. The pointer leads into the
// module's list and is valid only until that list changes.
const SeriesEvent *series_current_event() {
    const int s = g_series.in_play, e = g_series.event_in_play;
    if (s < 0 || s >= int(g_series.list.size())) return nullptr;
    const Series &series = g_series.list[size_t(s)];
    return e >= 0 && e < series.event_count ? &series.events[size_t(e)] : nullptr;
}

void series_record_event_result() {
    const int si = g_series.in_play, ei = g_series.event_in_play;
    if (si < 0) return;
    // Cleared before the checks below, so a second call for the same race records nothing, even if
    // this one gives up.
    series_set_in_play(-1, -1);
    if (si >= int(g_series.list.size())) return;
    Series &s = g_series.list[size_t(si)];
    // Only the next unplayed event is recorded, which keeps the completed events a prefix without
    // gaps.
    if (ei != s.completed || ei >= s.event_count) return;

    const int n = s.opponent_count;
    SeriesEvent &e = s.events[size_t(ei)];
    // Everyone starts in last position, and only those found in the order below get a better one.
    // Several entrants can therefore share position n.
    std::fill(std::begin(e.positions), std::end(e.positions), n);
    const bool final = race_clock().results_final != 0;
    const int count = final ? results_final_count() : results_running_order_count();
    const RunningOrderEntry *order = final ? results_final_order() : results_running_order();
    const RiderSlots &rs = rider_slots();
    // Opponents are matched by the text on their plate, so their numbers are formatted once here.
    char numbers[kSeriesEntrants][16];
    for (int i = 0; i < n; ++i) std::snprintf(numbers[i], sizeof numbers[i], "%d", s.opponents[i]);
    bool placed[kSeriesEntrants] = {};
    // Advances only when an entrant is placed, so riders outside the series leave no gap in the
    // positions.
    int next = 0;
    for (int k = 0; k < count && order; ++k) {
        const int slot = order[k].slot;
        if (slot < 0 || slot >= kRaceSlots) continue;
        BikeState *bike = rs.bikes[slot];
        if (!bike) continue;
        if (rs.kinds[slot] == kSlotLocal) {
            // Without final results the player must have finished and owe no penalty; otherwise
            // the player stays at n and the riders behind move up.
            if (!placed[n] && (final || player_counts(bike))) {
                placed[n] = true;
                e.positions[n] = next++;
            }
        } else if (rs.kinds[slot] == kSlotRobot) {
            // The first opponent of that number not yet placed.
            const char *plate = bike_get_plate_text(bike);
            for (int i = 0; i < n; ++i) {
                if (placed[i] || std::strcmp(plate, numbers[i]) != 0) continue;
                placed[i] = true;
                e.positions[i] = next++;
                break;
            }
        }
    }
    // Has to come before the next two calls, since both handle only the events below completed.
    ++s.completed;
    series_compute_round_ranks(s);
    series_write_standings(s);
}

// Fills the lineup from the last event's result, the worst place first. With two opponents and
// positions 1, 0, 2 the player (entrant 2) gets place 6, entrant 0 gets 8 and entrant 1 gets 10.
void series_event_lineup(const Series &s, int lineup[kSeriesEntrants]) {
    std::fill(lineup, lineup + kSeriesEntrants, int(kLineupEmpty));
    const int n = s.opponent_count;
    auto value = [&](int k) { return k < n ? kLineupRosterNumber + s.opponents[k] : int(kLineupHuman); };
    // With no result yet, the opponents stand in roster order with the player after them.
    if (s.completed <= 0) {
        for (int k = 0; k <= n; ++k) lineup[k] = value(k);
        return;
    }
    // The short table has 15 places, two apart, enough for 14 opponents and the player. The long
    // one starts at 10 and works outward to both sides.
    static constexpr int kFew[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
    static constexpr int kMany[] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                                    17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                                    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    const int *table = n < 15 ? kFew : kMany;
    const int table_size = n < 15 ? int(std::size(kFew)) : int(std::size(kMany));
    const SeriesEvent &last = s.events[size_t(s.completed - 1)];
    int g = 0;
    // Entrants that share a position are taken in entrant order, so each one still gets a place of
    // its own.
    for (int p = n; p >= 0; --p)
        for (int k = 0; k <= n; ++k)
            if (std::min(last.positions[k], n) == p && g < table_size) lineup[table[g++]] = value(k);
}

// Returns 0 when no event is left or when no rider slot has a bike after the start. It does not
// itself mark the event as in play, which recording depends on.
int series_start_event_of(Series &s) {
    if (s.completed >= s.event_count) return 0;
    const SeriesEvent &e = s.events[size_t(s.completed)];
    int lineup[kSeriesEntrants];
    series_event_lineup(s, lineup);
    Settings &c = config();
    c.track.index = e.track;
    net_leave_server();
    // 128 ticks make a second, so 5 minutes are 38400. The product is taken in 64 bits and
    // clamped, because the minutes come from the file without a range check.
    const int64_t ticks = std::clamp<int64_t>(int64_t(e.minutes) * 60 * 128, 0, kRaceMaxTicks);
    race_start(lineup, 0, c.record.index, int(ticks), e.laps, s.difficulty);
    for (BikeState *b : rider_slots().bikes)
        if (b) return 1;
    return 0;
}

// Splits the events into rounds, each ending at an event with round points. The last event ends a
// round in any case: first-place round points of 0, 25, 0 give the rounds 0 to 1 and 2 to 2.
std::vector<SeriesRound> series_rounds(const Series &s) {
    std::vector<SeriesRound> rounds;
    int first = 0;
    for (int i = 0; i < s.event_count; ++i) {
        if (s.events[size_t(i)].round_points[0] == 0 && i + 1 < s.event_count) continue;
        rounds.push_back({first, i});
        first = i + 1;
    }
    return rounds;
}

namespace {
// Needed because the final round may end with the list and not with points; such a round scores
// nothing.
bool closes_round(const Series &s, const SeriesRound &r) {
    return s.events[size_t(r.last)].round_points[0] != 0;
}
} // namespace

// More points come first, then the better latest rank, then the lower entrant. Different entrants
// never compare equal, so the order does not depend on the sort being stable.
int series_compare_standings(const void *pa, const void *pb) {
    const auto *a = static_cast<const StandingsRow *>(pa);
    const auto *b = static_cast<const StandingsRow *>(pb);
    if (a->total != b->total) return a->total > b->total ? -1 : 1;
    if (a->last_place != b->last_place) return a->last_place < b->last_place ? -1 : 1;
    return a->entrant < b->entrant ? -1 : (a->entrant > b->entrant ? 1 : 0);
}

std::vector<StandingsRow> series_standings_rows(const Series &s, const std::vector<SeriesRound> &rounds,
                                                int last_round) {
    const int n = s.opponent_count;
    std::vector<StandingsRow> rows(size_t(n + 1));
    // Until the sort below, row k belongs to entrant k.
    for (int k = 0; k <= n; ++k) rows[size_t(k)] = {k, 0, n};
    for (int r = 0; r <= last_round && r < int(rounds.size()); ++r) {
        const SeriesRound &round = rounds[size_t(r)];
        // A round counts only once its last event has been run and carries round points.
        if (round.last >= s.completed || !closes_round(s, round)) continue;
        const SeriesEvent &e = s.events[size_t(round.last)];
        for (StandingsRow &row : rows) {
            const int rank = std::clamp(e.round_ranks[row.entrant], 0, kSeriesEntrants - 1);
            row.total += e.round_points[rank];
            // Ends up as the rank in the latest counted round, which breaks ties on the total.
            row.last_place = rank;
        }
    }
    sort_heap(rows.data(), int(rows.size()), sizeof(StandingsRow), series_compare_standings);
    return rows;
}

// A finished round worth 22 points with places 1 and 3 reads "22 (1-3)". After only its first
// event it reads "- (1-)", and before that just "-".
std::string series_round_label(const Series &s, const SeriesRound &r, int entrant) {
    if (r.first >= s.completed) return "-";
    std::string places;
    char text[32];
    const bool complete = r.last < s.completed && closes_round(s, r);
    // Stops at the last completed event, since later ones have no positions to show.
    const int last = std::min(r.last, s.completed - 1);
    for (int i = r.first; i <= last; ++i) {
        std::snprintf(text, sizeof text, "%d", s.events[size_t(i)].positions[entrant] + 1);
        if (complete && i > r.first) places += "-";
        places += text;
        if (!complete) places += "-";
    }
    if (!complete) return "- (" + places + ")";
    const SeriesEvent &e = s.events[size_t(r.last)];
    std::snprintf(text, sizeof text, "%d",
                  e.round_points[std::clamp(e.round_ranks[entrant], 0, kSeriesEntrants - 1)]);
    return std::string(text) + " (" + places + ")";
}

void series_reset() {
    g_series.list.clear();
    g_series.in_play = g_series.event_in_play = -1;
}
