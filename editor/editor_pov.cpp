// The scene export for the POV-Ray ray tracer: "track.pov" declares the
// statues' models and placements, the billboards as macro calls named after
// their textures, and the ground as a height field of the saved
// "terrain.png".
#include "editor/editor.h"

#include "core/model.h"
#include "core/texture.h"
#include "core/vfile.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Words the scene language reserves, and the names the file declares
// itself: an identifier equal to one gets a "_" in front.
constexpr const char *kReservedWords[] = {
    "aa_level", "aa_threshold", "abs", "absorption", "accuracy", "acos", "acosh", "adaptive",
    "adc_bailout", "agate", "agate_turb", "all", "all_intersections", "alpha", "altitude",
    "always_sample", "ambient", "ambient_light", "angle", "aperture", "append", "arc_angle",
    "area_light", "array", "asc", "ascii", "asin", "asinh", "assumed_gamma", "atan", "atan2",
    "atanh", "autostop", "average", "b_spline", "background", "bezier_spline", "bicubic_patch",
    "black_hole", "blob", "blue", "blur_samples", "bounded_by", "box", "boxed", "bozo", "break",
    "brick", "brick_size", "brightness", "brilliance", "bump_map", "bump_size", "bumps",
    "camera", "case", "caustics", "ceil", "cells", "charset", "checker", "chr", "circular",
    "clipped_by", "clock", "clock_delta", "clock_on", "collect", "color", "color_map", "colour",
    "colour_map", "component", "composite", "concat", "cone", "confidence", "conic_sweep",
    "conserve_energy", "contained_by", "control0", "control1", "coords", "cos", "cosh", "count",
    "crackle", "crand", "cube", "cubic", "cubic_spline", "cubic_wave", "cutaway_textures",
    "cylinder", "cylindrical", "debug", "declare", "default", "defined", "degrees", "density",
    "density_file", "density_map", "dents", "df3", "difference", "diffuse", "dimension_size",
    "dimensions", "direction", "disc", "dispersion", "dispersion_samples", "dist_exp",
    "distance", "div", "double_illuminate", "eccentricity", "else", "emission", "end", "error",
    "error_bound", "evaluate", "exp", "expand_thresholds", "exponent", "exterior",
    "extinction", "face_indices", "facets", "fade_color", "fade_colour", "fade_distance",
    "fade_power", "falloff", "falloff_angle", "false", "fclose", "file_exists", "filter",
    "final_clock", "final_frame", "finish", "fisheye", "flatness", "flip", "floor",
    "focal_point", "fog", "fog_alt", "fog_offset", "fog_type", "fopen", "for", "form",
    "frame_number", "frequency", "fresnel", "function", "gather", "gif", "global_lights",
    "global_settings", "gradient", "granite", "gray", "gray_threshold", "green", "height_field",
    "hexagon", "hf_gray_16", "hierarchy", "hypercomplex", "hollow", "if", "ifdef", "iff",
    "ifndef", "image_height", "image_map", "image_pattern", "image_width", "include",
    "initial_clock", "initial_frame", "inside", "inside_vector", "int", "interior",
    "interior_texture", "internal", "interpolate", "intersection", "intervals", "inverse",
    "ior", "irid", "irid_wavelength", "isosurface", "jitter", "jpeg", "julia", "julia_fractal",
    "lambda", "lathe", "leopard", "light_group", "light_source", "linear_spline",
    "linear_sweep", "ln", "load_file", "local", "location", "log", "look_at", "looks_like",
    "low_error_factor", "macro", "magnet", "major_radius", "mandel", "map_type", "marble",
    "material", "material_map", "matrix", "max", "max_extent", "max_gradient",
    "max_intersections", "max_iteration", "max_sample", "max_trace", "max_trace_level",
    "media", "media_attenuation", "media_interaction", "merge", "mesh", "mesh2", "metallic",
    "method", "metric", "min", "min_extent", "minimum_reuse", "mod", "mortar",
    "natural_spline", "nearest_count", "no", "no_bump_scale", "no_image", "no_reflection",
    "no_shadow", "noise_generator", "normal", "normal_indices", "normal_map",
    "normal_vectors", "number_of_waves", "object", "octaves", "off", "offset", "omega",
    "omnimax", "on", "once", "onion", "open", "orient", "orientation", "orthographic",
    "panoramic", "parallel", "parametric", "pass_through", "pattern", "perspective", "pgm",
    "phase", "phong", "phong_size", "photons", "pi", "pigment", "pigment_map", "pigment_pattern",
    "planar", "plane", "png", "point_at", "poly", "poly_wave", "polygon", "pot", "pow", "ppm",
    "precision", "precompute", "pretrace_end", "pretrace_start", "prism", "prod", "projected_through",
    "pwr", "quadratic_spline", "quadric", "quartic", "quaternion", "quick_color",
    "quick_colour", "quilted", "radial", "radians", "radiosity", "radius", "rainbow", "ramp_wave",
    "rand", "range", "ratio", "read", "reciprocal", "recursion_limit", "red", "reflection",
    "reflection_exponent", "refraction", "render", "repeat", "rgb", "rgbf", "rgbft", "rgbt",
    "right", "ripples", "rotate", "roughness", "samples", "save_file", "scale", "scallop_wave",
    "scattering", "seed", "select", "shadowless", "sin", "sine_wave", "sinh", "size", "sky",
    "sky_sphere", "slice", "slope", "slope_map", "smooth", "smooth_triangle", "solid", "sor",
    "spacing", "specular", "sphere", "sphere_sweep", "spherical", "spiral1", "spiral2",
    "spline", "split_union", "spotlight", "spotted", "sqr", "sqrt", "statistics", "str",
    "strcmp", "strength", "strlen", "strlwr", "strupr", "sturm", "substr", "sum",
    "superellipsoid", "switch", "sys", "t", "tan", "tanh", "target", "text", "texture",
    "texture_list", "texture_map", "tga", "thickness", "threshold", "tiff", "tightness",
    "tile2", "tiles", "tolerance", "toroidal", "torus", "trace", "transform", "translate",
    "transmit", "triangle", "triangle_wave", "true", "ttf", "turb_depth", "turbulence",
    "type", "u", "u_steps", "ultra_wide_angle", "undef", "union", "up", "use_alpha",
    "use_color", "use_colour", "use_index", "utf8", "uv_indices", "uv_mapping", "uv_vectors",
    "v", "v_steps", "val", "variance", "vaxis_rotate", "vcross", "vdot", "version",
    "vertex_vectors", "vlength", "vnormalize", "vrotate", "vstr", "vturbulence", "warning",
    "warp", "water_level", "waves", "while", "width", "wood", "wrinkles", "write", "x", "y",
    "yes", "z",
    // The file's own names.
    "statues", "billboards", "ground"};

