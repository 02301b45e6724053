// The platform log: one time-stamped line per message in the file named by
// VELK_LOGFILE or by the program's first log request, and the last error.
#pragma once

#include <cstdarg>

// Writes one line "[h:mm:ss.hh] " + the formatted message (which carries its
// own newline) and flushes. The first call of the run chooses the file: a
// format beginning "VELK_LOGFILE=" is a request naming the file (taken
// literally, never formatted, never written); VELK_LOGFILE wins over it; with
// neither the log stays silent for the run. A name may begin with ">"
// (truncate) or ">>" (append). Returns the fflush result, 0 when nothing is
// written. Safe from any thread: each line is written whole.
int velk_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
int velk_log_v(const char *format, va_list args);

// The same request as a first velk_log("VELK_LOGFILE=...") without passing a
// path through a printf format.
int velk_log_request_file(const char *path);

// Logs "Error: %s\n" and keeps a copy of the text as the last error.
void velk_error(const char *text);

// The last error text, "Unknown" before any.
const char *velk_last_error();

// The line prefix "[h:mm:ss.hh] " for a clock time, at most 63 characters.
void velk_log_prefix(int seconds, int microseconds, char out[64]);

// Forgets the chosen log file and the last error, so the next call chooses
// again. For tests.
void velk_log_reset();
