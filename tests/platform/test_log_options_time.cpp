/*
 * Exercises logging, option lookup and the clock through their public calls, with environment
 * variables and temporary files as input and output. The log settles its destination on the first
 * call after a reset, and options are looked up in the text of one variable, so the tests set the
 * environment and reset before they call. Log files are read back with their time prefixes
 * stripped, which makes whole files comparable as text. The clock tests work with bounds, since
 * the elapsed time depends on the scheduler.
 */
#include "platform/velk_log.h"
#include "platform/velk_options.h"
#include "platform/velk_time.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::read_file;
using test_support::temp_home;
using test_support::write_file;

// Each test needs an undecided log, so the reset comes first and the variable is cleared, because
// it would win over a name the test requests. The reset afterwards keeps the test's file from
// being used by later code.
class LogTest : public testing::Test {
  protected:
    void SetUp() override {
        velk_log_reset();
        unsetenv("VELK_LOGFILE");
    }
    void TearDown() override { velk_log_reset(); }
    std::string path(const char *name) { return temp_home() + "/" + name; }
};

// Strips the "[h:mm:ss.hh] " prefixes.
std::string bodies(const std::string &log) {
    std::string out;
    size_t pos = 0;
    while (pos < log.size()) {
        const size_t end = log.find('\n', pos);
        // With no newline left, end is npos and the count is huge; substr cuts it to the rest of
        // the text.
        const std::string line = log.substr(pos, end - pos);
        const size_t close = line.find("] ");
        out += (close == std::string::npos ? line : line.substr(close + 2)) + "\n";
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

TEST(LogPrefix, HoursMinutesSecondsHundredths) {
    char out[64];
    // 3725 = 1 * 3600 + 2 * 60 + 5, and 500000 microseconds are 50 hundredths.
    velk_log_prefix(3725, 500000, out);
    EXPECT_STREQ(out, "[1:02:05.50] ");
    // Hundredths are cut, not rounded: 999000 gives 99 and never carries into the seconds.
    velk_log_prefix(0, 999000, out);
    EXPECT_STREQ(out, "[0:00:00.99] ");
    // Hours run on past a day: 90061 seconds is 25 hours, 1 minute and 1 second.
    velk_log_prefix(90061, 0, out);
    EXPECT_STREQ(out, "[25:01:01.00] ");
}

TEST_F(LogTest, FirstRequestNamesTheFileAndIsNotLogged) {
    const std::string file = path("first.txt");
    write_file(file, "old contents\n");
    velk_log_request_file(file.c_str());
    velk_log("hello %d\n", 7);
    // The old contents are gone, and two header lines come before the first message. The request
    // itself leaves no line.
    EXPECT_EQ(bodies(read_file(file)), "Logfile \"" + file + "\" opened\nVELK 0.31\nhello 7\n");
}

TEST_F(LogTest, RequestTextIsTakenLiterally) {
    // A request is never formatted: "%s" and "%n" stay part of the name.
    const std::string file = path("odd%s%n.txt");
    EXPECT_EQ(velk_log(("VELK_LOGFILE=" + file).c_str(), "ignored"), 0);
    velk_log("x\n");
    EXPECT_EQ(bodies(read_file(file)), "Logfile \"" + file + "\" opened\nVELK 0.31\nx\n");
}

TEST_F(LogTest, VariableWinsAndDoubleGreaterThanAppends) {
    const std::string file = path("append.txt");
    const std::string other = path("other.txt");
    write_file(file, "[0:00:00.00] earlier run\n");
    setenv("VELK_LOGFILE", (">>" + file).c_str(), 1);
    // This request is the call that opens the log, but the name comes from the variable, so the
    // other file gets nothing.
    velk_log(("VELK_LOGFILE=" + other).c_str());
    velk_log("line\n");
    EXPECT_EQ(bodies(read_file(file)),
              "earlier run\nLogfile \"" + file + "\" opened\nVELK 0.31\nline\n");
    EXPECT_EQ(read_file(other), "");
}

TEST_F(LogTest, SingleGreaterThanTruncates) {
    const std::string file = path("trunc.txt");
    write_file(file, "earlier run\n");
    // The mark selects the mode and is not part of the file name.
    setenv("VELK_LOGFILE", (">" + file).c_str(), 1);
    velk_log("line\n");
    EXPECT_EQ(bodies(read_file(file)), "Logfile \"" + file + "\" opened\nVELK 0.31\nline\n");
}

TEST_F(LogTest, NoNameMeansSilentForTheRun) {
    EXPECT_EQ(velk_log("first message\n"), 0);
    const std::string file = path("late.txt");
    velk_log(("VELK_LOGFILE=" + file).c_str()); // too late: the first call decided
    velk_log("more\n");
    EXPECT_EQ(read_file(file), "");
}

TEST_F(LogTest, ErrorIsLoggedAndKept) {
    const std::string file = path("err.txt");
    setenv("VELK_LOGFILE", file.c_str(), 1);
    EXPECT_STREQ(velk_last_error(), "Unknown");
    // No argument is passed for %d: the error text is taken literally, both in the log and as the
    // last error.
    velk_error("no joystick %d");
    EXPECT_STREQ(velk_last_error(), "no joystick %d");
    EXPECT_NE(read_file(file).find("] Error: no joystick %d\n"), std::string::npos);
}

TEST_F(LogTest, LinesFromManyThreadsNeverTear) {
    const std::string file = path("threads.txt");
    setenv("VELK_LOGFILE", file.c_str(), 1);
    std::vector<std::thread> threads;
    const std::string payload(200, 'z');
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; the payload is
        // shared by reference and outlives them through the join below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) velk_log("t%d %s\n", t, payload.c_str());
        });
    }
    for (auto &th : threads) th.join();
    const std::string body = bodies(read_file(file));
    size_t pos = 0, lines = 0;
    while ((pos = body.find('\n', pos)) != std::string::npos) {
        ++pos;
        ++lines;
    }
    // Two header lines plus 8 * 200 messages. A correct count alone does not show that the lines
    // are whole, so the loop below looks for each one complete.
    EXPECT_EQ(lines, 2u + 8 * 200);
    for (int t = 0; t < 8; ++t) {
        // Text from another thread inside a line would break this match and lower the count.
        // Thread numbers have one digit, so no line can match another thread's.
        const std::string line = "t" + std::to_string(t) + " " + payload + "\n";
        size_t n = 0, at = 0;
        while ((at = body.find(line, at)) != std::string::npos) {
            ++n;
            at += line.size();
        }
        EXPECT_EQ(n, 200u) << t;
    }
}

