/*
 * Builds the 80 robot riders as a table at compile time and looks up rows of it and of the
 * personality table. build_roster goes through the race numbers 20 to 99, takes personality and
 * bike from the band holding the number and the skins from a four-character code, and its result
 * becomes kRoster. A roster row refers to its personality by name, which
 * autopilot_personality_find turns into a row of kPersonalities. The tables are constant, so the
 * pointers handed out stay valid for the whole run and no call has to come before another.
 */
#include "bike/autopilot/roster.h"

#include "platform/velk_log.h"

#include <array>
#include <cstring>

// The tables are laid out by hand, row by row.
// clang-format off
namespace {

// Callers address personalities by row, so the order counts: row 0 stands for no robot, and row 1
// is what an unknown name falls back to.
constexpr RobotPersonality kPersonalities[kPersonalityCount] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},     {"bodo", 0, 0, 1.0f, 0.2f, 0.4f},
    {"holmar", 2, 1, 10.0f, 0.2f, 0.4f},   {"fane", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

// Race numbers as text, "20".."99".
constexpr const char *kNumbers[kRosterCount] = {
    "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32", "33",
    "34", "35", "36", "37", "38", "39", "40", "41", "42", "43", "44", "45", "46", "47",
    "48", "49", "50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "60", "61",
    "62", "63", "64", "65", "66", "67", "68", "69", "70", "71", "72", "73", "74", "75",
    "76", "77", "78", "79", "80", "81", "82", "83", "84", "85", "86", "87", "88", "89",
    "90", "91", "92", "93", "94", "95", "96", "97", "98", "99"};

// Skins per race number 20..79: rider body, head, bike, wheels; a digit k picks
// the "-altk" skin, '-' keeps the default. 80..99 alternate "1111" and "2222".
constexpr const char *kSkinCodes[60] = {
    "11--", "22--", "33--", "1-11", "1---", "21--", "32--", "1211", "13--", "21--",
    "3---", "1111", "12--", "23--", "31--", "1-11", "11--", "22--", "33--", "-1--",
    "11--", "22--", "33--", "----", "12--", "23--", "31--", "-1--", "13--", "21--",
    "32--", "----", "11--", "22--", "33--", "-1--", "12--", "23--", "31--", "----",
    "13--", "21--", "32--", "-1--", "11--", "22--", "33--", "----", "12--", "23--",
    "31--", "-1--", "13--", "21--", "32--", "----", "11--", "22--", "33--", "----"};

// Both ends belong to the band. The bands must cover 20 to 99 without a gap: a number in none of
// them would leave the bike name null, and build_roster could no longer be evaluated at compile
// time.
struct Band {
    int first, last;
    const char *personality;
    const char *bike;
};
constexpr Band kBands[] = {
    {20, 24, "holmar", "kx125"},          {25, 29, "holmar", "yz125"},
    {30, 34, "holmar", "cr125"},          {35, 39, "holmar", "rm125"},
    {40, 44, "bodo", "crf250"},           {45, 49, "bodo", "kx250f"},
    {50, 53, "bodo", "rmz250"},           {54, 58, "bodo", "yz250f"},
    {59, 59, "bodo", "yz250f_se(2006)"},  {60, 64, "holmar", "crf250"},
    {65, 69, "holmar", "kx250f"},         {70, 74, "holmar", "rmz250"},
    {75, 78, "holmar", "yz250f"},         {79, 79, "holmar", "yz250f_se(2006)"},
    {80, 84, "fane", "crf250"},           {85, 89, "fane", "kx250f"},
    {90, 94, "fane", "yz250f"},           {95, 99, "fane", "rmz250"},
};

constexpr const char *kBodySkins[4] = {nullptr, "@rider_body-alt1.png", "@rider_body-alt2.png",
                                       "@rider_body-alt3.png"};
constexpr const char *kHeadSkins[4] = {nullptr, "@rider_head-alt1.png", "@rider_head-alt2.png",
                                       "@rider_head-alt3.png"};
constexpr const char *kWheelSkins[3] = {nullptr, "@wheels-alt1.png", "@wheels-alt2.png"};

struct BikeSkins {
    const char *bike;
    const char *alt[3];
};
// Bike skins are "@" + the roster's bike model + "-altk.png".
constexpr BikeSkins kBikeSkins[] = {
    {"kx125", {nullptr, "@kx125-alt1.png", "@kx125-alt2.png"}},
    {"yz125", {nullptr, "@yz125-alt1.png", "@yz125-alt2.png"}},
    {"cr125", {nullptr, "@cr125-alt1.png", "@cr125-alt2.png"}},
    {"rm125", {nullptr, "@rm125-alt1.png", "@rm125-alt2.png"}},
    {"crf250", {nullptr, "@crf250-alt1.png", "@crf250-alt2.png"}},
    {"kx250f", {nullptr, "@kx250f-alt1.png", "@kx250f-alt2.png"}},
    {"rmz250", {nullptr, "@rmz250-alt1.png", "@rmz250-alt2.png"}},
    {"yz250f", {nullptr, "@yz250f-alt1.png", "@yz250f-alt2.png"}},
    {"yz250f_se(2006)", {nullptr, "@yz250f_se(2006)-alt1.png", "@yz250f_se(2006)-alt2.png"}},
};

// String equality that can run at compile time, unlike strcmp. The final test tells a prefix from
// a match: "yz250f" against "yz250f_se(2006)" stops at the terminator and '_', which differ.
constexpr bool same(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Digit 0 is the null entry of each skin table, the model's default. Body and head codes may go up
// to 3, bike and wheels codes only up to 2.
constexpr int skin_digit(char c) { return c == '-' ? 0 : c - '0'; }

constexpr const char *bike_skin(const char *bike, int k) {
    for (const BikeSkins &s : kBikeSkins)
        if (same(s.bike, bike)) return s.alt[k];
    return nullptr;
}

constexpr std::array<RosterEntry, kRosterCount> build_roster() {
    std::array<RosterEntry, kRosterCount> r{};
    for (int row = 0; row < kRosterCount; ++row) {
        const int number = 20 + row;
        // Number 27 has code "1211" and lies in the yz125 band: body alt1, head alt2,
        // "@yz125-alt1.png" and wheels alt1.
        const char *code = number < 80 ? kSkinCodes[row] : (number % 2 == 0 ? "1111" : "2222");
        RosterEntry e{};
        e.number = kNumbers[row];
        for (const Band &b : kBands) {
            if (number >= b.first && number <= b.last) {
                e.personality = b.personality;
                e.bike = b.bike;
            }
        }
        e.rider_body = kBodySkins[skin_digit(code[0])];
        e.rider_head = kHeadSkins[skin_digit(code[1])];
        e.bike_skin = bike_skin(e.bike, skin_digit(code[2]));
        e.wheels_skin = kWheelSkins[skin_digit(code[3])];
        r[row] = e;
    }
    return r;
}

constexpr std::array<RosterEntry, kRosterCount> kRoster = build_roster();

} // namespace

const RobotPersonality *autopilot_personality(int row) {
    if (row < 0 || row >= kPersonalityCount) return nullptr;
    return &kPersonalities[row];
}

const RosterEntry *autopilot_roster_entry(int row) {
    if (row < 0 || row >= kRosterCount) return nullptr;
    return &kRoster[row];
}

// Row 0 is left out of the search, so the name "empty" also ends at row 1. A null name is accepted
// and logged as "(null)".
int autopilot_personality_find(const char *name) {
    if (name) {
        for (int row = 1; row < kPersonalityCount; ++row)
            if (std::strcmp(kPersonalities[row].name, name) == 0) return row;
    }
    velk_log("auto pilot personality '%s' not found\n", name ? name : "(null)");
    return 1;
}
