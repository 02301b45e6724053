/*
 * Gives each test a throwaway home folder and small helpers for files and console text. A gtest
 * listener makes the folder and points the environment at it before the fixture is set up, and
 * removes it after the fixture's teardown. The folder's path is shared through g_home, which is
 * empty between tests.
 */
#include "tests/support/test_env.h"

#include "core/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace test_support {
namespace {

std::string g_home;

class TempHomeListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override {
        char pattern[] = "/tmp/skorvan-test-XXXXXX";
        // mkdtemp writes the final name into pattern, so it must be a writable array. Without a
        // folder the run aborts, since tests would otherwise use the caller's real home.
        const char *dir = mkdtemp(pattern);
        if (!dir) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_home = dir;
        const std::string data = g_home + "/data";
        std::filesystem::create_directories(data);
        setenv("HOME", g_home.c_str(), 1);
        setenv("XDG_DATA_HOME", (g_home + "/xdg").c_str(), 1);
        setenv("ZV_HOME", data.c_str(), 1);
        setenv("VELK_LOGFILE", (g_home + "/log.txt").c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo &) override {
        std::error_code ec;
        // The error code keeps a failed removal from throwing out of the listener.
        std::filesystem::remove_all(g_home, ec);
        g_home.clear();
    }
};

} // namespace

const std::string &temp_home() { return g_home; }

bool write_file(const std::string &path, const std::string &bytes) {
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void install_temp_home_listener() {
    // gtest takes ownership of the listener and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new TempHomeListener);
}

std::string recent_console(int n) {
    std::string out;
    // Index 0 is the newest line, so counting down gives oldest first.
    for (int i = n - 1; i >= 0; --i) {
        const char *line = console_line_back(i);
        if (line && *line) out += std::string(line) + "|";
    }
    return out;
}

} // namespace test_support
