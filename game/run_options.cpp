/*
 * Keeps the run options in one shared record and fills it, along with the flags main keeps, from
 * the command line. run_options() sets the record up on first use, so a caller need not reset it
 * first. main_parse_options walks the arguments with an ArgCursor: each round offers the current
 * argument to main_match_option under one name after another, and the first match consumes it and
 * starts a new round. An argument that no option takes becomes the demo file or an error. Values
 * are stored as they are read, so a failed parse leaves the earlier ones set.
 */
#include "game/run_options.h"

#include "core/text_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

RunOptions g_options;
// False until the first reset; run_options() tests it to decide whether the defaults still have to
// be put in.
bool g_options_ready = false;

// Value-initialising zeroes the fields not listed here and leaves the strings empty, so a new
// field starts at 0 unless it gets a line of its own.
RunOptions defaults() {
    RunOptions o{};
    o.xres = 640;
    o.yres = 480;
    o.roost_frequency = 250;
    o.model_texture_skip = 1;
    o.ground_texture_skip = 1;
    o.ground_texture_size = 128;
    o.terrain_detail = 0.02f; // always replaced at start-up
    o.model_lod_scale = 1.0f;
    o.model_lod_bias = 0.0f;
    o.learn = 1;
    o.draw_ping = 1;
    return o;
}

// Decimal prefix, else 0.
int leading_int(const char *text) {
    int value = 0;
    return text_scan_int(text, &value) ? value : 0;
}

bool starts_with(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

RunOptions &run_options() {
    if (!g_options_ready) run_options_reset();
    return g_options;
}

// Replaces the whole record, so it has to run before settings or options are put in. References
// handed out by run_options() stay good, because the object itself is the same.
void run_options_reset() {
    g_options = defaults();
    g_options_ready = true;
}

MainFlags main_flags_defaults() {
    MainFlags f{};
    f.colour_depth = 16;
    f.show_pause = 1;
    f.show_hud = 1;
    return f;
}

int main_match_option(ArgCursor &cursor, const char *name, const char **value) {
    // Once "--" has been consumed nothing matches any more, so later arguments reach the file
    // handling even when they begin with a dash.
    if (cursor.left <= 0 || cursor.options_ended) return 0;
    const char *arg = cursor.arg[0];
    // A flag must equal the whole argument; "--debug=1" does not count as "--debug".
    if (!value) {
        if (std::strcmp(arg, name) != 0) return 0;
        ++cursor.arg;
        --cursor.left;
        return 1;
    }
    // Flag tries pass over "--" without consuming it. The first value option tried takes it off
    // and still reports no match, so the caller goes on with the argument behind it.
    if (std::strcmp(arg, "--") == 0) {
        cursor.options_ended = 1;
        ++cursor.arg;
        --cursor.left;
        return 0;
    }
    if (std::strcmp(arg, name) == 0) {
        // The next argument is the value whatever it looks like, so a negative number as in
        // "--lod-bias -1" needs no special form.
        if (cursor.left >= 2) {
            *value = cursor.arg[1];
            cursor.arg += 2;
            cursor.left -= 2;
        } else {
            *value = nullptr;
            ++cursor.arg;
            --cursor.left;
        }
        return 1;
    }
    // With "--width=800", n is 7, arg[7] is the equals sign and the value starts at index 8.
    // Testing that character keeps a name from matching a longer one that begins the same way.
    // "--width=" gives an empty string, not null.
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        ++cursor.arg;
        --cursor.left;
        return 1;
    }
    return 0;
}

