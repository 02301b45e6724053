// The cameras: the mode rules (fix-ups and the Tab cycle), the chase camera
// behind a bike, the free-flying camera, their per-tick controls, and the
// listener the engine sounds hear from.
#pragma once

struct BikeState;

enum CameraMode : int {
    kCameraRider = 0,  // first person from the viewed rider
    kCameraEditor = 2, // the track editor's view (with --editor only)
    kCameraChase = 3,  // behind the viewed bike
    kCameraFree = 4,   // a free-flying camera
    kCameraTitle = 5,  // the title and loading screen
};

// Where a camera stands: position (ft), the camera axes right, up and back
// as the columns of a row-major 3 x 3 matrix, and its velocity (ft/s).
struct CameraView {
    float position[3];
    float orientation[9];
    float velocity[3];
};

// The listener of the engine sounds: the camera last placed.
CameraView &camera_listener();

// Ground height under a camera at (x, z): the mean over a disc of radius 10.
using CameraGround = float (*)(float x, float z);
// That height on the loaded terrain; a very low value without one.
float camera_ground_height(float x, float z);

// ---- Modes ------------------------------------------------------------------

// The fix-ups at the start of every frame, in order: a track loaded leaves
// the title; the local rider is seen only first person or chased (the editor
// stays); a slot without a bike is watched by the free camera; no track
// gives the title.
int camera_fix_mode(int mode, int track_loaded, int viewed_kind, int viewed_has_bike);
// Tab: rider -> chase (-> editor with editor on), chase -> free, free ->
// rider, editor -> chase (the caller lifts the bikes off the edited ground),
// title stays.
int camera_tab_next(int mode, int editor);

// ---- Chase camera -----------------------------------------------------------

struct ChaseCamera {
    float yaw;       // rad, around a watched bike
    float distance;  // ft, from a watched bike (at least 0.25)
    float height;    // ft, above the chase centre
    float center[3]; // the point looked at, bike-frame coordinates
    // The last horizontal direction and right axis, kept where a new one
    // would have no length (a bike pointing straight up or down).
    float last_dir[2];
    float last_right[3];
};
ChaseCamera camera_chase_defaults();

// What the chase camera needs of the viewed bike.
struct ChaseTarget {
    float center[3];   // the chase centre in the world
    float forward[3];  // the frame's forward axis (its -z) in the world
    float velocity[3]; // the frame body's velocity
    int own;           // the local player's bike
    int rigid;         // "Rigid 3rd person camera" at Yes
};
ChaseTarget camera_chase_target(const BikeState *bike, const float center[3], int own,
                                int rigid);
// Places the camera for this frame.
CameraView camera_chase_place(ChaseCamera &chase, const ChaseTarget &target,
                              CameraGround ground);
// One tick of the watched-bike controls from the nine channel sums.
void camera_chase_controls(ChaseCamera &chase, const float channels[9]);

// ---- Free camera --------------------------------------------------------------

struct FreeCamera {
    float position[3];
    float yaw, pitch;           // rad; looking along (sin yaw cos pitch, sin pitch, cos yaw cos pitch)
    float yaw_rate, pitch_rate; // rad/s
    float speed;                // ft/s along the view, -100..100
};
FreeCamera &camera_free();
// Race start puts the camera over the viewed bike.
void camera_free_move(const float position[3]);

// The bike the free camera tracks while the sit/dab channel is held.
struct FreeTarget {
    int has; // 0: nothing to track
    float position[3], velocity[3];
};
FreeTarget camera_free_target(const BikeState *bike);
// One tick of the free camera from the nine channel sums.
void camera_free_controls(FreeCamera &camera, const float channels[9], const FreeTarget &target,
                          int paused, CameraGround ground);
// The view from the free camera (velocity 0).
CameraView camera_free_view(const FreeCamera &camera);

// Angle wrapped into [-pi, pi].
float camera_wrap_angle(float a);