// The comparison is exact and minds the case: "box" is reserved, "Box" is not.
bool reserved(const std::string &word) {
    for (const char *w : kReservedWords)
        if (word == w) return true;
    return false;
}

bool ends_with(const std::string &s, const char *tail) {
    const size_t n = std::strlen(tail);
    // The size test has to come first: for a name shorter than the tail, size() - n would wrap
    // round to a huge unsigned position.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The image type of a texture file the renderer can read, or null.
const char *image_type(const std::string &name) {
    if (name.find('"') != std::string::npos || name.find('\\') != std::string::npos)
        return nullptr; // would end or escape the string early
    // Five characters are one more than the extension, so a bare ".png" does not count as an
    // image. The case matters too: "bark.PNG" gives null, and the statue is then written without a
    // texture block.
    if (name.size() >= 5 && ends_with(name, ".ppm")) return "ppm";
    if (name.size() >= 5 && ends_with(name, ".pgm")) return "pgm";
    if (name.size() >= 5 && ends_with(name, ".png")) return "png";
    return nullptr;
}

// Strips one leading '@', the mark that track_file_name also puts in front of a path. The name
// must not be null; an empty one comes back empty.
std::string without_at(const char *name) { return name[0] == '@' ? name + 1 : name; }

// The first failed write sets ok to false, and later calls then do nothing, so the write functions
// need not check each line. editor_export_pov returns ok at the end, and false makes
// editor_write_track_file abort the file. The file is borrowed and not closed here.
struct PovWriter {
    VFile *file;
    bool ok = true;
    template <typename... A> void put(const char *format, A... args) {
        ok = ok && vfile_printf(file, format, args...) >= 0;
    }
    // Meant for strings built from names: as the format of put, a '%' in one would be taken for a
    // conversion.
    void text(const std::string &s) { ok = ok && vfile_puts(file, s.c_str()) >= 0; }
};

// Goes over the statues twice. The first pass declares a model's mesh under its identifier, once
// however many statues use it; the second places one object per statue by that identifier. Both
// skip the same statues, those without a model or a model name, so no object refers to an
// undeclared mesh. With no statues, nothing is written.
void write_statues(PovWriter &w) {
    const TrackState &s = track_state();
    if (s.statues.count <= 0) return;
    std::vector<std::string> declared;
    for (int i = 0; i < s.statues.count; ++i) {
        const Model *model = s.statues.data[i].model;
        const char *name = model ? model_name(model) : nullptr;
        if (!name) continue;
        const std::string id = editor_pov_identifier(name);
        if (std::find(declared.begin(), declared.end(), id) != declared.end()) continue;
        declared.push_back(id);
        w.text("#declare " + id + " = ");
        // The mesh goes to the file directly and not through put, so its result has to be folded
        // into ok here. It forms the value of the declaration begun on the line above.
        w.ok = w.ok && model_write_pov_mesh2(model, w.file);
    }
    w.put("#declare statues = union {\n");
    for (int i = 0; i < s.statues.count; ++i) {
        const Statue &st = s.statues.data[i];
        const char *name = st.model ? model_name(st.model) : nullptr;
        if (!name) continue;
        w.text("\tobject {\n\t\t" + editor_pov_identifier(name) + "\n");
        if (const char *tex = tex_name(st.texture)) {
            const std::string file = without_at(tex);
            if (const char *type = image_type(file))
                w.put("\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                      type, file.c_str());
        }
        const float *r = &st.rotation[0][0];
        // POV-Ray multiplies a row vector by its matrix, so the rotation is written transposed,
        // column by column. The new x needs r[0], r[1] and r[2] as factors of x, y and z, and
        // POV-Ray takes these from the first, fourth and seventh values. The last three values
        // would be a translation; they stay 0 because the translate that follows moves the statue
        // after it is turned.
        w.put("\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1], r[4], r[7],
              r[2], r[5], r[8]);
        w.put("\t\ttranslate <%f,%f,%f>\n", st.x, st.y, st.z);
        w.put("\t}\n");
    }
    w.put("}\n");
}

// Writes each billboard as a call of a macro named after its texture, such as "oak()" for
// "oak.png", moved to the billboard's place. The export does not define these macros, so the scene
// that uses the file has to. Billboards whose texture has no name are left out.
void write_billboards(PovWriter &w) {
    const TrackState &s = track_state();
    w.put("#declare billboards = union {\n");
    for (int i = 0; i < s.billboards.count; ++i) {
        // The dirt particles' billboards sit wherever the last ride left them.
        if (i >= s.first_particle_billboard && i < s.first_particle_billboard + kRoostParticleCount)
            continue;
        const Billboard &b = s.billboards.data[i];
        const char *tex = tex_name(b.texture);
        if (!tex) continue;
        w.text("object {\n\t" + editor_pov_identifier(tex) + "()\n");
        w.put("\ttranslate <%f,%f,%f>\n", b.x, b.y, b.z);
        w.put("}\n");
    }
    w.put("}\n");
}

// A POV-Ray height field fills the unit cube. The first scale and translate turn z into 1 - z
// while still in that cube, so they must come before the scaling to map size. With an extent of
// 1000 and heights from -5 to 20, z = 0.25 becomes 0.75 and then 750, and the full height 1
// becomes 25 and, after the last translate, 20.
void write_ground(PovWriter &w, const Terrain *t) {
    w.put("#declare ground = ");
    w.put("height_field {\n\tpng \"terrain.png\"\n");
    w.put("\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
          t->max_height - t->min_height, t->extent);
    w.put("\ttranslate <0,%f,0>\n}\n", t->min_height);
}

} // namespace

// Makes a name the scene language accepts; the same input gives the same result, which ties
// declarations to their uses. "@statues/oak tree.png" loses the '@', the folder and the extension;
// the slash itself stays, so "/oak tree" becomes "_oak_tree". "2x4.png" gives "_2x4", because an
// identifier may not start with a digit, "box.png" gives "_box", and a null or empty name gives
// "_".
std::string editor_pov_identifier(const char *name) {
    std::string s = name ? without_at(name) : std::string();
    const size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash);
    // The folder is already gone, so a dot in a folder name cannot cut the name short. Only the
    // last dot counts: "a.b.png" becomes "a_b".
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.erase(dot);
    std::string id;
    if (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0]))) id.push_back('_');
    for (const char c : s)
        id.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    if (id.empty() || reserved(id)) id.insert(id.begin(), '_');
    return id;
}

// Without a terrain the export fails before a file is opened, since the ground needs its extent
// and heights. Either way the outcome shows in the status line.
int editor_export_pov() {
    const Terrain *t = editor_state().terrain;
    const int ok = t && editor_write_track_file("track.pov", [&](VFile *f) {
        PovWriter w{f};
        write_statues(w);
        write_billboards(w);
        write_ground(w, t);
        return w.ok;
    });
    editor_set_status(ok ? "Pov!" : "Pov failed!");
    return ok;
}
