// The tick loop: one tick of 1/128 s takes the input events that fall into
// it, feeds the binding capture, the menus, the editor and the global keys,
// folds the control bindings into the nine control channels, applies them
// to the local rider's bike (or to the chase or free camera), then runs the
// network step and the race tick.
#pragma once

struct BikeState;
struct FrameLoopState;

// One tick (simulated time advances by 1/128 s).
void tick_run(FrameLoopState &state);

// The nine channel sums of the last tick (ControlChannel order).
const float *tick_channels();

// The channels into the bike through its setters, in their order: steer
// (negated with "Reversed Steering"), front brake, rear brake, throttle,
// sit/dab, back up, lean, clutch, shift.
void tick_apply_controls(BikeState *bike, const float channels[9]);

// The channel rules. Sit/dab: with sticky on, a rise through 0.5 flips the
// toggle and the toggle is passed. Clutch: the value toward 1 - channel x 8/7,
// engaging by 4/128 a tick, releasing at once. Shift: +1, -1 or 0.
float tick_sit_dab(float channel, int sticky);
float tick_clutch_value(float channel, float current);
int tick_shift_input(float channel);
// An axis reading into a binding's input through its range, 0..1.
float tick_axis_input(int value, float lo, float hi);

// The sticky toggle and its last channel value back to 0. For tests.
void tick_reset();
