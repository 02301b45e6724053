/*
 * Reads what the OpenGL driver offers, lets the settings narrow it, and builds and switches the
 * five GLSL programs, with the state held in one file-wide record. gl_load_extensions comes first,
 * with a context current: it fills the capability flags and the entry points.
 * gl_caps_apply_settings then clears what the user turned off and compiles the programs if shaders
 * remain. After that, drawing code selects a program with shader_use, where 0 means fixed-function
 * rendering. The programs exist all together or not at all: one failed build deletes the others
 * and the shader flags are cleared.
 */
#include "core/glcaps.h"

#include "core/texture.h"
#include "platform/velk_log.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace {

// A handle of 0 means the object was not created. Clean-up relies on this to handle half-built
// slots.
struct ShaderSlot {
    GLhandleARB vertex, fragment, program;
};

// Value-initialised at start and by gl_caps_reset, so before loading there is no context, no
// program and no capability.
struct GlState {
    GlCaps caps;
    GlCapsDetected detected;
    int ready;
    ShaderSlot slots[kShaderSlots];
    // Set only after the last program has linked. shader_use, shader_set_envmat and shader_handle
    // do nothing useful until then.
    int built; // programs 1..5 exist
    int current;
    uint32_t switches;
    // Cached uniform locations, where -1 means the linked program has no such uniform. An entry
    // counts only once its envmat_looked_up flag is set, since 0 is itself a valid location.
    GLint envmat_location[kShaderSlots];
    int envmat_looked_up[kShaderSlots];
};

GlState g_gl;

// ---- The five programs -----------------------------------------------------

// The vertex stage of the lit programs (1, 3, 5): light 0 and the front
// material, as the renderer's fixed-function calls set them. NORMAL_MAP
// passes the tangent from texture coordinate 1.
constexpr const char *kLitVertexBody = R"(
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
#ifdef NORMAL_MAP
varying vec3 tangent;
#endif
void main() {
    normal = normalize(gl_NormalMatrix * gl_Normal);
    light = normalize(gl_LightSource[0].position.xyz);
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient +
              gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
#ifdef NORMAL_MAP
    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
#endif
    gl_Position = ftransform();
}
)";

// Every fragment program starts with the surface normal: with NORMAL_MAP it
// comes from the normal map in the tangent frame.
constexpr const char *kNormalFragment = R"(
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
vec3 surface_normal(vec3 n) {
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    return normalize(t * m.x + b * m.y + n * m.z);
}
#else
vec3 surface_normal(vec3 n) { return n; }
#endif
)";

// The fragment programs share their lighting and fog; NORMAL_MAP and
// SPECULAR_MAP pick the variant. pow(0, e) is left out: it is undefined
// in GLSL and the term is 0 there anyway.
constexpr const char *kLitFragmentBody = R"(
uniform sampler2D tex;
#ifdef SPECULAR_MAP
uniform sampler2D smap;
#endif
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
    vec3 n = surface_normal(normalize(normal));
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * ndl;
    colour *= texture2D(tex, gl_TexCoord[0].st);
#ifdef SPECULAR_MAP
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float e = s.a * 128.0 + 0.125;
    if (e >= 127.875) e = gl_FrontMaterial.shininess;
    vec3 highlight = s.rgb;
#else
    float e = gl_FrontMaterial.shininess;
    vec3 highlight = gl_FrontMaterial.specular.rgb;
#endif
    if (rdl > 0.0) colour.rgb += highlight * gl_LightSource[0].specular.rgb * pow(rdl, e);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);
    gl_FragColor = colour;
}
)";

// The vertex stage of the environment-mapped programs (2, 4); with
// NORMAL_MAP also the tangent and texture coordinate 0, and the eye-space
// position without the division by w.
constexpr const char *kEnvVertexBody = R"(
varying vec3 normal;
varying vec3 viewer;
#ifdef NORMAL_MAP
varying vec3 tangent;
#endif
void main() {
    normal = normalize(gl_NormalMatrix * gl_Normal);
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
#ifdef NORMAL_MAP
    viewer = eye.xyz;
    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
    gl_TexCoord[0] = gl_MultiTexCoord0;
#else
    viewer = eye.xyz / eye.w;
#endif
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}
)";

