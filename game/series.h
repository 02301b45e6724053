// Points series: championships of events against a fixed field of robot
// riders, read from ".series" data files at start-up, with each series'
// results kept in a "_standings" file next to it. The event in play is
// recorded into its standings when its race ends or gives way to another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kSeriesEntrants = 40;     // opponents plus the player
constexpr int kSeriesMaxOpponents = 39; // N
constexpr int kSeriesMaxEvents = 1000;  // E; larger counts drop the file
constexpr int kSeriesMaxNumber = 999;   // opponent rider numbers 0..999
constexpr int kSeriesMaxPoints = 1000000;
constexpr int kSeriesTitleMax = 1023;

struct SeriesEvent {
    const char *name;  // interned
    int32_t track;     // index into the track list
    int32_t minutes, laps;
    int32_t moto_points[kSeriesEntrants];  // by finishing position
    int32_t round_points[kSeriesEntrants]; // by round rank; [0] == 0: closes no round
    int32_t positions[kSeriesEntrants];    // 0-based finishing position of each entrant
    int32_t round_ranks[kSeriesEntrants];  // 0-based rank in the round this event closes
};

// Entrants: the opponents 0..N-1 in file order, then the player (index N).
struct Series {
    const char *title;          // interned
    std::string standings_path; // "@" + the file's data name + "_standings"
    int32_t event_count;        // E, 1..1000
    std::vector<SeriesEvent> events;
    int32_t completed;          // 0..E
    int32_t difficulty;         // 0 Novice, 1 Amateur, 2 Expert
    int32_t opponent_count;     // N, 0..39
    int32_t opponents[kSeriesEntrants]; // rider numbers, the first N used
};

// Reads every data name ending in ".series", in name order, with its
// standings (after the track list is built). A file that cannot be read
// whole, has more than 39 opponents or names a track not in the list is
// skipped silently; at debug level each series logs "series %s (%s)\n" and
// each event "  event %s (%s)\n". Clears the series in play. Returns 1.
int series_load_all();

// The loaded series (empty when there are none).
std::vector<Series> &series_list();

// Reads one series from the data name (without "@"), standings included.
// 1 on success; 0 leaves out untouched.
int series_load_file(const char *name, Series &out);

// Ranks the entrants of every round closed by a completed event: on the
// moto points gathered since the previous round, ties by the better
// position in the closing event, then the lower entrant index.
void series_compute_round_ranks(Series &series);

// Writes the completed events' positions to the standings file (through a
// temporary file). 0 and "Can't write '...'" when it fails.
int series_write_standings(const Series &series);

// The series in play and its event, -1 when none.
int series_in_play();
int series_event_in_play();
void series_set_in_play(int series, int event);
// The event being raced for a series, or null.
const SeriesEvent *series_current_event();

// Records the result of the event in play (final order when the results are
// final, else the running order) into its standings and clears the series
// in play; does nothing when none is in play.
void series_record_event_result();

// The 40 lineup values of the series' next event (opponents as 1000 + their
// number, the player Human), seated by the last completed event's places.
void series_event_lineup(const Series &series, int lineup[kSeriesEntrants]);

// Starts the next event of the series: the Track choice takes its track and
// the race starts. 1 when a race with bikes started; 0 when the series is
// complete or the race has no bikes (its track failed to load).
int series_start_event_of(Series &series);

// ---- The standings table ------------------------------------------------------

// One round: events first..last (inclusive); last closes the round unless
// the series ends without a closing event.
struct SeriesRound {
    int first, last;
};
std::vector<SeriesRound> series_rounds(const Series &series);

// A row of the table for one page of rounds.
struct StandingsRow {
    int entrant;
    int64_t total;  // round points over the page's completed rounds up to its last round
    int last_place; // round rank in the last completed round counted, N when none
};
// sort_heap comparator: more points first, then the better last place, then
// the lower entrant index.
int series_compare_standings(const void *a, const void *b);

// The rows of the page whose last round is rounds[last_round], sorted.
std::vector<StandingsRow> series_standings_rows(const Series &series,
                                                const std::vector<SeriesRound> &rounds,
                                                int last_round);

// The cell of a round for an entrant: "%d (%d)", "%d (%d-%d)" ... when the
// round is complete, "- (3-)" while partly run, "-" before it.
std::string series_round_label(const Series &series, const SeriesRound &round, int entrant);

// No series and none in play. For tests.
void series_reset();
