// The robot line store of the loaded track (track_gates().robot_lines: 45
// lines per track section, first-lap sections first), the lines files that
// keep it between runs ("ct03" text, one file per robot skill), the pruning
// after a load and the two rating rules: the expected time of a line and the
// choice of a line to evict.
#pragma once

#include "bike/autopilot/robot_line.h"

#include <cstdint>

struct VFile;

// The 5-second penalty of a failed robot run, in ticks.
constexpr int kRobotLineFailPenalty = 640;
// "No time" for recorded and best times of an empty line, and the cost of no
// chain in planning.
constexpr int kRobotLineNoTime = 1000000;
// The most samples a line may hold, learnt or read: a sample every 32 ticks
// gives 64 s for one section, four times the longest section of the shipped
// tracks (a section ends at every counted gate). A rider slower than that is
// no line worth following, and a lines file full of such lines still loads,
// prunes and plans within half a second at race start.
constexpr int kRobotLineMaxSamples = 256;
constexpr int kRobotSkillLevels = 3;

// "lines_novice", "lines_amateur", "lines_expert" for skill 0, 1, 2; null
// for any other index.
const char *autopilot_lines_file_name(int skill);

// Section k of a race folded into the store: first-lap sections as they
// are, later ones onto the shared normal-lap sections. -1 without a store
// or for k < 0.
int autopilot_fold_section(int k);
// The 45 lines of store section s (0 .. A + B - 1), null without a store or
// outside it.
RobotLine *autopilot_section_lines(int s);
// Sections of the store (A + B), 0 without one.
int autopilot_section_count();

// Frees the samples and resets every field but last_picked.
void autopilot_line_clear(RobotLine *line);
// Clears every line of the store; nothing without one.
void autopilot_lines_clear_all();

// Reads one line: the header " %d %d %d %d %d %d %d %d %d " and count
// samples " [ %f %f %f ] %f %f ". With line null it is parsed and dropped.
// 1 when the whole line was read; 0 on a short or bad header (negative
// values, a count of 0 or above kRobotLineMaxSamples) or a bad sample
// (missing, non-finite), leaving *line empty. On success the statistics are
// brought into range and the line takes the next serial.
int autopilot_line_read(VFile *file, RobotLine *line);

// Reads the lines file `name` of the current track into the cleared store
// (the lines past 45 of a section are read and dropped). A missing file or
// one for another section count gives no lines, without a message; reading
// stops at the first bad item with a log line and keeps what came before.
// Returns the lines stored.
int autopilot_lines_read(const char *name);

// Writes the whole store to the lines file `name` of the current track,
// through a temporary file renamed into place. Nothing when learning is off,
// without a store, or for a name that is not a lines file. 1 when written.
int autopilot_lines_save(const char *name);

// Two lines cross when a segment of one and a segment of the other cross in
// the x-z plane.
bool autopilot_lines_cross(const RobotLine &a, const RobotLine &b);
// Thins every first-lap section holding 44 or more lines, two per pass (the
// most-crossed line and the one the eviction rule picks), until at most 43
// remain.
void autopilot_lines_prune();

// Expected two-section time of a line in ticks: untested, recorded_2 x 5/4
// plus the penalty once it failed; tested, the mean plus the penalty
// weighted by the share of failed runs. Empty lines give 1250000.
int autopilot_line_expected_time(const RobotLine *line);
// The slot 0..44 of a section's lines to replace, or -1 when none qualifies.
int autopilot_pick_evict_slot(const RobotLine *lines);
// true when c and d lie on opposite sides of the line through a and b in the
// x-z plane (a point on the line counts with the non-negative side).
bool autopilot_points_straddle_line(const RobotLineSample &a, const RobotLineSample &b,
                                    const RobotLineSample &c, const RobotLineSample &d);

// ---- Race start and shutdown ------------------------------------------------

// "Remembering lines...": the lines of the skill loaded last are written
// back (learning allowing) and the store is emptied. Call while the track
// they belong to is still loaded.
void autopilot_lines_remember();
// Loads the skill's lines file of the track just loaded; the skill index is
// kept so the same file is written back. A skill outside 0..2 loads nothing.
void autopilot_lines_load(int skill);
// "Analyzing lines...": pruning, then the lap plans of every skill.
void autopilot_lines_analyze();
// Program end: the loaded lines are written once more and the store emptied.
void autopilot_lines_shutdown();
// The skill whose file is loaded, -1 before the first load.
int autopilot_lines_loaded_skill();
// Forgets the loaded skill. For tests.
void autopilot_lines_reset();
