/*
 * Turns one track folder into the objects in g_track, plus the terrain, gates and lighting kept by
 * other modules, and computes a digest of the files that shape the ride. track_load drives it:
 * small text readers parse each object file and pass their records to billboard_add and
 * statue_add, which resolve names to textures, models and shapes and set the object on the ground.
 * The order matters, because heights need the terrain, flaggers need the gate count, and the saved
 * ranges rely on loader-made billboards coming before the user's. The save functions write those
 * user ranges back in the form the readers accept. track_free releases the lists and the shapes
 * held by the statues.
 */
#include "track/track.h"
#include "track/roost.h"

#include "bike/shape.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/hash.h"
#include "core/intern.h"
#include "core/model.h"
#include "core/text_scan.h"
#include "core/glcaps.h"
#include "core/texture.h"
#include "core/vfile.h"
#include "editor/editor.h"
#include "game/loop.h"
#include "game/run_options.h"
#include "game/startup.h"
#include "platform/velk_log.h"
#include "track/gates.h"
#include "track/object_grid.h"
#include "track/terrain.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The one track state, shared by every function here and handed out by reference through
// track_state(), so callers change it directly.
TrackState g_track{};

// With folder "dunes", the name "statues" becomes "@dunes/statues". The result depends on the
// current track_folder, so it must be set first.
std::string track_file(const char *name) {
    return std::string("@") + g_track.track_folder + "/" + name;
}

int debug_level() {
    return run_options().debug_level;
}

// A missing or refused name becomes texture 0, the value that stands for no texture throughout
// this code.
uint32_t load_texture(const char *name) {
    name = track_checked_name(name);
    return name ? tex_load(name) : 0;
}

