#include "bike/autopilot/plan.h"

#include "bike/autopilot/lines.h"
#include "core/mem.h"
#include "game/race.h"
#include "game/run_options.h"
#include "platform/velk_log.h"
#include "track/gates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int N = kRobotLinesPerSection;
// The least tests a line needs to be written into a lap plan.
constexpr int kPlanMinTests = 5;

int bits(unsigned x) {
    int n = 0;
    for (; x; x >>= 1)
        ++n;
    return n;
}

double horizontal_distance(const double o[3], const RobotLineSample &p) {
    return std::hypot(p.x - o[0], p.z - o[2]);
}

// Where a line ends: the centre of its last bend, its radius and speed.
struct LineEnd {
    bool ok; // at least 3 samples
    double centre[3];
    double r0, v;
};

LineEnd line_end(const RobotLine &l) {
    LineEnd e{};
    if (l.count < 3) return e;
    const RobotLineSample *s = l.samples + l.count - 3;
    autopilot_circle_center(e.centre, s[0], s[1], s[2]);
    e.r0 = horizontal_distance(e.centre, s[2]);
    e.v = std::fabs(s[2].speed);
    e.ok = true;
    return e;
}

bool chains(const LineEnd &e, const RobotLine &to) {
    if (!e.ok || to.count < 2) return false;
    // The tests in order of cost: most pairs fail one of the first.
    if (!(e.v <= std::fabs(to.samples[0].speed) + 15)) return false;
    const double d0 = horizontal_distance(e.centre, to.samples[0]);
    if (!(std::max(e.r0 - 2.5, 0.0) <= d0 && d0 <= e.r0 + 2.5)) return false;
    const double d1 = horizontal_distance(e.centre, to.samples[1]);
    return std::fabs(d1 - d0) <= 2;
}

// The chain flags from the lines of section k to those of section k + 1
// (race numbers).
void chain_matrix(bool out[N][N], int k) {
    const RobotLine *from = autopilot_section_lines(autopilot_fold_section(k));
    const RobotLine *to = autopilot_section_lines(autopilot_fold_section(k + 1));
    for (int i = 0; i < N; ++i) {
        const LineEnd e = line_end(from[i]);
        for (int j = 0; j < N; ++j)
            out[i][j] = chains(e, to[j]);
    }
}

int serial_if_tested(const RobotLine &l) {
    return l.tests >= kPlanMinTests ? l.serial : 0;
}

// Fills row entries first + 1 .. first + steps from the back tables, walking
// back from line `end` of the section after the last, for start line a; then
// entry first with line a. A broken chain leaves 0 from there to the start.
void trace(int32_t *row, const PlanBackTable *back, int first, int steps, int a, int end,
           bool reached) {
    const RobotLine *start = autopilot_section_lines(autopilot_fold_section(first));
    int cur = end;
    bool broken = !reached;
    for (int c = steps; c >= 1; --c) {
        const int line = broken ? kPlanNoLine : back[c - 1][a][cur];
        if (line == kPlanNoLine) broken = true;
        row[first + c] = broken ? 0
                                : serial_if_tested(autopilot_section_lines(
                                      autopilot_fold_section(first + c))[line]);
        cur = line;
    }
    row[first] = broken ? 0 : serial_if_tested(start[a]);
}

} // namespace

void autopilot_circle_center(double out[3], const RobotLineSample &a, const RobotLineSample &b,
                             const RobotLineSample &c) {
    const double mx = (double(a.x) + b.x) / 2, mz = (double(a.z) + b.z) / 2;
    const double px = double(b.z) - a.z, pz = -(double(b.x) - a.x);
    const double hx = (double(c.x) - b.x) / 2, hz = (double(c.z) - b.z) / 2;
    const double den = px * hx + pz * hz;
    double s = 1e6;
    if (std::fabs(den) > 1e-6) s = ((b.x + hx - mx) * hx + (b.z + hz - mz) * hz) / den;
    out[0] = mx + px * s;
    out[1] = a.y;
    out[2] = mz + pz * s;
}

bool autopilot_lines_chain(const RobotLine &from, const RobotLine &to) {
    return chains(line_end(from), to);
}

// Plan type 0 and 1 want well-tested lines, 2 takes any tested line and
// fears failures most; 3 ranks lines by how little they have been tried.
int autopilot_line_cost(const RobotLine &l, int plan_type) {
    if (plan_type == 3) {
        const int64_t tries = int64_t(l.tests) + 4 * int64_t(l.fails);
        if (int64_t(l.tests) + l.fails >= 6 && int64_t(l.fails) > 4 * int64_t(l.tests))
            return 100000;
        return tries == 0
                   ? 0
                   : 1000 * (bits(static_cast<unsigned>(std::min<int64_t>(tries, UINT32_MAX))) + 4);
    }
    const int needs = plan_type == 2 ? 1 : 5;
    if (l.tests < needs) return kRobotLineNoTime;
    const float mean = float(l.sum_1) / float(l.tests);
    const float f = float(l.fails) / (float(l.tests) + float(l.fails));
    const float weight = plan_type == 2 ? 4.0f : plan_type == 1 ? 1.1428572f : 1.0f;
    const float cost = mean + float(kRobotLineFailPenalty) * std::clamp(f * weight, 0.0f, 1.0f);
    // Kept below int range; such a mean never makes a chain anyway.
    return static_cast<int>(std::min(cost, float(kPlanNoChain)));
}

