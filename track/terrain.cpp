// The terrain record: loading and saving the terrain files of a track folder,
// the tile-kind files, and the release of the record.
#include "track/terrain.h"

#include "core/console.h"
#include "core/fs.h"
#include "core/hash.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/texture.h"
#include "core/vfile.h"
#include "platform/velk_log.h"
#include "track/track.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TerrainModule {
    TerrainLoadSettings settings;
};

TerrainModule g_module;
Terrain g_terrain;

// Smallest key accepted from a tile-kind file. It is above 0, so a point that was read never gets
// the key 0 that unused curve points hold.
constexpr float kMinKey = 1.0f / 1048576.0f; // 2^-20
constexpr float kPi = 3.14159265358979f;
constexpr float kMaxSpacing = 1000.0f;

// The default dirt spray; its texture is loaded only when a tile-kind file
// asks for the default (an empty record loads nothing).
RoostType default_roost(bool load_texture = true) {
    RoostType r{};
    // Mode 0 leaves the slot off; the readers below set 1 for a slot in use, and a splash
    // parameter makes it 2.
    r.mode = 0;
    r.texture = load_texture ? tex_load("@roost.png") : 0;
    r.count = 10.0f;
    r.dig = 1.0f;
    r.slip_threshold = 4.0f;
    r.slow_angle = kPi / 2.0f;
    r.fast_angle = kPi / 16.0f;
    r.slow_speed = 0.0f;
    r.fast_speed = 64.0f;
    r.size = 0.25f;
    r.grow = 4.0f;
    r.drag = 0.5f;
    r.vscale = 1.0f;
    r.randomize = 15.0f;
    r.r = r.g = r.b = r.a = 255;
    r.fade_r = r.fade_g = r.fade_b = 0;
    // The fade is applied once per tick of 1/128 s, so an alpha of 255 reaches 0 after 128 ticks,
    // about one second.
    r.fade_a = -2;
    return r;
}

void message(const char *text) { console_print(text); }

// A texture a track file names, through the track's one name check: a name
// that would leave the data folders is ignored with a warning (texture 0).
uint32_t load_named_texture(const char *name) {
    const char *ok = track_checked_name(name);
    return ok ? tex_load(ok) : 0;
}

// The format must take exactly one string. Longer text is cut to the buffer, so callers that pass
// long names also limit them in the format.
void message_name(const char *format, const char *name) {
    char line[1100];
    std::snprintf(line, sizeof line, format, name);
    console_print(line);
}

// Every kind back to its defaults: friction 1.0 and rolling resistance
// (5, 15) with point 0 at key 1.0, no dirt spray, no texture.
void kinds_reset(Terrain *t) {
    // Built without its texture, because this runs on every release of the record, when nothing
    // should be loaded.
    RoostType off = default_roost(false);
    off.mode = 0;
    for (int k = 0; k < kTileKinds; ++k) {
        for (int p = 0; p < kTileCurvePoints; ++p) {
            t->friction_coef[k][p] = 1.0f;
            t->friction_key[k][p] = p == 0 ? 1.0f : 0.0f;
            t->roll_ab[k][p][0] = 5.0f;
            t->roll_ab[k][p][1] = 15.0f;
            t->roll_key[k][p] = p == 0 ? 1.0f : 0.0f;
        }
        for (int s = 0; s < kRoostSlots; ++s) t->roost[k][s] = off;
        t->tile_texture[k] = 0;
        // A code holds the base kind from bit 16, the other kind from bit 8 and four pattern bits
        // at the bottom. A plain kind names itself twice: kind 2 gives 131072 + 512 = 131584.
        t->transition_code[k] = k << 16 | k << 8;
    }
    t->kind_count = 0;
}

// The record as empty: no arrays, no decal list, no kinds.
void record_reset(Terrain *t) {
    // Overwrites the pointers without freeing them, so a record that owns arrays has to go through
    // terrain_free instead.
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    // The zeroed lists need their element sizes set again, so an all-zero record is not yet a
    // valid empty one.
    t->decals.element_size = sizeof(Decal);
    for (auto &b : t->decal_buckets) b.element_size = sizeof(uint32_t);
    t->decal_scratch_a.element_size = t->decal_scratch_b.element_size = sizeof(uint32_t);
    t->camera_cell_x = t->camera_cell_z = -999999;
    t->ground_texture_size = 128;
    kinds_reset(t);
}

template <typename T> T *alloc_zero(size_t count) {
    // A count of 0 asks for one byte rather than none. The block is released with std::free in
    // terrain_free.
    T *p = static_cast<T *>(mem_alloc_or_exit(count * sizeof(T) + (count == 0)));
    std::memset(static_cast<void *>(p), 0, count * sizeof(T));
    return p;
}

std::string join(const char *folder, const char *name) { return std::string(folder) + "/" + name; }