bool ends_with(const std::string &s, const char *suffix) {
    // The length test has to come first: with a shorter string, the unsigned s.size() - n would
    // wrap around.
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The normal or specular map of a statue: kind is "_norm" or "_spec".
uint32_t statue_map(const char *texture, const char *model, const char *kind) {
    static const char *const kExt[] = {".seq", ".png", ".ppm"};
    if (texture) {
        // The kind goes before "-repeat", not after it. For "_norm", "@a/rock-repeat.png" gives
        // "@a/rock_norm-repeat.seq", then .png and .ppm, while "@a/rock.png" gives
        // "@a/rock_norm.seq" and so on. The first one that loads wins.
        const std::string t = texture;
        const bool repeat = ends_with(t, "-repeat.png") || ends_with(t, "-repeat.ppm") ||
                            ends_with(t, "-repeat.seq");
        const size_t cut = repeat ? t.rfind('-') : t.rfind('.');
        if (cut != std::string::npos) {
            for (const char *ext : kExt) {
                const std::string name = t.substr(0, cut) + kind + (repeat ? "-repeat" : "") + ext;
                if (const uint32_t tex = tex_load(name.c_str())) return tex;
            }
        }
    }
    // Reached only when no map was found from the texture name. "@a/rock.qd" leads to
    // "@a/rock_norm.seq" and its two siblings, so statues sharing a model can share one map.
    if (model) {
        const std::string m = model;
        const size_t cut = m.rfind('.');
        if (cut != std::string::npos) {
            for (const char *ext : kExt) {
                const std::string name = m.substr(0, cut) + kind + ext;
                if (const uint32_t tex = tex_load(name.c_str())) return tex;
            }
        }
    }
    return 0;
}

void log_texture_memory(const char *after) {
    if (debug_level())
        velk_log("%lu bytes texture memory used after %s\n", tex_memory_used(), after);
}

// The texture of billboard i; 0 when there is none (a list that could not
// grow hands back the last index, which may be -1).
uint32_t billboard_texture(int i) {
    const Billboard *b = grow_get(g_track.billboards, i);
    return b ? b->texture : 0;
}

void read_flaggers(const char *file_name) {
    // Both single flaggers are reset before the file is opened, so a missing or short file leaves
    // billboard at -1 for whatever was not reached.
    TrackState &s = g_track;
    s.start_flagger = StartFlagger{};
    s.start_flagger.billboard = -1;
    s.start_flagger.walk_time = 1;
    s.lap_flagger = LapFlagger{};
    s.lap_flagger.billboard = -1;
    VFile *f = vfile_open(file_name, "rb");
    if (!f) return;
    char name[1024];
    // The gates must already be loaded. With no gates this is -1, and the clamp below then turns
    // every checkpoint into -1, meaning none.
    const int last_gate = track_gates().gate_count - 1;
    // A loop that runs once, so that break from any failed read reaches the single vfile_close.
    // The file order is fixed: the start flagger, the lap flagger, then any number of corner
    // flaggers. What was read before a failure is kept.
    do {
        StartFlagger &sf = s.start_flagger;
        float a[3], b[3], height, ratio, walk;
        if (vfile_scanf(f, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &a[0], &a[1], &a[2], &b[0],
                        &b[1], &b[2], &height, &ratio, &walk) != 9)
            break;
        if (vfile_scanf(f, " %1023s ", name) != 1) break;
        // The first name goes through billboard_add, so it may carry a "#rrggbb#" colour. The
        // further names go straight to load_texture, which knows no such prefix.
        sf.billboard = billboard_add(a[0], a[1], a[2], height, ratio, name);
        std::memcpy(sf.a, a, sizeof a);
        std::memcpy(sf.b, b, sizeof b);
        sf.walk_time = walk;
        // Taken back from the billboard instead of being loaded again, so texture 0 of the set is
        // the one the billboard starts with.
        sf.textures[0] = billboard_texture(sf.billboard);
        bool ok = true;
        for (int i = 1; i < 5 && ok; ++i) {
            if (vfile_scanf(f, " %1023s ", name) != 1)
                ok = false;
            else
                sf.textures[i] = load_texture(name);
        }
        if (!ok) break;

        LapFlagger &lf = s.lap_flagger;
        float x, y, z;
        if (vfile_scanf(f, " [ %f %f %f ] %f %f ", &x, &y, &z, &height, &ratio) != 5) break;
        if (vfile_scanf(f, " %1023s ", name) != 1) break;
        lf.billboard = billboard_add(x, y, z, height, ratio, name);
        lf.textures[0] = billboard_texture(lf.billboard);
        for (int i = 1; i < 4 && ok; ++i) {
            if (vfile_scanf(f, " %1023s ", name) != 1)
                ok = false;
            else
                lf.textures[i] = load_texture(name);
        }
        if (!ok) break;

        for (;;) {
            Flagger fl{};
            if (vfile_scanf(f, " [ %f %f %f ] %f %f %d %d %d %d", &x, &y, &z, &height, &ratio,
                            &fl.checkpoints[0], &fl.checkpoints[1], &fl.checkpoints[2],
                            &fl.checkpoints[3]) != 9)
                break;
            // Keeps each index within the gate list or at -1. With 10 gates, 12 becomes 9 and -5
            // becomes -1.
            for (int32_t &c : fl.checkpoints) {
                if (c > last_gate) c = last_gate;
                if (c < -1) c = -1;
            }
            if (vfile_scanf(f, " %1023s ", name) != 1) break;
            fl.billboard = billboard_add(x, y, z, height, ratio, name);
            fl.normal_texture = billboard_texture(fl.billboard);
            if (vfile_scanf(f, " %1023s ", name) != 1) break;
            fl.yellow_texture = load_texture(name);
            // Appended only once both textures have been read, so a record cut short never enters
            // the flagger list.
            grow_append(s.flaggers, fl);
        }
    } while (false);
    vfile_close(f);
}

void read_billboards(const char *file_name) {
    VFile *f = vfile_open(file_name, "rb");
    if (!f) return;
    char name[1024];
    float x, y, z, h, r;
    // As in scanf, the "[" in the format does not skip white space. The blank at the end of the
    // format eats the line break and so brings the next record's bracket into place. The first
    // record that does not yield six values ends the read.
    while (vfile_scanf(f, "[ %f %f %f ] %f %f %1023s ", &x, &y, &z, &h, &r, name) == 6)
        billboard_add(x, y, z, h, r, name);
    vfile_close(f);
}

void read_statues(const char *file_name) {
    VFile *f = vfile_open(file_name, "rb");
    if (!f) return;
    char model[1024], texture[1024], shape[1024];
    float x, y, z, a;
    // The name order is model, texture, shape, the same as statue_save_all writes. A field without
    // a name must still hold a word such as "null", or the fields after it would shift.
    while (vfile_scanf(f, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &a, model, texture,
                       shape) == 7)
        statue_add(x, y, z, a, model, texture, shape);
    vfile_close(f);
}

// Skips spaces and tabs.
const char *skip_blank(const char *p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// " [ %f ... ] " with up to n floats: the number parsed; *end after the "]"
// when all n were read.
int scan_bracket(const char *p, float *out, int n, const char **end) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    // Without an opening bracket nothing is written to out or *end.
    if (*p != '[') return 0;
    ++p;
    int got = 0;
    // Numbers are stored as they are parsed, so a short list still changes the first entries: "[ 1
    // 2 ]" with n = 3 sets two of them and returns 2. Callers that need all or nothing scan into a
    // local array and compare the count.
    for (; got < n; ++got) {
        float v;
        const char *e;
        if (!text_scan_float(p, &v, &e)) break;
        out[got] = v;
        p = e;
    }
    if (got == n) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (*p != ']') return got;
        ++p;
    }
    if (end) *end = p;
    return got;
}

