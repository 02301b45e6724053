#include "bike/autopilot/lines.h"

#include "bike/autopilot/plan.h"
#include "core/fs.h"
#include "core/mem.h"
#include "core/vfile.h"
#include "game/run_options.h"
#include "platform/velk_log.h"
#include "track/gates.h"
#include "track/track.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kFileNames[kRobotSkillLevels] = {"lines_novice", "lines_amateur",
                                                       "lines_expert"};
// Statistics are halved into these bounds when a file is read.
constexpr int kMaxSum = 100000000;
constexpr int kMaxCount = 65535;
// Lines at or above this count in a first-lap section are thinned.
constexpr int kPruneAt = 44;

struct LinesModule {
    int loaded_skill = -1; // the file to write back; -1 = none loaded
};
LinesModule g_lines;

bool valid_name(const char *name) {
    if (!name) return false;
    for (const char *n : kFileNames)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

std::string track_file(const char *name) {
    return std::string("@") + track_state().track_folder + "/" + name;
}

bool empty(const RobotLine &l) {
    return l.count <= 0;
}

int64_t expected_time(const RobotLine &l) {
    if (l.tests < 1)
        return static_cast<int64_t>(l.recorded_2) * 5 / 4 +
               (l.fails >= 1 ? kRobotLineFailPenalty : 0);
    return l.sum_2 / l.tests + static_cast<int64_t>(kRobotLineFailPenalty) * l.fails /
                                   (static_cast<int64_t>(l.tests) + l.fails);
}

// Halves the run statistics of a line read from a file until they fit.
void bring_into_range(RobotLine &l) {
    for (int pass = 0;
         pass < 17 && (l.sum_2 > kMaxSum || l.tests > kMaxCount || l.fails > kMaxCount); ++pass) {
        if (l.tests >= 2) {
            const int h = l.tests / 2;
            l.sum_1 = h * (l.sum_1 / l.tests);
            l.sum_2 = h * (l.sum_2 / l.tests);
            l.tests = h;
        }
        l.fails /= 2;
    }
    if (l.sum_1 > kMaxSum) l.sum_1 = kMaxSum;
    if (l.sum_2 > kMaxSum) l.sum_2 = kMaxSum;
    if (l.tests > kMaxCount) l.tests = kMaxCount;
    if (l.fails > kMaxCount) l.fails = kMaxCount;
}

float dist2(const RobotLineSample &a, const RobotLineSample &b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Among lines crossed equally often, the one to drop: a tested line before
// an untested one, then the slower mean or recorded two-section time.
bool drop_before(const RobotLine &l, const RobotLine &candidate) {
    if (l.tests > 0 && candidate.tests <= 0) return true;
    if (l.tests > 0 && candidate.tests > 0)
        return l.sum_2 / l.tests < candidate.sum_2 / candidate.tests;
    if (l.tests <= 0 && candidate.tests <= 0) return l.recorded_2 < candidate.recorded_2;
    return false;
}

// Segments of a line are tested in chunks of this many, each with the box
// of its points in the x-z plane: two chunks whose boxes are apart cannot
// hold crossing segments.
constexpr int kChunkSegments = 16;
// Boxes grow by this much (ft) so that segments meeting within the float
// rounding of their crossing test are still tested.
constexpr float kBoxPad = 1.0f / 64.0f;
// The most segment pairs the pruning of one section tests. Real lines need a
// small part of it (their boxes keep apart); lines made to cost more, such as
// dozens of parallel lines weaving round each other, count as not crossing
// once it is spent, so race start stays fast.
constexpr int64_t kPruneTestBudget = int64_t(1) << 22;

struct Box {
    float x0, x1, z0, z1;
};

bool boxes_meet(const Box &a, const Box &b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

// The padded box of samples first..last of a line.
Box box_of(const RobotLine &l, int first, int last) {
    Box b{l.samples[first].x, l.samples[first].x, l.samples[first].z, l.samples[first].z};
    for (int k = first + 1; k <= last; ++k) {
        b.x0 = std::fmin(b.x0, l.samples[k].x);
        b.x1 = std::fmax(b.x1, l.samples[k].x);
        b.z0 = std::fmin(b.z0, l.samples[k].z);
        b.z1 = std::fmax(b.z1, l.samples[k].z);
    }
    b.x0 -= kBoxPad, b.z0 -= kBoxPad;
    b.x1 += kBoxPad, b.z1 += kBoxPad;
    return b;
}

// The chunk boxes of a line (empty below 2 samples) and its whole box.
struct LineBoxes {
    std::vector<Box> chunks;
    Box all{};
};

LineBoxes line_boxes(const RobotLine &l) {
    LineBoxes out;
    if (l.count < 2) return out;
    const int segments = l.count - 1;
    for (int c = 0; c * kChunkSegments < segments; ++c) {
        const int first = c * kChunkSegments;
        const int last = std::min(first + kChunkSegments, segments);
        out.chunks.push_back(box_of(l, first, last));
    }
    out.all = box_of(l, 0, l.count - 1);
    return out;
}

// Whether a and b cross, testing only segments in chunks whose boxes meet;
// budget counts the segment pairs tested and stops the test at 0.
bool lines_cross_boxed(const RobotLine &a, const LineBoxes &ba, const RobotLine &b,
                       const LineBoxes &bb, int64_t &budget) {
    if (ba.chunks.empty() || bb.chunks.empty() || !boxes_meet(ba.all, bb.all)) return false;
    for (size_t ca = 0; ca < ba.chunks.size(); ++ca) {
        if (!boxes_meet(ba.chunks[ca], bb.all)) continue;
        const int i0 = int(ca) * kChunkSegments;
        const int i1 = std::min(i0 + kChunkSegments, a.count - 1);
        for (size_t cb = 0; cb < bb.chunks.size(); ++cb) {
            if (!boxes_meet(ba.chunks[ca], bb.chunks[cb])) continue;
            const int j0 = int(cb) * kChunkSegments;
            const int j1 = std::min(j0 + kChunkSegments, b.count - 1);
            if (budget < int64_t(i1 - i0) * (j1 - j0)) {
                budget = 0;
                return false;
            }
            budget -= int64_t(i1 - i0) * (j1 - j0);
            for (int i = i0; i < i1; ++i)
                for (int j = j0; j < j1; ++j) {
                    const RobotLineSample &p = a.samples[i], &q = a.samples[i + 1];
                    const RobotLineSample &r = b.samples[j], &s = b.samples[j + 1];
                    if (autopilot_points_straddle_line(p, q, r, s) &&
                        autopilot_points_straddle_line(r, s, p, q))
                        return true;
                }
        }
    }
    return false;
}

// One sample as "[x y z] speed lean\n", each number in the shortest form
// that reads back as the same float; formatted without printf, as a full
// store holds a quarter of a million samples.
void write_sample(VFile *f, const RobotLineSample &p) {
    char line[256];
    char *at = line, *const end = line + sizeof line;
    const float v[5] = {p.x, p.y, p.z, p.speed, p.lean};
    static const char kAfter[5] = {' ', ' ', ']', ' ', '\n'};
    *at++ = '[';
    for (int i = 0; i < 5; ++i) {
        at = std::to_chars(at, end - 2, v[i]).ptr;
        *at++ = kAfter[i];
        if (i == 2) *at++ = ' ';
    }
    vfile_write(f, line, int(at - line));
}

void prune_section(RobotLine *lines) {
    auto live = [&] {
        int n = 0;
        for (int i = 0; i < kRobotLinesPerSection; ++i)
            n += !empty(lines[i]);
        return n;
    };
    if (live() < kPruneAt) return;
    // Which lines cross: the lines do not change while they are thinned, so
    // every pair is tested once (crossing is symmetric).
    LineBoxes boxes[kRobotLinesPerSection];
    for (int i = 0; i < kRobotLinesPerSection; ++i)
        boxes[i] = line_boxes(lines[i]);
    bool cross[kRobotLinesPerSection][kRobotLinesPerSection] = {};
    int64_t budget = kPruneTestBudget;
    for (int i = 0; i < kRobotLinesPerSection; ++i)
        for (int j = i + 1; j < kRobotLinesPerSection && budget > 0; ++j)
            cross[i][j] = cross[j][i] =
                lines_cross_boxed(lines[i], boxes[i], lines[j], boxes[j], budget);
    // The count follows the lines really left, so a pass that finds no
    // crossed line does not stop the thinning early.
    while (live() >= kPruneAt) {
        int candidate = -1, most = 0;
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            if (lines[i].count < 2) continue;
            int crossings = 0;
            for (int j = 0; j < kRobotLinesPerSection; ++j)
                crossings += j != i && lines[j].count >= 2 && cross[i][j];
            if (crossings < 1) continue;
            if (crossings > most ||
                (crossings == most && drop_before(lines[i], lines[candidate]))) {
                candidate = i;
                most = crossings;
            }
        }
        if (candidate >= 0) autopilot_line_clear(&lines[candidate]);
        const int evict = autopilot_pick_evict_slot(lines);
        if (evict >= 0) autopilot_line_clear(&lines[evict]);
        if (candidate < 0 && evict < 0) break;
    }
}

} // namespace

const char *autopilot_lines_file_name(int skill) {
    return skill >= 0 && skill < kRobotSkillLevels ? kFileNames[skill] : nullptr;
}

int autopilot_section_count() {
    const TimingGates &g = track_gates();
    return g.robot_lines ? g.first_lap_sections + g.normal_lap_sections : 0;
}

int autopilot_fold_section(int k) {
    const TimingGates &g = track_gates();
    if (!g.robot_lines || k < 0) return -1;
    if (k < g.first_lap_sections) return k;
    return g.first_lap_sections + (k - g.first_lap_sections) % g.normal_lap_sections;
}

RobotLine *autopilot_section_lines(int s) {
    if (s < 0 || s >= autopilot_section_count()) return nullptr;
    return track_gates().robot_lines + static_cast<size_t>(s) * kRobotLinesPerSection;
}

void autopilot_line_clear(RobotLine *line) {
    std::free(line->samples);
    line->samples = nullptr;
    line->count = 0;
    line->recorded_1 = line->recorded_2 = kRobotLineNoTime;
    line->tests = 0;
    line->best_1 = line->best_2 = kRobotLineNoTime;
    line->sum_1 = line->sum_2 = 0;
    line->fails = 0;
    line->serial = 0;
}

void autopilot_lines_clear_all() {
    const int sections = autopilot_section_count();
    RobotLine *lines = track_gates().robot_lines;
    for (int i = 0; i < sections * kRobotLinesPerSection; ++i)
        autopilot_line_clear(&lines[i]);
}

int autopilot_line_read(VFile *file, RobotLine *line) {
    int h[9];
    if (line) autopilot_line_clear(line);
    if (vfile_scanf(file, " %d %d %d %d %d %d %d %d %d ", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5],
                    &h[6], &h[7], &h[8]) != 9)
        return 0;
    for (int v : h)
        if (v < 0) return 0;
    const int count = h[0];
    if (count < 1 || count > kRobotLineMaxSamples) return 0;
    RobotLineSample *samples =
        line ? static_cast<RobotLineSample *>(mem_alloc_or_exit(sizeof(RobotLineSample) * count))
             : nullptr;
    for (int i = 0; i < count; ++i) {
        RobotLineSample s;
        // The reader refuses "nan", "inf" and values beyond a float.
        if (vfile_scanf(file, " [ %f %f %f ] %f %f ", &s.x, &s.y, &s.z, &s.speed, &s.lean) != 5 ||
            !std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) ||
            !std::isfinite(s.speed) || !std::isfinite(s.lean)) {
            std::free(samples);
            return 0;
        }
        if (samples) samples[i] = s;
    }
    if (!line) return 1;
    line->samples = samples;
    line->count = count;
    line->recorded_1 = h[1];
    line->recorded_2 = h[2];
    line->tests = h[3];
    line->best_1 = h[4];
    line->best_2 = h[5];
    line->sum_1 = h[6];
    line->sum_2 = h[7];
    line->fails = h[8];
    line->serial = ++track_gates().robot_line_serial;
    bring_into_range(*line);
    return 1;
}