// ---- Text helpers for the tile-kind files ----------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One finite float in the C locale after optional blanks; advances p.
bool scan_float(const char *&p, float &out) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    const char *s = p;
    // std::from_chars does not accept a leading plus sign, so it is stepped over here.
    if (*s == '+') ++s;
    const char *end = s + std::strlen(s);
    float v;
    auto r = std::from_chars(s, end, v, std::chars_format::general);
    // The words "inf" and "nan" parse as numbers and are refused here. On failure out keeps its
    // old value, though p may already have moved past blanks.
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    p = r.ptr;
    return true;
}

// The short name: from the last "/" on, the "/" included, else the whole.
std::string short_name_of(const std::string &name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash);
}

void sort_points(float *keys, float (*values)[2], float *single, int count) {
    // Insertion sort keeps equal keys in file order.
    for (int i = 1; i < count; ++i) {
        // Each swap moves the key together with its value, from whichever of the two value arrays
        // was passed; the other one is null.
        for (int j = i; j > 0 && keys[j - 1] > keys[j]; --j) {
            std::swap(keys[j - 1], keys[j]);
            if (values) std::swap(values[j - 1], values[j]);
            if (single) std::swap(single[j - 1], single[j]);
        }
    }
}

void assign_transition_codes(Terrain *t, const std::vector<std::string> &short_names) {
    std::vector<const char *> names;
    // These pointers borrow the strings in short_names, which must not change while the codes are
    // worked out.
    for (const std::string &s : short_names) names.push_back(s.c_str());
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const int code = tile_transition_code(names[i], names.data(), static_cast<int>(names.size()));
        // Only -1 means that the name is no transition; other results, negative ones included, are
        // stored as they come. The index in short_names must be the kind number.
        t->transition_code[i] = code == -1 ? (i << 16 | i << 8) : code;
    }
}

// Fills one roost slot from a "roost" value.
void parse_roost(RoostType &slot, const char *value) {
    std::vector<std::string> words;
    std::string word;
    // A quote switches blanks between separating words and belonging to them, and is itself
    // dropped: count=5 texture="my dirt.png" gives the words count=5 and texture=my dirt.png. The
    // flag any lets an empty pair of quotes still count as a word, and the end of the string also
    // closes an open quote.
    bool quoted = false, any = false;
    for (const char *p = value;; ++p) {
        const char c = *p;
        if (c == '\0' || (!quoted && (c == ' ' || c == '\f' || c == '\n' || c == '\r' ||
                                       c == '\t' || c == '\b'))) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
            if (c == '\0') break;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        word += c;
        any = true;
    }
    struct FloatKey {
        const char *key;
        float RoostType::*field;
    };
    static const FloatKey kFloats[] = {
        {"count", &RoostType::count},           {"dig", &RoostType::dig},
        {"slip_threshold", &RoostType::slip_threshold}, {"slow_angle", &RoostType::slow_angle},
        {"fast_angle", &RoostType::fast_angle}, {"slow_speed", &RoostType::slow_speed},
        {"fast_speed", &RoostType::fast_speed}, {"size", &RoostType::size},
        {"grow", &RoostType::grow},             {"drag", &RoostType::drag},
        {"vscale", &RoostType::vscale},         {"randomize", &RoostType::randomize},
    };
    struct ByteKey {
        const char *key;
        uint8_t RoostType::*colour;
        int8_t RoostType::*fade;
    };
    static const ByteKey kBytes[] = {
        {"r", &RoostType::r, nullptr},           {"g", &RoostType::g, nullptr},
        {"b", &RoostType::b, nullptr},           {"a", &RoostType::a, nullptr},
        {"fade_r", nullptr, &RoostType::fade_r}, {"fade_g", nullptr, &RoostType::fade_g},
        {"fade_b", nullptr, &RoostType::fade_b}, {"fade_a", nullptr, &RoostType::fade_a},
    };
    for (const std::string &w : words) {
        const size_t eq = w.find('=');
        const std::string key = eq == std::string::npos ? w : w.substr(0, eq);
        // Points into w, so it is valid only within this pass of the loop.
        const char *v = eq == std::string::npos ? nullptr : w.c_str() + eq + 1;
        if (!v) {
            char line[128];
            std::snprintf(line, sizeof line, "tileinfo warning: unknown roost parameter '%.40s'\n",
                          w.c_str());
            message(line);
            continue;
        }
        // Handled before the number is scanned, since its value is a name. A name that is refused
        // leaves the slot with texture 0 rather than the default spray.
        if (key == "texture") {
            slot.texture = load_named_texture(v);
            continue;
        }
        float number = 0.0f;
        const char *p = v;
        // Only the start of the value has to be a number; text after it is ignored, so 4ft reads
        // as 4.
        const bool ok = scan_float(p, number);
        if (key == "splash") {
            // A zero or unreadable value leaves the mode as the caller set it.
            if (ok && number != 0.0f) slot.mode = 2;
            continue;
        }
        bool known = false;
        for (const FloatKey &f : kFloats) {
            if (key != f.key) continue;
            known = true;
            if (ok) slot.*(f.field) = number;
            else message_name("tileinfo warning: bad %s\n", f.key);
        }
        for (const ByteKey &b : kBytes) {
            if (key != b.key) continue;
            known = true;
            if (!ok) {
                message_name("tileinfo warning: bad %s\n", b.key);
            } else if (b.colour) {
                // The number truncated to 16 bits, its low byte kept.
                const float c = std::clamp(number, -2147483648.0f, 2147483520.0f);
                // The clamp comes first because converting a float outside the int32_t range is
                // undefined; 2147483520 is the largest float below 2^31. A value of 300 is stored
                // as 44, and -1 as 255.
                slot.*(b.colour) = static_cast<uint8_t>(static_cast<int32_t>(c) & 0xff);
            } else {
                // The file gives colour units per second; 128 ticks a second.
                const float f = std::clamp(std::trunc(number / 128.0f), -128.0f, 127.0f);
                // Truncation means that rates below 128 a second in size become no fade at all.
                // For example -300 / 128 = -2.34 is stored as -2.
                slot.*(b.fade) = static_cast<int8_t>(f);
            }
        }
        if (!known) {
            char line[128];
            std::snprintf(line, sizeof line, "tileinfo warning: unknown roost parameter '%.40s'\n",
                          w.c_str());
            message(line);
        }
    }
}