OptionsResult main_parse_options(int argc, char **argv, RunOptions &o, MainFlags &f) {
    // Skips the program name. With argc 1 nothing is left and the loop does not run, so the result
    // stays Run with an empty message.
    ArgCursor cur{argv + 1, argc - 1, 0};
    OptionsResult result{OptionsOutcome::Run, {}};
    bool have_file = false;
    // The password may come from the environment, so it need not show in
    // the process list; "--password" still wins.
    if (const char *env = std::getenv("SKORVAN_PASSWORD"); env && *env) o.password = env;
    // Appends to the message, so a notice from an earlier "--bikes" is still printed with the
    // error.
    const auto fail = [&](const char *option) {
        result.outcome = OptionsOutcome::Fail;
        result.message += std::string("Bad arg for ") + option + "\n";
        return result;
    };

    while (cur.left > 0) {
        const char *v = nullptr;
        const auto flag = [&](const char *name) { return main_match_option(cur, name, nullptr); };
        // Clears v before each try, so the parsers below see only the value of the option that has
        // just matched.
        const auto valued = [&](const char *name) {
            v = nullptr;
            return main_match_option(cur, name, &v);
        };
        // Value parsers: false means a bad value (or none given).
        const auto as_int = [&](int *out) { return v && text_scan_int(v, out); };
        const auto as_float = [&](float *out) { return v && text_scan_float(v, out); };

        if (flag("--fugly")) {
            o.flat_shading = 1;
            continue;
        }
        if (flag("--nosound")) {
            f.no_sound = 1;
            continue;
        }
        if (flag("--novertexarrays")) {
            o.no_vertex_arrays = 1;
            continue;
        }
        if (flag("--nolearn")) {
            o.learn = 0;
            continue;
        }
        if (flag("--debug")) {
            o.debug_level = 1;
            continue;
        }
        if (flag("--super-debug")) {
            o.debug_level = 2;
            continue;
        }
        if (flag("--practice")) {
            o.practice = 1;
            continue;
        }
        if (flag("--warp")) {
            f.warp = 1;
            continue;
        }

        int n = 0;
        float x = 0;
        if (valued("--texture-detail")) {
            if (!as_int(&n)) return fail("--texture-detail");
            // Sets both skips, so the order on the command line counts: "--ground-texture-detail 3
            // --texture-detail 1" ends with 1 for both, the reverse order with 3 for the ground.
            o.model_texture_skip = o.ground_texture_skip = std::clamp(n, 0, 4);
            continue;
        }
        if (valued("--ground-texture-detail")) {
            if (!as_int(&n)) return fail("--ground-texture-detail");
            o.ground_texture_skip = std::clamp(n, 0, 4);
            continue;
        }
        if (valued("--roostfrequency")) {
            if (!as_int(&n)) return fail("--roostfrequency");
            o.roost_frequency = std::clamp(n, 0, 1000);
            continue;
        }
        if (valued("--erode")) {
            if (!as_float(&x)) return fail("--erode");
            o.erode = std::clamp(x, 0.0f, 1.0f);
            continue;
        }
        if (valued("--detail")) {
            if (!as_float(&x)) return fail("--detail");
            o.terrain_detail = x;
            continue;
        }
        if (valued("--max-detail-distance")) {
            if (!as_float(&x)) return fail("--max-detail-distance");
            continue; // checked, no effect
        }
        if (valued("--lod-scale")) {
            if (!as_float(&x)) return fail("--lod-scale");
            o.model_lod_scale = std::clamp(x, 0.000001f, 1000000.0f);
            continue;
        }
        if (valued("--lod-bias")) {
            if (!as_float(&x)) return fail("--lod-bias");
            o.model_lod_bias = x;
            continue;
        }
        if (valued("--lock-fps")) {
            // A tiny positive rate would make one frame stand for hours of ticks.
            if (!as_float(&x) || (x > 0 && x < kLockFpsMinimum)) return fail("--lock-fps");
            f.lock_fps = x;
            continue;
        }
        if (valued("--fake-lag")) {
            if (!as_float(&x)) return fail("--fake-lag");
            // Given in milliseconds and stored in seconds: 250 becomes 0.25, and 2000 is cut to 1.
            o.fake_lag = std::clamp(static_cast<double>(x) * 0.001, 0.0, 1.0);
            continue;
        }
        if (valued("--fake-loss")) {
            if (!as_int(&n)) return fail("--fake-loss");
            o.fake_loss = std::clamp(n, 0, 100);
            continue;
        }
        if (valued("--record-audio")) {
            if (v) f.record_audio = v;
            continue;
        }
        if (flag("--record-video")) {
            f.record_video = 1;
            continue;
        }
        if (valued("--rotate-lineup")) {
            as_int(&o.lineup_rotation); // unparsable leaves the value
            continue;
        }
        if (flag("--editor")) {
            o.editor = 1;
            continue;
        }
        if (flag("--hidden-pause")) {
            f.show_pause = 0;
            continue;
        }
        if (flag("--hidden-hud")) {
            f.show_hud = 0;
            continue;
        }
        if (valued("--bikes")) {
            if (v) result.message += "--bikes doesn't do anything anymore\n";
            continue;
        }
        if (valued("--width")) {
            as_int(&o.xres);
            continue;
        }
        if (valued("--height")) {
            as_int(&o.yres);
            continue;
        }
        if (valued("--depth")) {
            // A value without a leading number gives 0 here, unlike the window size above, which
            // keeps what it had.
            if (v) f.colour_depth = leading_int(v);
            continue;
        }
        if (valued("--draw-fps")) {
            as_int(&o.draw_fps);
            continue;
        }
        if (valued("--draw-time")) {
            as_int(&o.draw_time);
            continue;
        }
        if (valued("--draw-ping")) {
            as_int(&o.draw_ping);
            continue;
        }
        if (valued("--draw-render-stats")) {
            as_int(&o.draw_render_stats);
            continue;
        }
        if (flag("--accurate-skip")) {
            o.accurate_skip = 1;
            continue;
        }
        if (valued("--track")) {
            if (v) f.track = v;
            continue;
        }
        if (valued("--connect")) {
            // Drops the eight characters of the scheme, so "skorvan:host" and "host" give the same
            // address.
            if (v) o.connect_address = starts_with(v, "skorvan:") ? v + 8 : v;
            continue;
        }
        if (valued("--password")) {
            if (v) o.password = v;
            continue;
        }
        if (valued("--chase-center")) {
            // The triple is read into a local array first, so a bad second or third number leaves
            // chase_center as it was.
            float c[3];
            const char *p = v;
            for (int i = 0; i < 3; ++i) {
                if (!p || !text_scan_float(p, &c[i], &p)) return fail("--chase-center");
                // The scan has moved p behind the number; this steps over the comma that must
                // follow the first and second, as in "1,2.5,-3".
                if (i < 2 && *p++ != ',') return fail("--chase-center");
            }
            std::copy(c, c + 3, f.chase_center);
            f.chase_center_set = 1;
            continue;
        }
        if (flag("--open-home")) {
            // Returns at once: arguments behind this one are not looked at, while a bad one in
            // front has already ended the parse.
            result.outcome = OptionsOutcome::OpenHome;
            return result;
        }
        if (flag("--glfinish")) {
            f.glfinish = 1;
            continue;
        }

        // A "--" seen above may have been the last argument.
        if (cur.left <= 0) break;
        const char *arg = cur.arg[0];
        ++cur.arg;
        --cur.left;
        // Behind "--" a leading dash is allowed, so "-- -run" names the file "-run".
        if (arg[0] == '-' && !cur.options_ended) {
            result.outcome = OptionsOutcome::Fail;
            result.message += std::string("bad option '") + arg + "'\n";
            return result;
        }
        if (have_file) {
            result.outcome = OptionsOutcome::Fail;
            result.message += "Too many files!\n";
            return result;
        }
        o.demo_file = arg;
        have_file = true;
    }
    return result;
}
