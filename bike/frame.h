// The packed rider frame: the whole visible state of one rider at one tick in
// 39 bytes (format 5) of little-endian fixed-point fields, or the older 26
// bytes (format 4) that old demos hold. Demos, the race server's state
// packets and the rider frame history carry them.
#pragma once

#include <cstdint>

struct BikeState;

constexpr int kFrameSize = 39;   // format 5
constexpr int kFrameSizeV4 = 26; // format 4: no rider orientation, 8-bit rider offset

// Byte offsets of the format-5 fields.
enum FrameField : int {
    kFramePosX = 0,       // 24 bits each: x / S, (y - B) / S, z / S
    kFramePosY = 3,
    kFramePosZ = 6,
    kFrameQuat = 9,       // w, x, y, z, 16 bits each: (q + 1) / 2
    kFrameSteer = 17,     // (a + pi/4) / (pi/2)
    kFrameSwingarm = 18,  // (a + T) / T
    kFrameFork = 19,      // (x + L) / L
    kFrameRiderOffset = 20, // x, y, z, 16 bits each: (d + 16) / 32
    kFrameRiderQuat = 26,
    kFrameFrontAxle = 34, // (a + pi) / (2 pi)
    kFrameRearAxle = 35,
    kFrameStatus = 36,    // gear | dab << 3 | throttle << 4, or 7 | crash code << 4
    kFrameRpm = 37,       // 16 bits: rpm / 32768
};

// 26 for version 4, 39 for version 5, 0 for any other.
int frame_size_for_version(int version);

// Writes format 5 from the bike's live bodies and joints. Every field is
// clamped into its range and rounded down; S and B come from the loaded
// terrain (S = 1, B = 0 when none is loaded). Non-finite values pack as the
// low end of their range.
void frame_pack(const BikeState *bike, uint8_t out[kFrameSize]);
// frame_pack's pose alone (the bodies and joints): the status and engine
// speed bytes are left as they are, and the bike's riding state is not read.
void frame_pack_pose(const BikeState *bike, uint8_t out[kFrameSize]);

// Puts the bike into the frame's pose (version 4 or 5; any other does
// nothing and returns 0): all seven bodies from the frame pose and the joint
// values, crash state, gear, throttle, dab and engine speed. n = ticks since
// the previous frame applied to this bike (0 = unknown: velocities stay as
// they were). Any bytes decode to finite values and unit quaternions.
// Returns 1.
int frame_apply(BikeState *bike, const uint8_t *frame, int version, int n);

// The centre of the front wheel where frame_apply puts it, from the frame's
// position, orientation, steering and fork fields alone (the same bytes in
// formats 4 and 5), over the loaded terrain's square. The gate test follows
// this point, so a race and its replay count the same passes.
void frame_front_wheel_point(const BikeState *bike, const uint8_t *frame, double out[3]);

// The plain snapshot: the seven bodies' position and quaternion (w, x, y, z),
// then throttle and the engine speed in rpm.
constexpr int kFrameSnapshotFloats = 51;
void frame_snapshot_save(const BikeState *bike, float out[kFrameSnapshotFloats]);
// Non-finite values are refused: 0 and the bike unchanged.
int frame_snapshot_load(BikeState *bike, const float in[kFrameSnapshotFloats]);