int fail(Terrain *t, VFile *file) {
    // The file may be null, and must be when the caller has already closed it, or it would be
    // closed twice. Freeing the record here means a failed load leaves it empty rather than half
    // filled.
    if (file) vfile_close(file);
    terrain_free(t);
    return 0;
}

// Reads a whole picture file into the P x P shading, halving when asked.
enum class ShadingRead { ok, read_error, bad_size };

// Leaves the file open for the caller to close. The sizes are written only when the picture could
// be read, which is enough for the message about bad dimensions.
ShadingRead read_shading(Terrain *t, VFile *file, bool halve, int *w_out, int *h_out) {
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    if (!img_read_rgb(file, &px, &w, &h)) return ShadingRead::read_error;
    *w_out = w;
    *h_out = h;
    if (w != t->P || h != t->P) {
        std::free(px);
        return ShadingRead::bad_size;
    }
    const size_t bytes = static_cast<size_t>(t->P) * t->P * 3;
    t->shading = static_cast<uint8_t *>(mem_alloc_or_exit(bytes));
    // Shading is kept at half intensity, so a full-intensity 200 is stored as 100.
    for (size_t i = 0; i < bytes; ++i) t->shading[i] = halve ? px[i] >> 1 : px[i];
    std::free(px);
    return ShadingRead::ok;
}

int smallest_pow2_at_least(int v) {
    // Values of 1 or less give 1, and the stop at 2^30 keeps the shift from overflowing an int.
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

} // namespace

// ---- Module ------------------------------------------------------------------

void terrain_set_load_settings(const TerrainLoadSettings &settings) { g_module.settings = settings; }
const TerrainLoadSettings &terrain_load_settings() { return g_module.settings; }

Terrain *terrain_current() {
    static bool ready = false;
    if (!ready) {
        // Static storage is only zeroed, which lacks the element sizes and default kinds, so the
        // first call completes the empty record.
        record_reset(&g_terrain);
        ready = true;
    }
    return &g_terrain;
}

VFile *terrain_open_file(const char *folder, const char *name, const char *mode, int required) {
    const std::string path = join(folder, name);
    VFile *file = vfile_open(path.c_str(), mode);
    // Only a required file is reported; an optional one just gives null, which lets the caller try
    // another form. An opened file is the caller's to close.
    if (!file && required) message_name("Can't open '%.950s'", path.c_str());
    return file;
}

// ---- Tile kinds ----------------------------------------------------------------

