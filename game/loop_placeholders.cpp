#include "game/loop_placeholders.h"

#include "bike/bike.h"
#include "game/config.h"
#include "game/ui_view.h"
#include "platform/velk_log.h"
#include "track/terrain.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstring>

namespace {
int g_view_width = 1, g_view_height = 1;

// The world stand-in: the ground from a camera (axes right, up, back as the
// columns of a row-major 3 x 3), ground textures brought up to date first.
void ground_draw(const float position[3], const float orientation[9]) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Terrain *t = terrain_current();
    if (!t->heights) return;
    for (int i = 0; i < 3; ++i) {
        t->camera_pos[i] = position[i];
        t->view_dir[i] = -orientation[i * 3 + 2];
    }
    terrain_ground_textures_update(t);
    glViewport(0, 0, g_view_width, g_view_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double near_plane = 0.25, half = near_plane * 1.0; // 90 degrees across
    const double aspect = static_cast<double>(g_view_height) / g_view_width;
    glFrustum(-half, half, -half * aspect, half * aspect, near_plane, 10000.0);
    glMatrixMode(GL_MODELVIEW);
    GLfloat m[16] = {};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[c * 4 + r] = orientation[c * 3 + r];
    m[15] = 1.0f;
    glLoadMatrixf(m);
    glTranslatef(-position[0], -position[1], -position[2]);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    terrain_draw(t);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
}
} // namespace

void scene_set_projection_placeholder(int width, int height) {
    g_view_width = width > 0 ? width : 1;
    g_view_height = height > 0 ? height : 1;
    glViewport(0, 0, width, height);
    if (width <= 0 || height <= 0) return;
    // The field of view is horizontal up to a 4:3 window; wider windows keep
    // the vertical extent of a 4:3 one.
    const double half = config().fov.value * 0.5 * 0.017453292519943295;
    double tx, ty;
    if (double(width) / height > 4.0 / 3.0) {
        ty = 0.75 * std::tan(half);
        tx = ty * width / height;
    } else {
        tx = std::tan(half);
        ty = tx * height / width;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-tx / 4, tx / 4, -ty / 4, ty / 4, 0.25, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ui_set_view_extents(float(tx), float(ty));
}

void scene_draw_world_placeholder(const float *position, const float *orientation, int) {
    ground_draw(position, orientation);
}

void scene_draw_first_person_placeholder(BikeState *bike, int) {
    if (!bike) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    // From the rider's head: the rider body's position and axes.
    dBodyID rider = bike_get_rider_body(bike);
    const dReal *p = dBodyGetPosition(rider), *R = dBodyGetRotation(rider);
    float position[3], orientation[9];
    for (int i = 0; i < 3; ++i) {
        position[i] = static_cast<float>(p[i]);
        for (int j = 0; j < 3; ++j) orientation[i * 3 + j] = static_cast<float>(R[i * 4 + j]);
    }
    position[1] += 1.0f;
    ground_draw(position, orientation);
}

void scene_draw_loading_screen_placeholder(const char *message) {
    GLfloat sky[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, sky);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(sky[0], sky[1], sky[2], sky[3]);
    if (message && *message) velk_log("%s\n", message);
}

void screenshot_save_placeholder() {}
void hud_draw_rider_panel_placeholder(int) {}
void hud_draw_overlay_placeholder(int) {}

void editor_draw_placeholder() {}
int editor_input_placeholder(int, int) { return 0; }
void editor_update_placeholder() {}
