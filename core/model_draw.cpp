// Model drawing: display lists compiled at a part's first draw, vertex
// arrays, immediate mode, the reflective pass and the wire frame.
#include "core/model.h"

#include "core/glcaps.h"

#include "game/run_options.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>

namespace {

struct DrawStats {
    long triangles = 0;
    long vertices = 0;
};

DrawStats g_stats;

// Tangents go to texture unit 1 for the normal-mapping programs.
bool tangents_on_unit1() {
    const GlMultitextureProcs &mt = gl_caps().mt;
    return gl_shaders_available() && gl_caps().texture_units >= 2 && mt.glActiveTextureARB &&
           mt.glClientActiveTextureARB && mt.glMultiTexCoord3fvARB;
}

// Rigid parts get a list; reflective ones only with shader programs (without
// them their texture coordinates change every frame).
bool wants_list(const Model *p) {
    return p->weights_per_vertex == 0 && (gl_shaders_available() || p->shininess >= 0);
}

void set_material(const Model *p) {
    glMaterialfv(GL_FRONT, GL_SPECULAR, p->colour);
    // GL refuses exponents above 128 and would keep the previous part's.
    glMaterialf(GL_FRONT, GL_SHININESS, std::clamp(p->shininess, 0.125f, 128.0f));
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The first part's flag stands for the whole file: ask the part itself.
bool reflective(const Model *p) {
    return p->shininess == -1.0f;
}

} // namespace

void model_draw_arrays(Model *p) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p->positions);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, p->normals);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, p->texcoords);
    const bool tangents = tangents_on_unit1();
    if (tangents) {
        gl_caps().mt.glActiveTextureARB(GL_TEXTURE1_ARB);
        gl_caps().mt.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, p->tangents);
    }
    glDrawElements(GL_TRIANGLES, 3 * p->triangle_count, GL_UNSIGNED_INT, p->triangles);
    if (tangents) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl_caps().mt.glActiveTextureARB(GL_TEXTURE0_ARB);
        gl_caps().mt.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void model_draw_immediate(Model *p) {
    const bool tangents = tangents_on_unit1();
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3 * p->triangle_count; ++i) {
        const int v = p->triangles[i];
        if (tangents) gl_caps().mt.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, p->tangents + 3 * v);
        glNormal3fv(p->normals + 3 * v);
        glTexCoord2fv(p->texcoords + 2 * v);
        glVertex3fv(p->positions + 3 * v);
    }
    glEnd();
}

void model_draw_part(Model *p) {
    g_stats.triangles += p->triangle_count;
    g_stats.vertices += p->vertex_count;
    // The list is made at the first draw: whether shader programs exist is
    // settled only once the context and the settings are.
    if (!p->display_list && wants_list(p)) {
        const GLuint list = glGenLists(1);
        if (list) {
            glNewList(list, GL_COMPILE);
            model_draw_arrays(p);
            glEndList();
            p->display_list = list;
        }
    }
    if (p->display_list)
        glCallList(p->display_list);
    else if (run_options().no_vertex_arrays)
        model_draw_immediate(p);
    else
        model_draw_arrays(p);
}

void model_draw_lod(Model *model, const float eye[3], const float position[3],
                    const float rotation[9], const float *bone_rest, const float *bone_positions,
                    const float *bone_rotations, int bone_count) {
    if (!model) return;
    (void)rotation;
    Model *level = const_cast<Model *>(model_choose_level(model, eye, position));
    for (Model *p = level; p; p = p->next) {
        // Reflective parts come last in a file and end the lit pass.
        if (reflective(p)) break;
        set_material(p);
        if (bone_count >= 1) model_skin(p, bone_rest, bone_positions, bone_rotations, bone_count);
        model_draw_part(p);
    }
}

void model_draw(Model *model, const float eye[3], const float position[3],
                const float rotation[9]) {
    model_draw_lod(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_draw_reflective(Model *model, const float eye[3], const float position[3],
                           const float rotation[9], const float *bone_rest,
                           const float *bone_positions, const float *bone_rotations,
                           int bone_count) {
    if (!model) return;
    if (!rotation) rotation = kIdentity;
    Model *level = const_cast<Model *>(model_choose_level(model, eye, position));
    const bool shaders = gl_shaders_available() != 0;
    for (Model *p = level; p; p = p->next) {
        if (!reflective(p)) continue;
        if (!shaders) model_environment_map(p, eye, position, rotation);
        if (bone_count >= 1) model_skin(p, bone_rest, bone_positions, bone_rotations, bone_count);
        const float k = p->colour[3];
        glColor4f(k * p->colour[0], k * p->colour[1], k * p->colour[2], 1);
        model_draw_part(p);
    }
}

void model_draw_reflective_simple(Model *model, const float eye[3], const float position[3],
                                  const float rotation[9]) {
    model_draw_reflective(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_draw_wire(const Model *p) {
    if (!p) return;
    // Each triangle's three edges, all in one batch of lines.
    glBegin(GL_LINES);
    for (int i = 0; i < p->triangle_count; ++i) {
        const int32_t *t = p->triangles + 3 * i;
        for (int c = 0; c < 3; ++c) {
            glVertex3fv(p->positions + 3 * t[c]);
            glVertex3fv(p->positions + 3 * t[(c + 1) % 3]);
        }
    }
    glEnd();
}

void model_render_stats_take(long *triangles, long *vertices) {
    if (triangles) *triangles = g_stats.triangles;
    if (vertices) *vertices = g_stats.vertices;
    g_stats = DrawStats{};
}

void model_free_parts(Model *part) {
    while (part) {
        Model *next = part->next;
        if (part->display_list) glDeleteLists(part->display_list, 1);
        std::free(part);
        part = next;
    }
}
