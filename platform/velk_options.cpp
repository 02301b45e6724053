/*
 * Looks up platform settings in one text taken from the VELK_OPTIONS environment variable. Both
 * option readers go through find_value, which loads the text on first use, and parse what follows
 * the name in place. Changes to the environment go unseen until velk_options_reset drops the text.
 */
#include "platform/velk_options.h"

#include "platform/velk_log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

struct OptionsState {
    std::optional<std::string> text; // read once on first use
};

OptionsState g_options;

// The value text right after "[name:" (name cut to 60 characters), or null.
const char *find_value(const char *name) {
    if (!g_options.text) {
        const char *env = std::getenv("VELK_OPTIONS");
        g_options.text = env ? env : "";
    }
    // The bracket and colon belong to the key, so "sound" does not match "[sound-rate:44100]". If
    // an item occurs twice, the first wins.
    std::string key = "[";
    key.append(name ? name : "", 0, 60);
    key += ':';
    const char *hit = std::strstr(g_options.text->c_str(), key.c_str());
    return hit ? hit + key.size() : nullptr;
}

bool starts_with(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

int velk_option_bool(const char *name, int default_value) {
    const char *v = find_value(name);
    if (!v) return default_value;
    // The bracket is part of the match, so "yes1]" is not taken as yes.
    if (starts_with(v, "yes]") || starts_with(v, "on]")) return 1;
    if (starts_with(v, "no]") || starts_with(v, "off]")) return 0;
    velk_log("unrecognized setting for %s\n", name);
    return default_value;
}

int velk_option_int(const char *name, int default_value) {
    const char *v = find_value(name);
    if (!v) return default_value;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(v, &end, 10);
    if (end == v) {
        velk_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    // strtol saturates at the long range; bring it into an int the same way.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void velk_options_reset() { g_options.text.reset(); }
