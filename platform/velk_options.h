// Platform options from the VELK_OPTIONS environment variable, written as
// bracketed items such as "[threaded:yes][sound-rate:44100]".
#pragma once

// 1 for "yes"/"on", 0 for "no"/"off" right after "[name:" and closed by "]";
// the default when the option is absent. Any other value logs
// "unrecognized setting for <name>" and gives the default.
int velk_option_bool(const char *name, int default_value);

// A decimal integer right after "[name:" (leading blanks and a sign allowed,
// the closing bracket need not follow); the default when absent. No digits
// logs "unrecognized setting for <name>" and gives the default.
int velk_option_int(const char *name, int default_value);

// Forgets the options text so the next call reads VELK_OPTIONS again. For tests.
void velk_options_reset();