int tile_transition_code(const char *name, const char *const *names, int count) {
    // Names have the form base-other-bits, where base and other are pictures in the same list.
    // With the list /grass.png, /dirt.png, /grass-dirt-0101.png, the third name has base 0, other
    // 1 and bits 5, giving 0 + 256 + 5 = 261.
    const char *dash = std::strchr(name, '-');
    if (!dash) return -1;
    const size_t k = static_cast<size_t>(dash - name);
    int base = -1;
    for (int i = 0; i < count && base < 0; ++i) {
        // The dot must come right after the compared part, so /grass does not match /grass2.png or
        // another transition. The first match in the list wins.
        if (std::strlen(names[i]) > k && std::strncmp(names[i], name, k) == 0 && names[i][k] == '.')
            base = i;
    }
    if (base < 0) return -1;
    const char *rest = dash + 1;
    // An alternative picture of the same ground, such as /grass-alt2.png, counts as its base on
    // both sides. With base 3 the code is 196608 + 768 = 197376.
    if (std::strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9')
        return base << 16 | base << 8;
    const char *next = std::strchr(rest, '-');
    const size_t m = next ? static_cast<size_t>(next - rest) : std::strlen(rest);
    int other = -1;
    for (int j = 0; j < count && other < 0; ++j) {
        // Short names keep the "/" before the file name; the text after the
        // dash never has one, so it is compared with what follows the "/".
        const char *candidate = names[j][0] == '/' ? names[j] + 1 : names[j];
        if (std::strlen(candidate) > m && std::strncmp(candidate, rest, m) == 0 &&
            candidate[m] == '.')
            other = j;
    }
    // This result is not -1, so assign_transition_codes keeps it instead of treating the picture
    // as a plain kind.
    if (other < 0) return static_cast<int>(0xFFFFFF00u);
    int bits = 0;
    bool have_bits = next != nullptr;
    // Reads four binary digits, first digit highest. Any other character, the end of the string
    // included, stops the loop before it reads further, and the digits found so far are dropped in
    // favour of 0.
    for (int b = 0; have_bits && b < 4; ++b) {
        const char c = next[1 + b];
        if (c != '0' && c != '1') have_bits = false;
        else bits = bits << 1 | (c - '0');
    }
    return base << 16 | other << 8 | (have_bits ? bits : 0);
}

int tile_info_read(Terrain *t, VFile *file) {
    std::vector<std::string> short_names;
    uint32_t texture = 0;
    std::string texture_name;
    float fric_key[kTileCurvePoints], fric_coef[kTileCurvePoints];
    float roll_key[kTileCurvePoints], roll_ab[kTileCurvePoints][2];
    RoostType slots[kRoostSlots];
    int fric_count = 0, roll_count = 0, roost_count = 0;
    // Parameters collect in these locals until an addtile line copies them into a kind; then
    // everything goes back to the defaults, so nothing carries over to the next kind. Here the
    // default spray does load its texture, because a roost line may leave it unnamed.
    auto restart = [&]() {
        texture = 0;
        texture_name.clear();
        for (int p = 0; p < kTileCurvePoints; ++p) {
            fric_coef[p] = 1.0f;
            fric_key[p] = p == 0 ? 1.0f : 0.0f;
            roll_ab[p][0] = 5.0f;
            roll_ab[p][1] = 15.0f;
            roll_key[p] = p == 0 ? 1.0f : 0.0f;
        }
        const RoostType off = [] {
            RoostType r = default_roost();
            r.mode = 0;
            return r;
        }();
        for (RoostType &s : slots) s = off;
        fric_count = roll_count = roost_count = 0;
    };
    restart();
    int kinds = 0;
    char line[1024];
    // Reading stops once the kind table is full. Parameters after the last addtile line are
    // dropped with the locals.
    while (kinds < kTileKinds && vfile_gets(file, line, sizeof line)) {
        char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p) continue;
        char *id_end = p;
        while (*id_end && !is_blank(*id_end) && *id_end != '\r' && *id_end != '\n') ++id_end;
        const std::string id(p, id_end);
        char *value = id_end;
        while (is_blank(*value)) ++value;
        // The value runs to the end of the line, so a texture name may contain blanks.
        char *value_end = value;
        while (*value_end && *value_end != '\r' && *value_end != '\n') ++value_end;
        *value_end = '\0';
        if (id == "texture") {
            texture = load_named_texture(value);
            texture_name = value;
        } else if (id == "friction") {
            const char *q = value;
            float c, k;
            if (fric_count >= kTileCurvePoints) {
                message("tileinfo warning: too many friction points\n");
            } else if (!scan_float(q, c) || !scan_float(q, k)) {
                message("tileinfo warning: bad friction parameters\n");
            } else {
                // Point 0 starts as the default, and the first point read replaces it, so a kind
                // without a friction line keeps 1.0. A line that fails to parse uses up no point.
                fric_coef[fric_count] = std::max(c, 0.0f);
                fric_key[fric_count] = std::max(k, kMinKey);
                ++fric_count;
            }
        } else if (id == "roll_resist") {
            const char *q = value;
            float a, b, k;
            if (roll_count >= kTileCurvePoints) {
                message("tileinfo warning: too many roll_resist points\n");
            } else if (!scan_float(q, a) || !scan_float(q, b) || !scan_float(q, k)) {
                message("tileinfo warning: bad roll_resist parameters\n");
            } else {
                roll_ab[roll_count][0] = std::max(a, 0.0f);
                roll_ab[roll_count][1] = std::max(b, 0.0f);
                roll_key[roll_count] = std::max(k, kMinKey);
                ++roll_count;
            }
        } else if (id == "roost") {
            if (roost_count >= kRoostSlots) {
                message("tileinfo warning: too many roost types\n");
            } else {
                // The slot is taken before its parameters are read, so a roost line with bad or no
                // parameters still switches on the default spray.
                RoostType &slot = slots[roost_count++];
                slot.mode = 1;
                parse_roost(slot, value);
            }
        } else if (id == "addtile") {
            // Only the points that were read are sorted. The unused ones have key 0 and would move
            // to the front if the whole array were sorted.
            sort_points(fric_key, nullptr, fric_coef, fric_count);
            sort_points(roll_key, roll_ab, nullptr, roll_count);
            const int k = kinds++;
            t->tile_texture[k] = texture;
            for (int q = 0; q < kTileCurvePoints; ++q) {
                t->friction_coef[k][q] = fric_coef[q];
                t->friction_key[k][q] = fric_key[q];
                t->roll_ab[k][q][0] = roll_ab[q][0];
                t->roll_ab[k][q][1] = roll_ab[q][1];
                t->roll_key[k][q] = roll_key[q];
            }
            for (int s = 0; s < kRoostSlots; ++s) t->roost[k][s] = slots[s];
            // The leading @ comes off so that @grass.png and grass.png count as the same name when
            // transitions are matched.
            const std::string bare = !texture_name.empty() && texture_name[0] == '@'
                                         ? texture_name.substr(1)
                                         : texture_name;
            // Pushed once per addtile, in step with kinds, so that a position in this list is a
            // kind number.
            short_names.push_back(short_name_of(bare));
            restart();
        } else {
            message_name("tileinfo warning: Unknown identifier '%.950s'\n", id.c_str());
        }
    }
    t->kind_count = kinds;
    // Waits for the whole file, because a transition may name a base picture that is listed after
    // it.
    assign_transition_codes(t, short_names);
    return 1;
}