LensFlare new_flare() {
    // Starts with no elements and as a direction. lighting_load takes a fresh one after each
    // finished flare, so elements don't carry over into the next.
    LensFlare fl{};
    fl.kind = 1;
    for (int i = 0; i < kLensFlareElements; ++i) {
        fl.color[i][0] = fl.color[i][1] = fl.color[i][2] = 1;
        fl.size[i] = 1;
    }
    return fl;
}

} // namespace

TrackState &track_state() {
    return g_track;
}

int track_file_name_ok(const char *name) {
    if (!name) return 0;
    // "!@a/b.png" and "@a/b.png" both end up testing "a/b.png". The "@" is required, so a plain
    // path is refused before the data name test runs.
    if (*name == '!') ++name;
    return name[0] == '@' && fs_data_name_is_safe(name + 1);
}

const char *track_checked_name(const char *name) {
    if (!name || !*name) return nullptr;
    // These words must be caught before the name test: they have no "@" and would otherwise cause
    // a warning for a deliberate "none".
    if (std::strcmp(name, "null") == 0 || std::strcmp(name, "NULL") == 0) return nullptr;
    if (!track_file_name_ok(name)) {
        char line[1024];
        // The precision cuts a long name so that the whole warning fits in the buffer.
        std::snprintf(line, sizeof line, "Warning: ignoring file name '%.900s'", name);
        console_print(line);
        return nullptr;
    }
    // This is the caller's own pointer, not a copy, so it lasts only as long as the caller's
    // buffer.
    return name;
}

int track_hash_file(Rmd160State *state, const char *name) {
    VFile *f = vfile_open(name, "rb");
    if (!f) return 0;
    char buffer[1024];
    int n;
    // Only the contents enter the digest, not the name or the length, so the order in which files
    // are fed is part of the result.
    while ((n = vfile_read(f, buffer, sizeof buffer)) > 0)
        rmd160_update(state, buffer, static_cast<size_t>(n));
    vfile_close(f);
    return 1;
}

int billboard_add(float x, float y_offset, float z, float height, float width_ratio,
                  const char *texture) {
    TrackState &s = g_track;
    Billboard b{};
    b.r = b.g = b.b = b.a = 255;
    const char *name = texture;
    // The length test makes index 7 readable and leaves at least one character after the second
    // "#".
    if (name && std::strlen(name) > 7 && name[0] == '#' && name[7] == '#') {
        bool hex = true;
        for (int i = 1; i < 7; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(name[i]))) hex = false;
        if (hex) {
            // For "#ff8000#@a/b.png" this is 0xff8000, giving r 255, g 128, b 0, and skipping 8
            // characters leaves "@a/b.png". A prefix with a non-hex digit is not removed, so
            // load_texture refuses the name for not starting with "@".
            const unsigned long c = std::strtoul(std::string(name + 1, 6).c_str(), nullptr, 16);
            b.r = static_cast<uint8_t>(c >> 16);
            b.g = static_cast<uint8_t>(c >> 8);
            b.b = static_cast<uint8_t>(c);
            name += 8;
        }
    }
    b.texture = load_texture(name);
    b.x = x;
    b.z = z;
    b.y_offset = y_offset;
    // The terrain must be loaded by now. The offset is stored apart from y because saving writes
    // the offset, not the final height.
    b.y = terrain_height_at(terrain_current(), x, z) + y_offset;
    b.height = height;
    b.width_ratio = width_ratio;
    // billboard_order must hold exactly two entries per billboard. Room for both is made first,
    // and each failure path takes back what was added, so the two lists never get out of step. On
    // failure the returned index is that of the last existing billboard, or -1 when there is none.
    const uint32_t zero = 0;
    if (!grow_append(s.billboard_order, zero)) return s.billboards.count - 1;
    if (!grow_append(s.billboard_order, zero)) {
        --s.billboard_order.count;
        return s.billboards.count - 1;
    }
    if (!grow_append(s.billboards, b)) {
        s.billboard_order.count -= 2;
        return s.billboards.count - 1;
    }
    return s.billboards.count - 1;
}