TEST(Options, BooleansAndIntegers) {
    struct Case {
        const char *options;
        const char *name;
        bool is_bool;
        int fallback;
        int expected;
    } cases[] = {
        {"[threaded:yes]", "threaded", true, 0, 1},
        {"[threaded:on]", "threaded", true, 0, 1},
        {"[dsnd:no]", "dsnd", true, 1, 0},
        {"[dsnd:off]", "dsnd", true, 1, 0},
        {"[dsnd:maybe]", "dsnd", true, 1, 1},
        {"[dsnd:yes", "dsnd", true, 0, 0},       // no closing bracket: unrecognised
        {"[DSND:no]", "dsnd", true, 1, 1},       // names are case-sensitive
        {"", "dsnd", true, 1, 1},
        {"[sound-rate:44100]", "sound-rate", false, 22050, 44100},
        {"[sound-rate: -12]", "sound-rate", false, 22050, -12},
        {"[sound-rate:+7x]", "sound-rate", false, 22050, 7},
        {"[sound-rate:abc]", "sound-rate", false, 22050, 22050},
        {"[sound-rate:]", "sound-rate", false, 22050, 22050},
        {"[sound-rate:1][sound-rate:2]", "sound-rate", false, 0, 1}, // the first counts
        {"[waveout:no][sound-channels:8]", "sound-channels", false, 16, 8},
        {"[sound-channels:99999999999]", "sound-channels", false, 16, 2147483647},
    };
    // The rows fix how lenient a value may be: a leading space, a sign and trailing letters are
    // accepted, a number too large for int stops at 2147483647, and a value that cannot be read
    // gives the fallback.
    for (const Case &c : cases) {
        setenv("VELK_OPTIONS", c.options, 1);
        // Comes after setenv, so the lookup starts from this row's text and not from the row
        // before.
        velk_options_reset();
        const int got = c.is_bool ? velk_option_bool(c.name, c.fallback)
                                  : velk_option_int(c.name, c.fallback);
        EXPECT_EQ(got, c.expected) << c.options;
    }
    unsetenv("VELK_OPTIONS");
    velk_options_reset();
    EXPECT_EQ(velk_option_int("sound-mixahead", 125), 125);
}

TEST(Options, UnrecognisedValueIsLogged) {
    // The reset comes before the file is named, so the first message logged below opens this file.
    velk_log_reset();
    const std::string file = temp_home() + "/opt.txt";
    setenv("VELK_LOGFILE", file.c_str(), 1);
    setenv("VELK_OPTIONS", "[dsnd:maybe][sound-rate:letters]", 1);
    velk_options_reset();
    EXPECT_EQ(velk_option_bool("dsnd", 1), 1);
    EXPECT_EQ(velk_option_int("sound-rate", 22050), 22050);
    const std::string log = read_file(file);
    EXPECT_NE(log.find("unrecognized setting for dsnd\n"), std::string::npos);
    EXPECT_NE(log.find("unrecognized setting for sound-rate\n"), std::string::npos);
    velk_log_reset();
    velk_options_reset();
}

TEST(Time, ClockIsMillisecondsAndMonotonic) {
    int s0 = 0, us0 = 0, s1 = 0, us1 = 0;
    EXPECT_EQ(velk_time(&s0, &us0), 1);
    // Microseconds advance in whole milliseconds, the clock's real resolution.
    EXPECT_EQ(us0 % 1000, 0);
    EXPECT_GE(us0, 0);
    EXPECT_LT(us0, 1000000);
    velk_sleep(0, 20000);
    velk_time(&s1, &us1);
    // The microsecond part may be negative when a second has passed: from 1 s 990000 to 2 s 10000
    // is 1000000 - 980000 = 20000. The LL factor keeps the product out of int range.
    const long long elapsed = (s1 - s0) * 1000000LL + (us1 - us0);
    EXPECT_GE(elapsed, 20000);
    EXPECT_LT(elapsed, 500000);
}

TEST(Time, SleepReachesTheTargetForShortAndCarriedWaits) {
    // The last wait is one microsecond short of a second, so adding it to almost any start time
    // carries into the seconds.
    for (auto [s, us] : {std::pair{0, 500}, std::pair{0, 1000}, std::pair{0, 999999}}) {
        int s0 = 0, us0 = 0, s1 = 0, us1 = 0;
        velk_time(&s0, &us0);
        velk_sleep(s, us);
        velk_time(&s1, &us1);
        const long long elapsed = (s1 - s0) * 1000000LL + (us1 - us0);
        // For 500 microseconds the bound is -499, so the check also passes when the clock has not
        // ticked; for 999999 it is 999000.
        EXPECT_GE(elapsed, s * 1000000LL + us - 999) << us; // clock has ms resolution
        // The 300 ms of slack is for a busy scheduler, which may wake the thread late.
        EXPECT_LT(elapsed, s * 1000000LL + us + 300000) << us;
    }
}

} // namespace