int tile_texture_list_read(Terrain *t, VFile *file) {
    std::vector<std::string> short_names;
    int kinds = 0;
    char line[1023];
    // This format has no spray parameters, so every kind gets the default spray in its first slot
    // and has the others off.
    RoostType on = default_roost();
    on.mode = 1;
    RoostType off = on;
    off.mode = 0;
    while (kinds < kTileKinds && vfile_gets(file, line, sizeof line)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') ++p;
        if (!*p) continue;
        const char *q = p;
        float c = 1.0f, a = 5.0f, b = 15.0f;
        const char *name = p;
        // A line is either three numbers and a name or just a name. 0.9 4 12 grass.png sets
        // friction 0.9 and rolling resistance (4, 12); grass.png alone takes the defaults. If any
        // of the three numbers is missing, the whole line is the name.
        if (scan_float(q, c) && scan_float(q, a) && scan_float(q, b)) {
            while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n') ++q;
            name = q;
        } else {
            // The scan may have filled some of the three before it failed, so all go back to their
            // defaults.
            c = 1.0f;
            a = 5.0f;
            b = 15.0f;
        }
        std::string texture = name;
        while (!texture.empty() && (texture.back() == '\n' || texture.back() == '\r')) texture.pop_back();
        const int k = kinds++;
        for (int i = 0; i < kTileCurvePoints; ++i) {
            t->friction_coef[k][i] = c;
            t->friction_key[k][i] = i == 0 ? 1.0f : 0.0f;
            t->roll_ab[k][i][0] = a;
            t->roll_ab[k][i][1] = b;
            t->roll_key[k][i] = i == 0 ? 1.0f : 0.0f;
        }
        t->roost[k][0] = on;
        for (int s = 1; s < kRoostSlots; ++s) t->roost[k][s] = off;
        t->tile_texture[k] = load_named_texture(("@" + texture).c_str());
        short_names.push_back(short_name_of(texture));
    }
    t->kind_count = kinds;
    assign_transition_codes(t, short_names);
    return 1;
}

// ---- Load ------------------------------------------------------------------