int statue_add(float x, float y_offset, float z, float angle, const char *model,
               const char *texture, const char *shape) {
    TrackState &s = g_track;
    // All three names are replaced by their checked form, so from here on null covers both "none
    // given" and "refused".
    model = track_checked_name(model);
    texture = track_checked_name(texture);
    shape = track_checked_name(shape);
    Statue st{};
    // Angles from 3.25 up are a code for facing the camera, not a rotation: 4 gives 16, while 1.5
    // gives 0. The bound lies just above pi, so angles within half a turn keep their plain
    // meaning.
    st.facing = angle >= 3.25f ? std::pow(2.0f, angle) : 0.0f;
    st.texture = texture ? tex_load(texture) : 0;
    const int shaders = gl_shaders_available();
    const int units = gl_caps().texture_units;
    // With shaders, one texture unit means neither map, two units the normal map only, and three
    // or more both. Without shaders the unit count is not considered.
    if (!(shaders && units < 2)) st.normal_map = statue_map(texture, model, "_norm");
    if (!(shaders && units < 3)) st.specular_map = statue_map(texture, model, "_spec");
    st.model = model ? model_load(model) : nullptr;
    // The name outlives this call in the statue, while the pointer passed in may be a buffer that
    // read_statues overwrites with the next record.
    st.model_name = model ? intern_string(model) : nullptr;
    if (shape) {
        st.shape = shape_instance_new(shape);
        // A shape that fails to load does not stop the statue from being added; it just has no
        // collisions.
        if (!st.shape) {
            char line[1024];
            std::snprintf(line, sizeof line, "Warning: missing shape file %.900s", shape);
            console_print(line);
        }
    }
    st.last_hit_tick = 0;
    st.x = x;
    st.z = z;
    st.y_offset = y_offset;
    st.angle = angle;
    statue_place_on_ground(&st);
    if (!grow_append(s.statues, st)) {
        // The statue was never stored, so nothing else would own or free its shape copy.
        shape_instance_free(st.shape);
        return s.statues.count - 1;
    }
    return s.statues.count - 1;
}

void statue_place_on_ground(Statue *st) {
    const Terrain *t = terrain_current();
    // Both results depend on x, z, y_offset and angle, so those four must be up to date before the
    // call.
    st->y = terrain_height_at(t, st->x, st->z) + st->y_offset;
    terrain_aligned_matrix(t, st->rotation, st->x, st->z, st->angle);
}

uint32_t statue_texture_variant(const char *name, const char *suffix, const char *replacement) {
    if (!name || !suffix || !replacement) return 0;
    const std::string n = name;
    if (!ends_with(n, suffix)) return 0;
    // For "@a/bike.png", suffix ".png" and replacement "_b.png", this tries "@a/bike_b.png".
    const std::string v = n.substr(0, n.size() - std::strlen(suffix)) + replacement;
    return tex_load(v.c_str());
}

int billboard_save_all() {
    const TrackState &s = g_track;
    FsSafeWrite w;
    if (!fs_safe_write_open(&w, track_file("billboards").c_str())) {
        console_print("Can't open 'billboards'\n");
        return 0;
    }
    // Starts after the roost and flagger billboards. track_load makes those again on every load,
    // so saving them here would double them.
    for (int i = s.first_user_billboard; i < s.billboards.count; ++i) {
        const Billboard &b = s.billboards.data[i];
        const char *name = tex_name(b.texture);
        if (!name) continue;
        // Nine significant digits are enough to bring back the same float when the text is read.
        vfile_printf(w.file, "[%.9g %.9g %.9g] %.9g %.9g ", b.x, b.y_offset, b.z, b.height,
                     b.width_ratio);
        // White is the default in billboard_add, so the prefix is written only for other colours.
        // 255, 128, 0 becomes "#ff8000#", the form billboard_add parses. Alpha is not saved.
        if (b.r == 255 && b.g == 255 && b.b == 255)
            vfile_printf(w.file, "%s\n", name);
        else
            vfile_printf(w.file, "#%02x%02x%02x#%s\n", b.r, b.g, b.b, name);
    }
    if (!fs_safe_write_commit(&w)) {
        console_print("Can't open 'billboards'\n");
        return 0;
    }
    return 1;
}