int autopilot_lines_read(const char *name) {
    const int sections = autopilot_section_count();
    if (sections == 0 || !valid_name(name)) return 0;
    autopilot_lines_clear_all();
    const std::string file_name = track_file(name);
    VFile *f = vfile_open(file_name.c_str(), "rb");
    if (!f) return 0;
    int header = 0, stored = 0;
    if (vfile_scanf(f, "ct03 %d ", &header) != 1 || header != sections) {
        vfile_close(f);
        return 0;
    }
    const int debug = run_options().debug_level;
    for (int s = 0; s < sections; ++s) {
        int n = 0;
        if (vfile_scanf(f, " %d ", &n) != 1 || n < 0) {
            velk_log("%s: bad line count for section %d; the rest is ignored\n", file_name.c_str(),
                     s);
            break;
        }
        if (debug > 0) velk_log("%d: %d\n", s, n);
        RobotLine *lines = autopilot_section_lines(s);
        bool bad = false;
        for (int i = 0; i < n && !bad; ++i) {
            RobotLine *into = i < kRobotLinesPerSection ? &lines[i] : nullptr;
            if (!autopilot_line_read(f, into)) {
                velk_log("%s: bad line %d of section %d; the rest is ignored\n", file_name.c_str(),
                         i, s);
                bad = true;
            } else if (into) {
                ++stored;
            }
        }
        if (bad) break;
    }
    vfile_close(f);
    return stored;
}

