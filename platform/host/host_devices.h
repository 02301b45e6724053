// Stand-in for the input-device interface: SDL joysticks and the system
// mouse as buffered devices, and the pointer position for the cursor device.
#pragma once

#include <cstdint>

struct VelkWindow;
union SDL_Event;

// Takes the offset between SDL's event stamps and the platform clock, once
// per run (SDL's ticks count from its first initialisation).
void host_devices_clock_sync();

// An SDL event stamp (milliseconds of SDL's ticks) on the platform clock.
int64_t host_sdl_stamp_ms(uint32_t sdl_stamp);

// Feeds one SDL joystick or mouse event to the window's devices (under the
// window's event mutex). Other events are ignored.
void host_devices_event(VelkWindow *window, const SDL_Event &event);
