// GL capabilities and the shader programs: what the driver offers, the
// extension entry points fetched by name, and the five GLSL programs that
// drawing code switches between by a small index.
//
// Nothing here needs a context until gl_load_extensions runs with one
// current; before that every flag reads 0, the strings are empty and the
// shader calls do nothing.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>

// GL_ARB_multitexture entry points.
struct GlMultitextureProcs {
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
    PFNGLMULTITEXCOORD3FVARBPROC glMultiTexCoord3fvARB;
};

// GL_EXT_framebuffer_object entry points (the ground textures use them).
struct GlFramebufferProcs {
    PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT;
    PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT;
};

// GL_ARB_shader_objects entry points, used with the vertex and fragment
// shader extensions.
struct GlShaderProcs {
    PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB;
    PFNGLSHADERSOURCEARBPROC glShaderSourceARB;
    PFNGLCOMPILESHADERARBPROC glCompileShaderARB;
    PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
    PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
    PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB;
    PFNGLATTACHOBJECTARBPROC glAttachObjectARB;
    PFNGLLINKPROGRAMARBPROC glLinkProgramARB;
    PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB;
    PFNGLDETACHOBJECTARBPROC glDetachObjectARB;
    PFNGLDELETEOBJECTARBPROC glDeleteObjectARB;
    PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB;
    PFNGLUNIFORM1IARBPROC glUniform1iARB;
    PFNGLUNIFORMMATRIX3FVARBPROC glUniformMatrix3fvARB;
};

// GlCaps: the one record, filled by gl_load_extensions and then only cut by
// the settings (gl_caps_apply_settings).
struct GlCaps {
    // glGetString of GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS;
    // "NULL" when the driver gives none; empty before gl_load_extensions.
    std::string vendor, renderer, version, extensions;
    int32_t generate_mipmap;    // GL_SGIS_generate_mipmap (cut by "Enable Ground Mipmaps")
    int32_t framebuffer_object; // GL_EXT_framebuffer_object (cut by "Use Framebuffer Objects")
    int32_t multitexture;       // GL_ARB_multitexture
    // GL_ARB_fragment_shader / GL_ARB_vertex_shader, each also needing
    // GL_ARB_shader_objects, whose entry points the programs are built with.
    // Both cut by "Use Shader Programs" and when the programs fail to build.
    int32_t fragment_shader;
    int32_t vertex_shader;
    int32_t texture_units = 1; // GL_MAX_TEXTURE_UNITS_ARB with multitexturing, else 1
    // Entry points, fetched whether or not the extension is offered: use
    // them only under the matching flag.
    GlMultitextureProcs mt;
    GlFramebufferProcs fbo;
    GlShaderProcs sh;
};

// The one record (read everywhere; written here and by the settings cut).
GlCaps &gl_caps();

// What the driver offered before the settings cut, for the graphics menu's
// "Detected" / "Not Detected" notes.
struct GlCapsDetected {
    int32_t fragment_shader;
    int32_t framebuffer_object;
};
const GlCapsDetected &gl_caps_detected();

// 1 when name occurs in extensions as a whole token (at the start or after a
// space, followed by a space or the end); occurrences inside a longer name
// are skipped. 0 for a null or empty string, or a name that is empty or
// holds a space.
int gl_extension_offered(const char *extensions, const char *name);

// Fills GlCaps from the current context: the four strings, the five flags,
// the texture units ("%d texture units\n" logged with multitexturing) and
// the entry points (SDL_GL_GetProcAddress; a name is never trusted by a
// non-null pointer, the extension string decides). With a context current it
// then lets the texture cache upload what it kept. Without a context the
// strings read "NULL", every flag 0 and nothing else changes.
void gl_load_extensions();

// 1 once gl_load_extensions has run with a context current.
int gl_context_ready();

// Start-up's cut of the capabilities by the settings, after
// gl_load_extensions (the detected flags are kept first): ground mipmaps off
// clears the generate-mipmap flag, framebuffer objects off that flag; shader
// programs off clears both shader flags, while on, with the fragment-shader
// flag set, builds the programs and clears both flags when that fails.
// Afterwards shader programs are available exactly when
// gl_caps().fragment_shader is set.
void gl_caps_apply_settings(int ground_mipmaps, int use_framebuffer_objects,
                            int use_shader_programs);

// 1 when shader programs are available (the fragment-shader flag after the
// cut).
int gl_shaders_available();

// Forgets the record, the detected flags, the programs and the switch
// counter (no GL call). For tests.
void gl_caps_reset();

// ---- Shader programs -----------------------------------------------------

constexpr int kShaderSlots = 6; // 0 = the fixed-function pipeline
enum ShaderProgram {
    kShaderNone = 0,
    kShaderLit = 1,         // "lit": per-pixel lit, textured, fogged; tex (0)
    kShaderEnv = 2,         // "env": environment-mapped; tex (0), envmat
    kShaderNormLit = 3,     // "norm_lit": tex (0), nmap (1)
    kShaderNormEnv = 4,     // "norm_env": tex (0), nmap (1), envmat
    kShaderNormSpecLit = 5, // "norm_spec_lit": tex (0), nmap (1), smap (2)
};

// Builds one program into slot (1..5) from the two sources; non-empty info
// logs go to the log file as "%s for %s:\n%s\n". On any failure every
// shader and program object of all six slots is deleted; returns 1 or 0.
int shader_program_build(int slot, const char *vertex_source, const char *fragment_source,
                         const char *name);

// Builds programs 1 to 5 in order and sets their samplers; 1 on success, 0
// when either shader flag is clear or a program fails. Program 0 is current
// afterwards.
int shader_programs_init();

// Makes program index 0..5 current; any other index, the current one, or
// calls without built programs change nothing. Each switch counts one.
void shader_use(int index);

// The environment matrix of programs 2 and 4: nine floats read row by row.
// Each program is made current for it (counted switches) and program 0 is
// current afterwards. Nothing without built programs.
void shader_set_envmat(const float m[9]);

// The program object of index 1..5, 0 otherwise or when none is built.
uint32_t shader_handle(int index);

// The index now current (0 at start).
int shader_current();

// Detaches and deletes the objects of all six slots; program 0 current.
void shader_programs_delete();

// The switch counter, read and reset by the render statistics.
uint32_t shader_switch_count();
void shader_switch_count_reset();