void autopilot_plan_sections(PlanBackTable *back, PlanCostTable &D, int s0, int n, int plan_type) {
    if (autopilot_section_count() == 0 || n < 1 || s0 < 0) return;
    bool link[N][N];
    int cost[N];
    {
        const RobotLine *lines = autopilot_section_lines(autopilot_fold_section(s0));
        for (int i = 0; i < N; ++i)
            cost[i] = autopilot_line_cost(lines[i], plan_type);
        chain_matrix(link, s0);
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j)
                D[i][j] = link[i][j] ? cost[i] : kPlanNoChain;
    }
    for (int k = s0 + 1; k < s0 + n; ++k) {
        const RobotLine *lines = autopilot_section_lines(autopilot_fold_section(k));
        for (int i = 0; i < N; ++i)
            cost[i] = autopilot_line_cost(lines[i], plan_type);
        chain_matrix(link, k);
        // The lines leading into each line j, in line order: few of all.
        uint8_t into[N][N];
        int into_count[N];
        for (int j = 0; j < N; ++j) {
            into_count[j] = 0;
            for (int i = 0; i < N; ++i)
                if (link[i][j]) into[j][into_count[j]++] = static_cast<uint8_t>(i);
        }
        PlanBackTable &step = back[k - s0 - 1];
        for (int a = 0; a < N; ++a) {
            int32_t row[N];
            for (int j = 0; j < N; ++j) {
                int32_t best = kPlanNoChain;
                uint8_t from = kPlanNoLine;
                for (int x = 0; x < into_count[j]; ++x) {
                    const int i = into[j][x];
                    const int32_t c = cost[i] + D[a][i];
                    if (c < best) {
                        best = c;
                        from = static_cast<uint8_t>(i);
                    }
                }
                row[j] = best;
                step[a][j] = from;
            }
            std::memcpy(D[a], row, sizeof row);
        }
    }
}

namespace {

// Minima kept from earlier plans, by (s0, plan type) into a small table.
struct PlanMinima {
    bool valid;
    int s0, n, plan_type, tick;
    uint64_t version;
    const RobotLine *store;
    int32_t minima[N];
};
constexpr int kPlanCacheSize = 64;
struct PlanCache {
    PlanMinima entries[kPlanCacheSize];
    PlanBackTable back[16];
    PlanCostTable D;
    bool off;
};
PlanCache g_plan_cache;

} // namespace

void autopilot_plan_cache_enable(int on) {
    g_plan_cache.off = on == 0;
    for (PlanMinima &e : g_plan_cache.entries)
        e.valid = false;
}

void autopilot_plan_minima(int32_t out[N], int s0, int n, int plan_type) {
    if (autopilot_section_count() == 0 || n < 1 || s0 < 0) return;
    PlanCache &c = g_plan_cache;
    const int tick = race_clock().tick;
    const uint64_t version = autopilot_lines_version();
    const RobotLine *store = track_gates().robot_lines;
    PlanMinima &e = c.entries[unsigned(s0 * 4 + (plan_type & 3)) % kPlanCacheSize];
    const bool usable = !c.off && n <= 17;
    if (usable && e.valid && e.s0 == s0 && e.n == n && e.plan_type == plan_type && e.tick == tick &&
        e.version == version && e.store == store) {
        std::memcpy(out, e.minima, sizeof e.minima);
        return;
    }
    PlanBackTable *back = c.back;
    PlanBackTable *big = nullptr;
    if (n - 1 > 16) {
        big = static_cast<PlanBackTable *>(
            mem_alloc_or_exit(sizeof(PlanBackTable) * static_cast<size_t>(n - 1)));
        back = big;
    }
    autopilot_plan_sections(back, c.D, s0, n, plan_type);
    std::free(big);
    for (int i = 0; i < N; ++i)
        out[i] = *std::min_element(c.D[i], c.D[i] + N);
    if (!usable) return;
    e = PlanMinima{true, s0, n, plan_type, tick, version, store, {}};
    std::memcpy(e.minima, out, sizeof e.minima);
}

void autopilot_plan_lap(int32_t *row, int plan_type) {
    const TimingGates &g = track_gates();
    if (!g.robot_lines) return;
    const int A = g.first_lap_sections, B = g.normal_lap_sections;
    auto *back = static_cast<PlanBackTable *>(
        mem_alloc_or_exit(sizeof(PlanBackTable) * static_cast<size_t>(std::max(A, B))));
    PlanCostTable D;

    // Normal lap: a closed chain from a line of section A back to itself.
    autopilot_plan_sections(back, D, A, B, plan_type);
    int b = 0;
    for (int i = 1; i < N; ++i)
        if (D[i][i] < D[b][b]) b = i;
    const int normal_cost = D[b][b];
    trace(row, back, A, B - 1, b, b, normal_cost < kPlanNoChain);

    // First lap: the best start onto the normal lap's first line.
    autopilot_plan_sections(back, D, 0, A, plan_type);
    int m = 0;
    for (int i = 1; i < N; ++i)
        if (D[i][b] < D[m][b]) m = i;
    const int first_cost = D[m][b];
    trace(row, back, 0, A - 1, m, b, first_cost < kPlanNoChain);

    std::free(back);
    if (run_options().debug_level != 0) {
        velk_log("First lap: %f\n", first_cost * (1.0 / 128));
        velk_log("Normal lap: %f\n", normal_cost * (1.0 / 128));
    }
}

void autopilot_plan_all_skills() {
    TimingGates &g = track_gates();
    const int sections = autopilot_section_count();
    if (sections == 0 || !g.lap_plan) return;
    for (int type = 0; type < kLapPlanRows; ++type)
        autopilot_plan_lap(g.lap_plan + static_cast<size_t>(type) * sections, type);
}
