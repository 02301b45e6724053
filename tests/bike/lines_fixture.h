// A robot line store made by code: timing gates giving a chosen number of
// first-lap and normal-lap sections for a track folder that needs no terrain,
// and lines built from sample lists.
#pragma once

#include "bike/autopilot/lines.h"
#include "core/fs.h"
#include "core/mem.h"
#include "game/run_options.h"
#include "tests/support/test_env.h"
#include "track/gates.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace test_support {

// Gates with A first-lap and B normal-lap sections (every entry counted)
// for track folder "linetrack".
inline void make_line_store(int A, int B) {
    track_free();
    track_state().track_folder = "linetrack";
    std::string text = "checkpoints:\n";
    for (int i = 0; i < A + B; ++i)
        text += "10 [ " + std::to_string(i * 50) + " 0 0 ] [ 1 0 0 ]\n";
    text += "firstlap:\n";
    for (int i = 0; i < A; ++i)
        text += std::to_string(i) + " ";
    text += "\nnormallap:\n";
    for (int i = 0; i < B; ++i)
        text += std::to_string(A + i) + " ";
    text += "\n";
    const std::string path = temp_home() + "/gates_for_lines";
    ASSERT_TRUE(write_file(path, text));
    gates_load(path.c_str());
    ASSERT_EQ(autopilot_section_count(), A + B);
}

// Puts samples into a line (its old ones freed) and gives it a serial.
inline void set_samples(RobotLine &l, const std::vector<RobotLineSample> &s) {
    std::free(l.samples);
    l.samples =
        static_cast<RobotLineSample *>(mem_alloc_or_exit(sizeof(RobotLineSample) * s.size()));
    std::memcpy(l.samples, s.data(), sizeof(RobotLineSample) * s.size());
    l.count = static_cast<int32_t>(s.size());
    if (l.serial == 0) l.serial = ++track_gates().robot_line_serial;
}

// n samples from (x, z) on, dx and dz apart, at speed v.
inline std::vector<RobotLineSample> straight(float x, float z, float dx, float dz, int n,
                                             float v = 30) {
    std::vector<RobotLineSample> s;
    for (int i = 0; i < n; ++i)
        s.push_back({x + dx * i, 1.0f, z + dz * i, v, 0.0f});
    return s;
}

inline std::string lines_path(const char *name) {
    char out[1024];
    const std::string data = std::string("@linetrack/") + name;
    if (!fs_write_path(data.c_str(), out, sizeof out)) return "";
    return out;
}

} // namespace test_support
