// Test support: every test runs with its own fresh home.
#pragma once

#include <string>

namespace test_support {

// The folder made for the running test; HOME, XDG_DATA_HOME, ZV_HOME and
// VELK_LOGFILE point into it. Removed when the test ends.
const std::string &temp_home();

// Writes a whole file (creating parent folders); false on failure.
bool write_file(const std::string &path, const std::string &bytes);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string &path);

// The newest n console lines, oldest first, each followed by "|" (for
// failure messages).
std::string recent_console(int n = 8);

// Creates the gtest listener that lays a fresh folder per test.
void install_temp_home_listener();

} // namespace test_support