// Up maps to the centre, down to the circle of radius 0.5. A reflection
// straight up or down has no direction in x-z: the offset is 0 there, and
// acos gets its argument clamped into its domain.
constexpr const char *kEnvFragmentBody = R"(
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 viewer;
void main() {
    vec3 n = surface_normal(normalize(normal));
    vec3 v = normalize(envmat * reflect(viewer, n));
    float len = length(v.xz);
    vec2 dir = len > 1e-6 ? v.xz / len : vec2(0.0);
    vec2 st = dir * (acos(clamp(v.y, -1.0, 1.0)) / 6.283185307179586);
    gl_FragColor = texture2D(tex, st + 0.5) * gl_Color;
}
)";

// Each program is a vertex and a fragment body behind the same defines.
struct ProgramSource {
    // Used only to label log lines.
    const char *name;
    // Inserted between the #version line and the body, so each define must end with its own
    // newline.
    const char *defines;
    const char *vertex_body;
    const char *fragment_body;
};

// The position in this table is the slot number, so its order must agree with the kShader
// constants. Entry 0 stands for fixed-function rendering and is never compiled, which is why its
// null pointers do no harm.
constexpr ProgramSource kPrograms[kShaderSlots] = {
    {nullptr, nullptr, nullptr, nullptr},
    {"lit", "", kLitVertexBody, kLitFragmentBody},
    {"env", "", kEnvVertexBody, kEnvFragmentBody},
    {"norm_lit", "#define NORMAL_MAP\n", kLitVertexBody, kLitFragmentBody},
    {"norm_env", "#define NORMAL_MAP\n", kEnvVertexBody, kEnvFragmentBody},
    {"norm_spec_lit", "#define NORMAL_MAP\n#define SPECULAR_MAP\n", kLitVertexBody,
     kLitFragmentBody},
};

// ---- Helpers -----------------------------------------------------------------

std::string gl_string(GLenum which) {
    // glGetString returns null when no context is current, and a std::string must not be built
    // from null.
    const GLubyte *s = glGetString(which);
    return s ? reinterpret_cast<const char *>(s) : "NULL";
}