int statue_save_all() {
    const TrackState &s = g_track;
    FsSafeWrite w;
    if (!fs_safe_write_open(&w, track_file("statues").c_str())) {
        console_print("Can't open 'statues'\n");
        return 0;
    }
    for (int i = s.first_user_statue; i < s.statues.count; ++i) {
        const Statue &st = s.statues.data[i];
        const char *texture = tex_name(st.texture);
        if (!texture) continue;
        // Normal and specular maps are left out because statue_add finds them again from the
        // texture and model names. The rotation likewise comes back from the angle and the ground.
        vfile_printf(w.file, "[%.9g %.9g %.9g] %.9g %s %s %s\n", st.x, st.y_offset, st.z, st.angle,
                     st.model_name ? st.model_name : "NULL", texture,
                     st.shape ? shape_get_name(st.shape) : "null");
    }
    if (!fs_safe_write_commit(&w)) {
        console_print("Can't open 'statues'\n");
        return 0;
    }
    return 1;
}

void lighting_load(const char *file_name) {
    TrackState &s = g_track;
    Lighting &l = track_lighting();
    // The flare list is rebuilt here, not in track_load, so this function can also be called again
    // on its own without piling up flares.
    grow_free(s.lens_flares);
    grow_create(s.lens_flares);
    // Defaults go in first, and each line of the file then overrides just its own value.
    lighting_set_defaults(l);
    VFile *f = vfile_open(file_name, "rb");
    if (f) {
        LensFlare flare = new_flare();
        char line[1024];
        while (vfile_gets(f, line, sizeof line)) {
            const char *p = skip_blank(line);
            if (*p == '\n' || *p == '\r' || *p == 0) continue;
            const char *id_end = p;
            while (*id_end && *id_end != ' ' && *id_end != '\t' && *id_end != '\n')
                ++id_end;
            const std::string id(p, id_end);
            // Copied without the line break so that the value can be scanned on its own. A line
            // with only an identifier gives an empty value.
            std::string value = skip_blank(id_end);
            const size_t lf = value.find('\n');
            if (lf != std::string::npos) value.resize(lf);
            const char *v = value.c_str();
            float *triple = nullptr;
            if (id == "sun_vector")
                triple = l.sun_vector;
            else if (id == "sun_color")
                triple = l.sun_color;
            else if (id == "ambient")
                triple = l.ambient;
            else if (id == "global_ambient")
                triple = l.global_ambient;
            if (triple) {
                // The count is ignored on purpose of partial input: components that are not given
                // keep the value they had before.
                scan_bracket(v, triple, 3, nullptr);
                continue;
            }
            uint32_t *sky = nullptr;
            if (id == "sky_n")
                sky = &l.sky_n;
            else if (id == "sky_e")
                sky = &l.sky_e;
            else if (id == "sky_s")
                sky = &l.sky_s;
            else if (id == "sky_w")
                sky = &l.sky_w;
            else if (id == "sky_u")
                sky = &l.sky_u;
            else if (id == "sky_env")
                sky = &l.sky_env;
            if (sky) {
                // Zeroed so that a line without a value yields an empty name and texture 0, which
                // the default sky loop at the end then fills in.
                char name[1024] = {0};
                std::sscanf(v, "%1023s", name);
                *sky = load_texture(name);
                continue;
            }
            if (id == "flare_element") {
                float place[2], colour[3], size;
                const char *e = v;
                char name[1024] = {0};
                // All fields are scanned into locals first, and the tests run from left to right,
                // each moving e to the next field. A malformed element, or one after the eighth,
                // changes nothing.
                if (scan_bracket(e, place, 2, &e) == 2 && scan_bracket(e, colour, 3, &e) == 3 &&
                    text_scan_float(e, &size, &e) && std::sscanf(e, " %1023s", name) == 1 &&
                    flare.element_count < kLensFlareElements) {
                    const int k = flare.element_count++;
                    flare.placement[k][0] = place[0];
                    flare.placement[k][1] = place[1];
                    std::memcpy(flare.color[k], colour, sizeof colour);
                    flare.size[k] = size;
                    flare.texture[k] = load_texture(name);
                }
                continue;
            }
            // This line completes a flare: the flare_element lines belonging to it must come
            // before it in the file. If the position is malformed, the collected elements stay and
            // go to the next valid flare line.
            if (id == "flare_point" || id == "flare_vector") {
                float pos[3];
                if (scan_bracket(v, pos, 3, nullptr) == 3) {
                    std::memcpy(flare.position, pos, sizeof pos);
                    flare.kind = id == "flare_point" ? 0 : 1;
                    grow_append(s.lens_flares, flare);
                    flare = new_flare();
                }
                continue;
            }
            if (id == "fog") {
                float c[3], density;
                const char *e = v;
                // Colour and density are stored together or not at all.
                if (scan_bracket(e, c, 3, &e) == 3 && text_scan_float(e, &density)) {
                    std::memcpy(l.fog_color, c, sizeof c);
                    l.fog_density = density;
                }
                continue;
            }
            char msg[1100];
            std::snprintf(msg, sizeof msg, "Error reading lighting: Unknown identifier '%.950s'\n",
                          id.c_str());
            // An unknown identifier ends the reading, but the values from earlier lines stay in
            // force.
            console_print(msg);
            break;
        }
        vfile_close(f);
    }
    // A zero sun vector has no direction: keep the default one.
    float len = std::sqrt(l.sun_vector[0] * l.sun_vector[0] + l.sun_vector[1] * l.sun_vector[1] +
                          l.sun_vector[2] * l.sun_vector[2]);
    // Written as a negation so that a NaN length is caught too. The default 1, 1, 1 has length
    // sqrt(3), so each component ends up near 0.577.
    if (!(len > 0) || !std::isfinite(len)) {
        l.sun_vector[0] = l.sun_vector[1] = l.sun_vector[2] = 1;
        len = std::sqrt(3.0f);
    }
    // The stored vector has unit length: 3, 0, 4 has length 5 and becomes 0.6, 0, 0.8.
    for (float &c : l.sun_vector)
        c /= len;
    struct Sky {
        uint32_t *texture;
        const char *name;
    };
    const Sky skies[] = {{&l.sky_n, "@sky-n.ppm"}, {&l.sky_e, "@sky-e.ppm"},
                         {&l.sky_s, "@sky-s.ppm"}, {&l.sky_w, "@sky-w.ppm"},
                         {&l.sky_u, "@sky-u.ppm"}, {&l.sky_env, "@sky-env.ppm"}};
    // Fills only the sides that the file left out or whose texture did not load.
    for (const Sky &sk : skies)
        if (*sk.texture == 0) *sk.texture = tex_load(sk.name);
    // GL fog is set from the lighting by every world frame.
}