int autopilot_lines_save(const char *name) {
    const int sections = autopilot_section_count();
    if (!run_options().learn || sections == 0 || !valid_name(name)) return 0;
    const std::string file_name = track_file(name);
    FsSafeWrite w;
    if (!fs_safe_write_open(&w, file_name.c_str())) {
        velk_log("Can't write '%s'\n", file_name.c_str());
        return 0;
    }
    VFile *f = w.file;
    vfile_printf(f, "ct03 %d\n", sections);
    for (int s = 0; s < sections; ++s) {
        const RobotLine *lines = autopilot_section_lines(s);
        int n = 0;
        for (int i = 0; i < kRobotLinesPerSection; ++i)
            n += !empty(lines[i]);
        vfile_printf(f, "%d\n", n);
        for (int i = 0; i < kRobotLinesPerSection; ++i) {
            const RobotLine &l = lines[i];
            if (empty(l)) continue;
            vfile_printf(f, "%d %d %d %d %d %d %d %d %d\n", l.count, l.recorded_1, l.recorded_2,
                         l.tests, l.best_1, l.best_2, l.sum_1, l.sum_2, l.fails);
            for (int k = 0; k < l.count; ++k) write_sample(f, l.samples[k]);
        }
    }
    if (!fs_safe_write_commit(&w)) {
        velk_log("Can't write '%s'\n", file_name.c_str());
        return 0;
    }
    return 1;
}