// The function pointer type is deduced from the destination, so each field gets the right cast
// without naming it.
template <typename F> void fetch(F &out, const char *name) {
    out = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

// Looks the names up whether or not their extension is offered. A non-null pointer alone does not
// prove support on some platforms, so the capability flags come from the extension string.
void fetch_entry_points(GlCaps &c) {
    fetch(c.mt.glActiveTextureARB, "glActiveTextureARB");
    fetch(c.mt.glClientActiveTextureARB, "glClientActiveTextureARB");
    fetch(c.mt.glMultiTexCoord3fvARB, "glMultiTexCoord3fvARB");

    fetch(c.fbo.glGenFramebuffersEXT, "glGenFramebuffersEXT");
    fetch(c.fbo.glBindFramebufferEXT, "glBindFramebufferEXT");
    fetch(c.fbo.glFramebufferTexture2DEXT, "glFramebufferTexture2DEXT");
    fetch(c.fbo.glCheckFramebufferStatusEXT, "glCheckFramebufferStatusEXT");
    fetch(c.fbo.glDeleteFramebuffersEXT, "glDeleteFramebuffersEXT");
    fetch(c.fbo.glGenerateMipmapEXT, "glGenerateMipmapEXT");

    fetch(c.sh.glCreateShaderObjectARB, "glCreateShaderObjectARB");
    fetch(c.sh.glShaderSourceARB, "glShaderSourceARB");
    fetch(c.sh.glCompileShaderARB, "glCompileShaderARB");
    fetch(c.sh.glGetObjectParameterivARB, "glGetObjectParameterivARB");
    fetch(c.sh.glGetInfoLogARB, "glGetInfoLogARB");
    fetch(c.sh.glCreateProgramObjectARB, "glCreateProgramObjectARB");
    fetch(c.sh.glAttachObjectARB, "glAttachObjectARB");
    fetch(c.sh.glLinkProgramARB, "glLinkProgramARB");
    fetch(c.sh.glUseProgramObjectARB, "glUseProgramObjectARB");
    fetch(c.sh.glDetachObjectARB, "glDetachObjectARB");
    fetch(c.sh.glDeleteObjectARB, "glDeleteObjectARB");
    fetch(c.sh.glGetUniformLocationARB, "glGetUniformLocationARB");
    fetch(c.sh.glUniform1iARB, "glUniform1iARB");
    fetch(c.sh.glUniformMatrix3fvARB, "glUniformMatrix3fvARB");
}

// Every shader entry point is there: the programs are never built over a
// missing one.
bool shader_procs_complete(const GlShaderProcs &p) {
    return p.glCreateShaderObjectARB && p.glShaderSourceARB && p.glCompileShaderARB &&
           p.glGetObjectParameterivARB && p.glGetInfoLogARB && p.glCreateProgramObjectARB &&
           p.glAttachObjectARB && p.glLinkProgramARB && p.glUseProgramObjectARB &&
           p.glDetachObjectARB && p.glDeleteObjectARB && p.glGetUniformLocationARB &&
           p.glUniform1iARB && p.glUniformMatrix3fvARB;
}

// Logs a non-empty info log of a shader or program object.
void log_info(GLhandleARB object, const char *what, const char *name) {
    const GlShaderProcs &p = g_gl.caps.sh;
    GLint length = 0;
    p.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length counts the terminating null, so 1 is an empty log. If the query fails,
    // length keeps its 0 and nothing is logged.
    if (length <= 1) return;
    // Zero-filled with one byte to spare, so the text is terminated whatever the driver writes
    // within length.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    GLsizei got = 0;
    p.glGetInfoLogARB(object, length, &got, text.data());
    if (text[0]) velk_log("%s for %s:\n%s\n", what, name, text.data());
}

bool compile(GLhandleARB shader, const char *source, const char *what, const char *name) {
    const GlShaderProcs &p = g_gl.caps.sh;
    p.glShaderSourceARB(shader, 1, &source, nullptr);
    p.glCompileShaderARB(shader);
    // Logged before the status is checked, so warnings from a successful compile are kept too.
    log_info(shader, what, name);
    GLint ok = 0;
    p.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

// Returns all slots to empty. It copes with partly built slots, and makes no GL call when there
// are no handles and no program is selected, so it can run before a first build.
void delete_all_slots() {
    const GlShaderProcs &p = g_gl.caps.sh;
    for (ShaderSlot &s : g_gl.slots) {
        if (s.program) {
            // A shader still attached to a program is only marked for deletion, so it is detached
            // first.
            if (s.vertex) p.glDetachObjectARB(s.program, s.vertex);
            if (s.fragment) p.glDetachObjectARB(s.program, s.fragment);
            p.glDeleteObjectARB(s.program);
        }
        if (s.vertex) p.glDeleteObjectARB(s.vertex);
        if (s.fragment) p.glDeleteObjectARB(s.fragment);
        s = ShaderSlot{};
    }
    // Uniform locations belong to one linked program, so they must be asked for again after a
    // rebuild.
    for (int i = 0; i < kShaderSlots; ++i) {
        g_gl.envmat_location[i] = -1;
        g_gl.envmat_looked_up[i] = 0;
    }
    g_gl.built = 0;
    // GL keeps a deleted program alive while it is in use; selecting 0 lets it go. This direct
    // call is not added to the switch count.
    if (g_gl.current != 0 && p.glUseProgramObjectARB) p.glUseProgramObjectARB(0);
    g_gl.current = 0;
}

// glUniform1iARB writes to the program in use, so the caller must select this program first. A
// sampler the linker dropped has location -1 and is skipped.
void set_sampler(int program, const char *sampler, int unit) {
    const GlShaderProcs &p = g_gl.caps.sh;
    const GLint location = p.glGetUniformLocationARB(g_gl.slots[program].program, sampler);
    if (location != -1) p.glUniform1iARB(location, unit);
}

} // namespace

GlCaps &gl_caps() {
    return g_gl.caps;
}

const GlCapsDetected &gl_caps_detected() {
    return g_gl.detected;
}

int gl_context_ready() {
    return g_gl.ready;
}

int gl_shaders_available() {
    return g_gl.caps.fragment_shader ? 1 : 0;
}

// Matches whole words only. Looking for "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture", the
// first hit is followed by '3' and rejected; the search resumes 14 characters on and finds the
// second at offset 17, between a space and the end. A name containing a space is refused because
// it could span two entries.
int gl_extension_offered(const char *extensions, const char *name) {
    if (!extensions || !name || !*name || std::strchr(name, ' ')) return 0;
    const size_t n = std::strlen(name);
    for (const char *at = std::strstr(extensions, name); at; at = std::strstr(at + n, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[n] == ' ' || at[n] == '\0';
        if (starts && ends) return 1;
    }
    return 0;
}

void gl_load_extensions() {
    GlCaps &c = g_gl.caps;
    const bool context = glGetString(GL_VERSION) != nullptr;
    c.vendor = gl_string(GL_VENDOR);
    c.renderer = gl_string(GL_RENDERER);
    c.version = gl_string(GL_VERSION);
    c.extensions = gl_string(GL_EXTENSIONS);
    // "NULL" stands for a missing string; it offers nothing.
    const char *ext = glGetString(GL_EXTENSIONS) ? c.extensions.c_str() : nullptr;
    c.generate_mipmap = gl_extension_offered(ext, "GL_SGIS_generate_mipmap");
    c.framebuffer_object = gl_extension_offered(ext, "GL_EXT_framebuffer_object");
    c.multitexture = gl_extension_offered(ext, "GL_ARB_multitexture");
    // Both shader stages depend on the shader object extension, so without it neither flag can be
    // set.
    const int objects = gl_extension_offered(ext, "GL_ARB_shader_objects");
    c.fragment_shader = objects && gl_extension_offered(ext, "GL_ARB_fragment_shader");
    c.vertex_shader = objects && gl_extension_offered(ext, "GL_ARB_vertex_shader");
    c.texture_units = 1;
    if (c.multitexture) {
        // Starts at 1 so that a query that writes nothing still leaves a usable count.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        c.texture_units = units;
        velk_log("%d texture units\n", c.texture_units);
    }
    fetch_entry_points(c);
    // One missing entry point turns both stages off, so later code can test a flag instead of
    // pointers.
    if (!shader_procs_complete(c.sh)) c.fragment_shader = c.vertex_shader = 0;
    g_gl.detected = {c.fragment_shader, c.framebuffer_object};
    if (context) {
        g_gl.ready = 1;
        tex_context_ready();
    }
}

// Settings can only take capabilities away. A flag cleared here comes back only when
// gl_load_extensions reads the driver again.
void gl_caps_apply_settings(int ground_mipmaps, int use_framebuffer_objects,
                            int use_shader_programs) {
    GlCaps &c = g_gl.caps;
    // Recorded before anything is cleared below, so callers can tell "not offered" from "switched
    // off".
    g_gl.detected = {c.fragment_shader, c.framebuffer_object};
    if (!ground_mipmaps) c.generate_mipmap = 0;
    if (!use_framebuffer_objects) c.framebuffer_object = 0;
    if (!use_shader_programs) {
        c.fragment_shader = c.vertex_shader = 0;
    } else if (c.fragment_shader && !shader_programs_init()) {
        c.fragment_shader = c.vertex_shader = 0;
    }
}

// Makes no GL calls and simply forgets the handles. To free the objects, call
// shader_programs_delete first, while the context still exists.
void gl_caps_reset() {
    g_gl = GlState{};
}

// ---- Shader programs -----------------------------------------------------

int shader_program_build(int slot, const char *vertex_source, const char *fragment_source,
                         const char *name) {
    const GlShaderProcs &p = g_gl.caps.sh;
    if (slot < 1 || slot >= kShaderSlots || !g_gl.ready || !shader_procs_complete(p)) return 0;
    // The slot must be empty, because its handles are overwritten without being deleted.
    // shader_programs_init clears all slots beforehand.
    ShaderSlot &s = g_gl.slots[slot];
    s.vertex = p.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    s.fragment = p.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    // Stops at the first failure, so a broken vertex shader leaves the fragment source uncompiled
    // and its log unwritten.
    bool ok = s.vertex && s.fragment &&
              compile(s.vertex, vertex_source, "vertex shader status", name) &&
              compile(s.fragment, fragment_source, "fragment shader status", name);
    if (ok) {
        s.program = p.glCreateProgramObjectARB();
        ok = s.program != 0;
    }
    if (ok) {
        p.glAttachObjectARB(s.program, s.vertex);
        p.glAttachObjectARB(s.program, s.fragment);
        p.glLinkProgramARB(s.program);
        log_info(s.program, "link status", name);
        GLint linked = 0;
        p.glGetObjectParameterivARB(s.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        ok = linked != 0;
    }
    // Clears the other slots as well as this one, leaving no partial set of programs behind.
    if (!ok) delete_all_slots();
    return ok ? 1 : 0;
}

int shader_programs_init() {
    const GlCaps &c = g_gl.caps;
    if (!c.fragment_shader || !c.vertex_shader) return 0;
    delete_all_slots();
    for (int i = 1; i < kShaderSlots; ++i) {
        const ProgramSource &src = kPrograms[i];
        // GLSL wants #version ahead of the other code, so the defines follow it. For slot 5 the
        // head is the version line, then NORMAL_MAP, then SPECULAR_MAP.
        const std::string head = std::string("#version 110\n") + src.defines;
        const std::string vertex = head + src.vertex_body;
        // The surface_normal function must come before the body that calls it.
        const std::string fragment = head + kNormalFragment + src.fragment_body;
        if (!shader_program_build(i, vertex.c_str(), fragment.c_str(), src.name)) return 0;
    }
    // Must precede the loop below, since shader_use ignores calls until this is set.
    g_gl.built = 1;
    // Sampler values are stored in the program, so setting them once after linking is enough.
    // "tex" needs no call because samplers start at unit 0; the normal map is read from unit 1 and
    // the specular map from unit 2.
    for (int i = kShaderNormLit; i <= kShaderNormSpecLit; ++i) {
        shader_use(i);
        set_sampler(i, "nmap", 1);
        if (i == kShaderNormSpecLit) set_sampler(i, "smap", 2);
    }
    shader_use(0);
    return 1;
}

// Skips the GL call when the program is already selected. This trusts g_gl.current, so code that
// binds a program directly through GL would make later calls skip wrongly.
void shader_use(int index) {
    if (!g_gl.built || index < 0 || index >= kShaderSlots || index == g_gl.current) return;
    g_gl.current = index;
    g_gl.caps.sh.glUseProgramObjectARB(index ? g_gl.slots[index].program : 0);
    ++g_gl.switches;
}

// Takes the matrix row by row and leaves program 0 selected, so callers must choose their drawing
// program afterwards. Starting from program 0, one call adds three to the switch count.
void shader_set_envmat(const float m[9]) {
    if (!g_gl.built) return;
    const GlShaderProcs &p = g_gl.caps.sh;
    // Rows in, columns out (one matrix, not transposed).
    float columns[9];
    // GLSL stores matrices by column. For example, m[1] (row 0, column 1) goes to columns[3], and
    // m[3] goes to columns[1].
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            columns[col * 3 + r] = m[r * 3 + col];
    // Uniforms are per program, so both environment programs need their own copy, each selected
    // while it is written.
    for (const int i : {kShaderEnv, kShaderNormEnv}) {
        shader_use(i);
        // The lookup by name is done once per build; a result of -1 is remembered too and not
        // asked for again.
        if (!g_gl.envmat_looked_up[i]) {
            g_gl.envmat_location[i] = p.glGetUniformLocationARB(g_gl.slots[i].program, "envmat");
            g_gl.envmat_looked_up[i] = 1;
        }
        if (g_gl.envmat_location[i] != -1)
            p.glUniformMatrix3fvARB(g_gl.envmat_location[i], 1, GL_FALSE, columns);
    }
    shader_use(0);
}

// Returns 0 for slot 0, for an index out of range and while the programs are not built.
uint32_t shader_handle(int index) {
    if (!g_gl.built || index < 1 || index >= kShaderSlots) return 0;
    return g_gl.slots[index].program;
}

int shader_current() {
    return g_gl.current;
}

void shader_programs_delete() {
    // Without this entry point no program could have been built, so there is nothing to delete.
    // Otherwise the context must still be current.
    if (g_gl.caps.sh.glDeleteObjectARB) delete_all_slots();
}

// Counts actual program changes, not calls to shader_use. The count carries on across rebuilds
// until it or the whole state is reset.
uint32_t shader_switch_count() {
    return g_gl.switches;
}

void shader_switch_count_reset() {
    g_gl.switches = 0;
}