int track_load() {
    TrackState &s = g_track;
    // The hash stays invalid until the very end, so an early return cannot leave the previous
    // track's digest looking current.
    s.track_hash_valid = 0;
    std::memset(s.track_hash, 0, sizeof s.track_hash);

    // Only folders of the track list are loaded (the name may come from a
    // server or a demo).
    const TrackList &list = startup_tracks();
    const char *display = nullptr;
    for (int i = 0; i < list.folders.count; ++i)
        if (s.track_folder == list.folders.data[i]) display = list.names.data[i];
    // Being in the list is not enough: the folder name must also pass the data name test, since it
    // becomes part of every path below.
    if (!display || !fs_data_name_is_safe(s.track_folder.c_str())) {
        char line[1024];
        std::snprintf(line, sizeof line, "Track '%.900s' is not in the track list",
                      s.track_folder.c_str());
        console_print(line);
        s.track_folder.clear();
        s.track_display_name.clear();
        return 0;
    }
    s.track_display_name = display;

    Rmd160State hash;
    rmd160_init(&hash);
    // Race start frees the previous track first; whatever is left of one
    // is released here rather than leaked.
    for (int i = 0; i < s.statues.count; ++i) shape_instance_free(s.statues.data[i].shape);
    // The shape copies were freed just above, while the statues that point to them still existed.
    // Freeing the list first would lose the pointers.
    grow_free(s.billboard_order);
    grow_free(s.billboards);
    grow_free(s.statues);
    grow_free(s.flaggers);
    grow_create(s.billboard_order);
    grow_create(s.billboards);
    grow_create(s.statues);
    grow_create(s.flaggers);
    objgrid_create();

    scene_loading_frame("Loading track...");

    // This order, followed by timing_gates, statues and the shape files, defines the digest.
    // Reordering, adding or dropping a file changes the hash of every affected track. Billboards,
    // flaggers and lighting are not part of it.
    for (const char *name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
        track_hash_file(&hash, track_file(name).c_str());

    if (debug_level()) velk_log("Loading '%s'\n", s.track_folder.c_str());
    const std::string folder = "@" + s.track_folder;
    // Has to succeed before any object is added, because billboards and statues take their height
    // from the terrain.
    if (!terrain_load(terrain_current(), folder.c_str())) {
        s.track_folder.clear();
        s.track_display_name.clear();
        return 0;
    }
    log_texture_memory("hf creation");

    track_hash_file(&hash, track_file("timing_gates").c_str());
    // Must run before read_flaggers, which limits its checkpoints to the gate count.
    gates_load(track_file("timing_gates").c_str());

    // The particles take one unbroken run of billboards, created without texture at the origin,
    // and each particle is told its index.
    s.first_particle_billboard = s.billboards.count;
    for (int i = 0; i < kRoostParticleCount; ++i)
        roost_set_billboard(i, billboard_add(0, 0, 0, 1.0f, 1.0f, nullptr));

    read_flaggers(track_file("flaggers").c_str());
    log_texture_memory("flagger creation");

    // Everything added so far was made by the loader. With 2000 particles, a start and a lap
    // flagger and three corner flaggers, user billboards start at index 2005. The save functions
    // rely on these two marks.
    s.first_user_statue = s.statues.count;
    s.first_user_billboard = s.billboards.count;

    read_billboards(track_file("billboards").c_str());
    log_texture_memory("billboard creation");

    track_hash_file(&hash, track_file("statues").c_str());
    read_statues(track_file("statues").c_str());
    log_texture_memory("statue creation");

    lighting_load(track_file("lighting").c_str());
    s.map_texture = tex_load(track_file("map.png").c_str());
    // Comes after the statues have been read, so that they are all in the list when the grid is
    // rebuilt.
    objgrid_rebuild();
    if (run_options().editor) editor_init(main_run().window, terrain_current());

    // Each statue has its own shape copy, so the same file can appear many times. Comparing names
    // feeds each file once, in order of first use: shapes A, B, A hash A, then B. The order of
    // statues therefore matters to the digest.
    std::vector<const char *> hashed;
    for (int i = 0; i < s.statues.count; ++i) {
        const Shape *shape = s.statues.data[i].shape;
        if (!shape) continue;
        const char *name = shape_get_name(shape);
        bool seen = false;
        for (const char *h : hashed)
            if (std::strcmp(h, name) == 0) seen = true;
        if (seen) continue;
        hashed.push_back(name);
        track_hash_file(&hash, name);
    }
    rmd160_final(&hash);
    std::memcpy(s.track_hash, hash.digest, sizeof s.track_hash);
    s.track_hash_valid = 1;
    return 1;
}

void track_free() {
    TrackState &s = g_track;
    velk_log("Deallocating track\n");
    // The editor goes first, while the lists and terrain it was started with still exist.
    if (run_options().editor && editor_active()) editor_free();
    gates_free();
    objgrid_free();
    // Shapes belong to the statues and must go before their list. Models are not freed here, as
    // the model cache owns them.
    for (int i = 0; i < s.statues.count; ++i)
        shape_instance_free(s.statues.data[i].shape);
    grow_free(s.lens_flares);
    grow_free(s.statues);
    grow_free(s.billboards);
    grow_free(s.billboard_order);
    grow_free(s.flaggers);
    // These marks are indices into lists that are now gone, so they return to 0 along with them.
    s.first_user_statue = s.first_user_billboard = s.first_particle_billboard = 0;
    s.map_texture = 0;
    s.start_flagger = StartFlagger{};
    // The empty value would give 0, which is a valid index, so "no billboard" has to be set
    // explicitly.
    s.start_flagger.billboard = -1;
    s.lap_flagger = LapFlagger{};
    s.lap_flagger.billboard = -1;
    terrain_free(terrain_current());
    velk_log("Finished deallocating track\n");
}
