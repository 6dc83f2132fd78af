// console_stop.h: the pause between two readings of a console run (the
// graph's frames, the JSON samples), timed by the monotonic clock.
#pragma once

// Sleeps pause_milliseconds(seconds) (cpu_sampler.h).
void console_pause(double seconds);