bool autopilot_points_straddle_line(const RobotLineSample &a, const RobotLineSample &b,
                                    const RobotLineSample &c, const RobotLineSample &d) {
    const float nx = a.z - b.z, nz = b.x - a.x;
    const bool d_side = nx * (d.x - b.x) + nz * (d.z - b.z) >= 0;
    const bool c_side = nx * (c.x - a.x) + nz * (c.z - a.z) >= 0;
    return d_side != c_side;
}

bool autopilot_lines_cross(const RobotLine &a, const RobotLine &b) {
    for (int i = 0; i + 1 < a.count; ++i) {
        const RobotLineSample &p = a.samples[i], &q = a.samples[i + 1];
        for (int j = 0; j + 1 < b.count; ++j) {
            const RobotLineSample &r = b.samples[j], &s = b.samples[j + 1];
            if (autopilot_points_straddle_line(p, q, r, s) &&
                autopilot_points_straddle_line(r, s, p, q))
                return true;
        }
    }
    return false;
}

void autopilot_lines_prune() {
    const TimingGates &g = track_gates();
    if (!g.robot_lines) return;
    for (int s = 0; s < g.first_lap_sections; ++s)
        prune_section(autopilot_section_lines(s));
}

int autopilot_line_expected_time(const RobotLine *line) {
    const int64_t e = expected_time(*line);
    return e > INT32_MAX ? INT32_MAX : static_cast<int>(e);
}

int autopilot_pick_evict_slot(const RobotLine *lines) {
    int64_t score[kRobotLinesPerSection];
    int proven = 0;
    for (int i = 0; i < kRobotLinesPerSection; ++i) {
        const RobotLine &l = lines[i];
        score[i] = expected_time(l);
        proven += l.fails < l.tests;
        // A line with no other starting near it is worth keeping.
        bool crowded = false;
        for (int j = 0; j < kRobotLinesPerSection && !empty(l) && !crowded; ++j)
            crowded = j != i && !empty(lines[j]) && dist2(lines[j].samples[0], l.samples[0]) < 4;
        if (!crowded) score[i] = score[i] * 3 / 4;
    }
    int best = -1;
    for (int i = 0; i < kRobotLinesPerSection; ++i) {
        const RobotLine &l = lines[i];
        if (empty(l) || (proven < 23 && l.fails < l.tests)) continue;
        if (best < 0 || score[i] > score[best]) best = i;
    }
    return best;
}

// ---- Race start and shutdown ------------------------------------------------

void autopilot_lines_remember() {
    if (autopilot_section_count() == 0) return;
    if (g_lines.loaded_skill >= 0) autopilot_lines_save(kFileNames[g_lines.loaded_skill]);
    autopilot_lines_clear_all();
}

void autopilot_lines_load(int skill) {
    if (skill < 0 || skill >= kRobotSkillLevels) return;
    g_lines.loaded_skill = skill;
    autopilot_lines_read(kFileNames[skill]);
}

void autopilot_lines_analyze() {
    autopilot_lines_prune();
    autopilot_plan_all_skills();
}

void autopilot_lines_shutdown() {
    if (g_lines.loaded_skill >= 0) autopilot_lines_save(kFileNames[g_lines.loaded_skill]);
    autopilot_lines_clear_all();
}

int autopilot_lines_loaded_skill() {
    return g_lines.loaded_skill;
}

void autopilot_lines_reset() {
    g_lines = LinesModule{};
}
