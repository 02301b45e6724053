/*
 * Keeps one process-wide log state behind a mutex and takes each message through formatting,
 * choice of file, time prefix and write. The variadic entry hands over to the va_list one, which
 * formats before locking, opens the file if no call has tried yet, then writes through a helper
 * that expects the lock to be held. A file request shares the opening path but adds no message of
 * its own. Error reporting logs first and then stores its text under a second lock.
 */
#include "platform/velk_log.h"

#include "platform/velk_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kRequestPrefix = "VELK_LOGFILE=";

struct LogState {
    std::mutex lock; // the whole line goes out in one write under it
    bool opened = false;
    FILE *file = nullptr;
    std::string last_error = "Unknown";
};

// Built on first use, so logging from another file's static initializers finds it ready.
LogState &state() {
    static LogState s;
    return s;
}

// Writes prefix + text as one block. Caller holds the lock.
int write_line_locked(LogState &st, std::string_view text) {
    if (!st.file) return 0;
    int s = 0, us = 0;
    velk_time(&s, &us);
    char prefix[64];
    velk_log_prefix(s, us, prefix);
    std::string line(prefix);
    line.append(text);
    std::fwrite(line.data(), 1, line.size(), st.file);
    return std::fflush(st.file);
}

// Opens the log on the first call. `request` is the file named by a first
// message that was a request, or null.
void open_locked(LogState &st, const char *request) {
    // Set before anything can fail, so a missing name or a failed fopen is not tried again and
    // later calls stay silent.
    st.opened = true;
    const char *env = std::getenv("VELK_LOGFILE");
    const char *name = (env && *env) ? env : request;
    if (!name || !*name) return;

    const char *mode = "w";
    // The longer mark is tested first because a single '>' would match it too: ">>run.log" appends
    // to run.log, ">run.log" truncates it.
    if (std::strncmp(name, ">>", 2) == 0) {
        mode = "a";
        name += 2;
    } else if (name[0] == '>') {
        name += 1;
    }
    st.file = std::fopen(name, mode);
    if (!st.file) return;

    std::string opened = "Logfile \"";
    opened.append(name).append("\" opened\n");
    write_line_locked(st, opened);
    write_line_locked(st, "VELK 0.31\n");
}

std::string format_message(const char *format, va_list args) {
    va_list copy;
    // The first pass uses up the copy, leaving args fresh for a second pass when the text does not
    // fit. A 600-character message gives n = 600, so a 601-byte string is filled and its
    // terminator cut off again.
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

} // namespace

void velk_log_prefix(int s, int us, char out[64]) {
    // Microseconds are cut to hundredths: 3725 s and 40000 us give "[1:02:05.04] ".
    std::snprintf(out, 64, "[%d:%02d:%02d.%02d] ", s / 3600, s / 60 % 60, s % 60, us / 10000);
}

int velk_log_request_file(const char *path) {
    LogState &st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    if (!st.opened) open_locked(st, path ? path : "");
    return 0;
}

int velk_log_v(const char *format, va_list args) {
    if (!format) return 0;
    if (std::string_view(format).substr(0, kRequestPrefix.size()) == kRequestPrefix) {
        // A request names the file; it is never formatted or written.
        return velk_log_request_file(format + kRequestPrefix.size());
    }
    const std::string text = format_message(format, args);
    LogState &st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    if (!st.opened) open_locked(st, nullptr);
    return write_line_locked(st, text);
}

int velk_log(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int r = velk_log_v(format, args);
    va_end(args);
    return r;
}

void velk_error(const char *text) {
    if (!text) text = "";
    // velk_log takes the same non-recursive mutex, so it has to finish before the guard below.
    velk_log("Error: %s\n", text);
    LogState &st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    st.last_error = text;
}

const char *velk_last_error() {
    LogState &st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.last_error.c_str();
}

void velk_log_reset() {
    LogState &st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.file) std::fclose(st.file);
    st.file = nullptr;
    st.opened = false;
    st.last_error = "Unknown";
}