int terrain_load(Terrain *t, const char *folder) {
    // The old terrain goes first, so when the load fails the record is empty and does not still
    // hold the previous track.
    terrain_free(t);
    if (!folder) return 0;
    const TerrainLoadSettings &settings = g_module.settings;

    VFile *hf = terrain_open_file(folder, "terrain.hf", "rb", 1);
    if (!hf) return fail(t, nullptr);
    int n = 0;
    float spacing = 0.0f, min_h = 0.0f, max_h = 0.0f;
    // The trailing blank in the format also skips the line end, so the next character read is
    // either the colon of the inline form or the end of the file.
    const int got = vfile_scanf(hf, "%d %f %f %f ", &n, &spacing, &min_h, &max_h);
    // A header outside what a terrain can be would allocate for nothing.
    if (got < 4 || n < kTerrainMinN || n > kTerrainMaxN || !(spacing > 0.0f) ||
        spacing > kMaxSpacing || !(min_h <= max_h) || !std::isfinite(max_h - min_h)) {
        message("Bad height field parameters");
        message("Error reading heights");
        return fail(t, hf);
    }
    // There are T tiles along a side, and a tile spans two sample steps, so P has one more sample
    // than 2T. With n = 8 and a spacing of 1, T is 256, P is 513, the tile size is 2 and the
    // extent is 512.
    const int T = 1 << n;
    const int P = 2 * T + 1;
    t->n = n;
    t->P = P;
    t->spacing = spacing;
    t->tile_size = 2.0f * spacing;
    t->extent = spacing * static_cast<float>(P - 1);
    t->lod_detail = settings.lod_detail;
    t->max_height = max_h;
    t->min_height = min_h;
    t->change_count = 1;
    t->lod_pass = TerrainLodPass{};
    t->lod_pass.level = n;
    const size_t nodes = static_cast<size_t>(terrain_node_count(T));
    t->split_bits = alloc_zero<uint8_t>((nodes + 7) / 8);
    const size_t samples = static_cast<size_t>(P) * P;
    t->heights = alloc_zero<float>(samples);

    Rmd160State digest;
    rmd160_init(&digest);
    // Maps the stored range 0..65535 onto min_h..max_h. With heights from 0 to 131.07 a step is
    // 0.002, so a stored 1000 means 2.0. Equal limits give a scale of 0 and flat ground.
    const float scale = (max_h - min_h) / 65535.0f;
    // A colon after the header means the heights follow in this file as two-byte values, low byte
    // first. Otherwise they come from terrain.png, which is the form terrain_save writes.
    if (vfile_getc(hf) == ':') {
        std::vector<uint8_t> raw(samples * 2);
        size_t have = 0;
        while (have < raw.size()) {
            // Read in pieces of at most 1 MiB, since one call may return less than was asked for.
            const int want = static_cast<int>(std::min<size_t>(raw.size() - have, 1 << 20));
            const int r = vfile_read(hf, raw.data() + have, want);
            if (r <= 0) break;
            have += static_cast<size_t>(r);
        }
        // A cut file would leave part of the ground at the minimum unnoticed.
        if (have < raw.size()) {
            message("Error reading heights");
            return fail(t, hf);
        }
        rmd160_update(&digest, raw.data(), raw.size());
        for (size_t i = 0; i < samples; ++i)
            t->heights[i] = min_h + static_cast<float>(raw[2 * i] | raw[2 * i + 1] << 8) * scale;
    } else {
        uint16_t *image = nullptr;
        int w = 0, h = 0;
        const std::string png = join(folder, "terrain.png");
        if (img_png_load_gray16(png.c_str(), &image, &w, &h)) {
            for (int z = 0; z < P; ++z) {
                // A picture smaller than the terrain has its last row and column repeated to fill
                // the rest; a larger one is cut off at P samples.
                const uint16_t *row = image + static_cast<size_t>(std::min(z, h - 1)) * w;
                for (int x = 0; x < P; ++x) {
                    const uint16_t v = row[std::min(x, w - 1)];
                    // Low byte first, as in the inline form, so the same samples give the same
                    // digest whichever form they came from.
                    const uint8_t bytes[2] = {static_cast<uint8_t>(v & 0xff),
                                              static_cast<uint8_t>(v >> 8)};
                    rmd160_update(&digest, bytes, 2);
                    t->heights[x + static_cast<size_t>(z) * P] = min_h + static_cast<float>(v) * scale;
                }
            }
            std::free(image);
        } else {
            // Without a readable picture the ground is flat at the minimum and loading goes on;
            // the digest then covers no bytes.
            for (size_t i = 0; i < samples; ++i) t->heights[i] = min_h;
        }
    }
    rmd160_final(&digest);
    if (settings.debug_level >= 2) {
        char hex[41];
        // Twenty bytes make 40 hex digits, and the 41st character of the buffer is the terminator.
        for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest.digest[i]);
        velk_log("%s\n", hex);
    }

    t->lod_metric = alloc_zero<float>(nodes);
    t->lod_metric_next = alloc_zero<float>(nodes);
    // Run only after the heights are filled and both metric arrays exist, with the unlimited
    // budget so that the load does not leave the work for later.
    terrain_metric_update(t, kTerrainBudgetUnlimited);
    vfile_close(hf);

    // Shading: the stored half-intensity form, else the full form halved.
    bool halve = false;
    VFile *shade = terrain_open_file(folder, "shadingx2.ppm", "rb", 0);
    if (!shade) {
        shade = terrain_open_file(folder, "shading.ppm", "rb", 1);
        if (!shade) return fail(t, nullptr);
        halve = true;
    }
    int sw = 0, sh = 0;
    const ShadingRead sr = read_shading(t, shade, halve, &sw, &sh);
    vfile_close(shade);
    if (sr == ShadingRead::read_error) {
        message("Error reading shading");
        return fail(t, nullptr);
    }
    if (sr == ShadingRead::bad_size) {
        char line[96];
        std::snprintf(line, sizeof line, "Bad shading dimensions (%dx%d)", sw, sh);
        message(line);
        return fail(t, nullptr);
    }
    if (settings.debug_level >= 1)
        velk_log("%lu bytes texture memory used before ground tiles loaded\n", tex_memory_used());

    // The tileinfo form is preferred. Only when it is absent is texturelist tried, and that one is
    // required.
    VFile *kinds = terrain_open_file(folder, "tileinfo", "rb", 0);
    if (kinds) {
        if (!tile_info_read(t, kinds)) {
            message("Error reading tileinfo");
            return fail(t, kinds);
        }
    } else {
        kinds = terrain_open_file(folder, "texturelist", "rb", 1);
        if (!kinds) return fail(t, nullptr);
        tile_texture_list_read(t, kinds);
    }
    vfile_close(kinds);
    if (settings.debug_level >= 1)
        velk_log("%lu bytes texture memory used after ground tiles loaded\n", tex_memory_used());

    VFile *map = terrain_open_file(folder, "tilemap", "rb", 1);
    if (!map) return fail(t, nullptr);
    const size_t tiles = static_cast<size_t>(T) * T;
    // A short tile map leaves its missing tiles at kind 0.
    t->tile_map = alloc_zero<uint8_t>(tiles);
    size_t have = 0;
    while (have < tiles) {
        const int r = vfile_read(map, t->tile_map + have,
                                 static_cast<int>(std::min<size_t>(tiles - have, 1 << 20)));
        if (r <= 0) break;
        have += static_cast<size_t>(r);
    }
    vfile_close(map);
    // With no kinds every tile is above the last one and becomes 255.
    const int top_kind = t->kind_count - 1;
    // Brings the tile numbers down to the last known kind: with 5 kinds, a tile stored as 9
    // becomes 4. The kinds must therefore be read before the tile map.
    for (size_t i = 0; i < tiles; ++i)
        if (t->tile_map[i] > top_kind) t->tile_map[i] = static_cast<uint8_t>(top_kind & 0xff);

    // Low-detail shading textures: the data; the first frame creates the
    // textures (terrain_gpu_prepare).
    const int W = ((P - 1) / 64 + 6) / 7;
    t->shading_textures_per_side = W;
    // This is what remains for the last texture of a side plus 64 samples, raised to a power of
    // two. With P = 513 it is 512 - 896 + 512 = 128, so the scale is 1/128.
    const int L = smallest_pow2_at_least((P - 1) - W * 448 + 512);
    t->shading_texcoord_scale = 1.0f / static_cast<float>(std::min(L, 512));
    t->shading_textures = alloc_zero<uint32_t>(static_cast<size_t>(W) * W);
    t->shading_dirty = alloc_zero<uint8_t>((static_cast<size_t>(W) * W + 7) / 8);
    t->shading_upload_cursor = 0;

    VFile *shadow_file = terrain_open_file(folder, "shadows.pgm", "rb", 0);
    if (!shadow_file) {
        t->shadows = alloc_zero<uint8_t>(samples);
    } else {
        uint8_t *grey = nullptr;
        int w = 0, h = 0;
        const int ok = img_read_pgm(shadow_file, &grey, &w, &h);
        vfile_close(shadow_file);
        if (!ok) {
            message("Error reading shadows");
            return fail(t, nullptr);
        }
        if (w != P || h != P) {
            velk_log("Bad shadow dimensions (%dx%d)\n", w, h);
            std::free(grey);
            return fail(t, nullptr);
        }
        // Inverted on loading, so white in the file becomes 0, the same value that a track without
        // a shadow file has everywhere.
        for (size_t i = 0; i < samples; ++i) grey[i] = static_cast<uint8_t>(255 - grey[i]);
        // The record takes over the picture's buffer, and terrain_free releases it.
        t->shadows = grey;
    }

    // Ground textures: the size as without a framebuffer object until the
    // first frame sets them up. Every block is dirty.
    t->ground_texture_size = std::min(settings.ground_texture_size, 256);
    // A block is 64 x 64 tiles and has one dirty bit. With T = 256 there are 16 blocks in 2 bytes;
    // block 10 is bit 2 of byte 1.
    const size_t blocks = static_cast<size_t>(T / 64) * (T / 64);
    t->block_textures = alloc_zero<uint32_t>(blocks);
    t->block_dirty = alloc_zero<uint8_t>((blocks + 7) / 8);
    for (size_t i = 0; i < blocks; ++i) t->block_dirty[i / 8] |= static_cast<uint8_t>(1 << (i % 8));

    VFile *decals = terrain_open_file(folder, "decals", "rb", 0);
    // Decals are optional and come last, so the terrain is already complete here.
    if (!decals) return 1;
    grow_create(t->decals);
    grow_create(t->decal_scratch_a);
    grow_create(t->decal_scratch_b);
    for (auto &b : t->decal_buckets) grow_create(b);
    for (;;) {
        float x, z, angle, size, aspect;
        char name[1024];
        // Reading ends at the first record that does not fit the pattern, or at the end of the
        // file. The width 1023 leaves room for the terminator, and %s ends at a blank, so a decal
        // name cannot contain one.
        if (vfile_scanf(decals, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &size, &aspect,
                        name) != 6)
            break;
        Decal d{};
        d.texture = load_named_texture(name);
        // A decal without a texture is left out, and the ones after it are still read.
        if (!d.texture) continue;
        d.x = x;
        d.z = z;
        d.angle = angle;
        d.size = size;
        d.aspect = aspect;
        // Sine and cosine are stored beside the angle, so code that changes the angle has to renew
        // both.
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        grow_append(t->decals, d);
    }
    // The buckets are built from the finished list, so this waits until every decal has been
    // added.
    decal_grid_rebuild(t);
    vfile_close(decals);
    return 1;
}

// ---- Save ------------------------------------------------------------------

namespace {

template <typename Writer> bool save_one(const char *folder, const char *name, Writer &&write) {
    const std::string path = join(folder, name);
    FsSafeWrite w{};
    if (fs_safe_write_open(&w, path.c_str())) {
        // Success needs both the writer and the commit; if either fails, a file that is still held
        // is aborted. The message is the same whichever step failed.
        if (write(w.file) && fs_safe_write_commit(&w)) return true;
        if (w.file) fs_safe_write_abort(&w);
    }
    message_name("Can't open '%s'", name);
    return false;
}

bool write_all(VFile *f, const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        const int chunk = static_cast<int>(std::min<size_t>(n, 1 << 20));
        // A short write counts as failure, which makes save_one give up the new file.
        if (vfile_write(f, p, chunk) != chunk) return false;
        p += chunk;
        n -= static_cast<size_t>(chunk);
    }
    return true;
}

} // namespace

int terrain_save(Terrain *t, const char *folder) {
    if (!folder || !t->heights || !t->shading || !t->tile_map || t->P < 1) return 0;
    const int P = t->P, T = terrain_tiles_per_side(t);
    const size_t samples = static_cast<size_t>(P) * P;
    // The limits are taken from the present heights, since editing may have moved them past the
    // loaded ones. Using the exact range also gives the 16-bit samples their finest step.
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t i = 1; i < samples; ++i) {
        lo = std::min(lo, t->heights[i]);
        hi = std::max(hi, t->heights[i]);
    }
    t->min_height = lo;
    t->max_height = hi;

    // The heights first: a header without them would load a flat terrain.
    std::vector<uint16_t> grey(samples, 0);
    // Level ground would divide by zero, so its samples stay 0. On loading, the equal limits bring
    // every height back to lo.
    if (hi > lo) {
        const float range = hi - lo;
        for (size_t i = 0; i < samples; ++i) {
            // Rounds to the nearest step. With heights from 0 to 100, a height of 25 gives
            // 16383.75 and is stored as 16384.
            const float v = std::floor((t->heights[i] - lo) / range * 65535.0f + 0.5f);
            grey[i] = static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f));
        }
    }
    if (!save_one(folder, "terrain.png", [&](VFile *f) {
            return img_write_png_grey16_to(f, grey.data(), P, P) == 1;
        }))
        return 0;
    if (!save_one(folder, "terrain.hf", [&](VFile *f) {
            // No colon follows the header, so the loader turns to terrain.png for the heights.
            return vfile_printf(f, "%d %.9g %f %f\n", t->n, t->spacing, lo, hi) > 0;
        }))
        return 0;
    char header[64];
    std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", P, P);
    const size_t shade_bytes = samples * 3;
    std::vector<uint8_t> doubled(shade_bytes);
    // Undoes the half intensity for the full form, capped at white: 100 becomes 200, and 130
    // becomes 255.
    for (size_t i = 0; i < shade_bytes; ++i)
        doubled[i] = t->shading[i] >= 128 ? 255 : static_cast<uint8_t>(t->shading[i] * 2);
    if (!save_one(folder, "shading.ppm", [&](VFile *f) {
            return vfile_puts(f, header) >= 0 && write_all(f, doubled.data(), shade_bytes);
        }))
        return 0;
    // The stored values go out unchanged. The loader tries this form first, so shading above 127,
    // which the doubled form cuts off, survives a save and a load.
    if (!save_one(folder, "shadingx2.ppm", [&](VFile *f) {
            return vfile_puts(f, header) >= 0 && write_all(f, t->shading, shade_bytes);
        }))
        return 0;
    if (!save_one(folder, "tilemap", [&](VFile *f) {
            return write_all(f, t->tile_map, static_cast<size_t>(T) * T);
        }))
        return 0;
    if (t->decals.data) {
        if (!save_one(folder, "decals", [&](VFile *f) {
                for (int i = 0; i < t->decals.count; ++i) {
                    const Decal &d = t->decals.data[i];
                    const char *name = tex_name(d.texture);
                    if (!name) continue; // a record without a name could not be read back
                    // Nine significant digits bring a float back exactly. The loader's pattern
                    // accepts this line because a blank in it also matches no blank at all.
                    if (vfile_printf(f, "[%.9g %.9g] %.9g %.9g %.9g %s\n", d.x, d.z, d.angle, d.size,
                                     d.aspect, name) < 0)
                        return false;
                }
                return true;
            }))
            return 0;
    }
    return 1;
}

// ---- Release -------------------------------------------------------------

void terrain_free(Terrain *t) {
    // Comes before the arrays below are freed, as the texture names are kept in them.
    terrain_gpu_release(t);
    if (t->decals.data) {
        grow_free(t->decals);
        grow_free(t->decal_scratch_a);
        grow_free(t->decal_scratch_b);
        for (auto &b : t->decal_buckets) grow_free(b);
    }
    std::free(t->block_textures);
    std::free(t->shadows);
    std::free(t->shading_dirty);
    std::free(t->block_dirty);
    std::free(t->shading_textures);
    std::free(t->tile_map);
    std::free(t->shading);
    std::free(t->heights);
    std::free(t->split_bits);
    std::free(t->lod_metric);
    std::free(t->lod_metric_next);
    // Clears the freed pointers, so a second call finds nulls, which std::free accepts.
    // terrain_load depends on this when it frees the record first.
    record_reset(t);
}
