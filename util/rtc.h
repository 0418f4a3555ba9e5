// util/rtc.h: the real-time clock as the system-time functions use it: the device, or the
// application's stand-in callbacks where no device node opens.
#pragma once

#include <time.h>

#include <vexo/systime.h>

namespace vexo::util {

// Opens the first RTC node that opens with the given access mode (O_RDONLY or O_WRONLY);
// -1 if none does.
int open_rtc(int access);

// Writes the first nine fields of local to the RTC on fd; false if the driver refuses.
bool write_rtc(int fd, const tm &local);

// Reads the RTC on fd into the first nine fields of local; false if the driver refuses.
bool read_rtc(int fd, tm &local);

// The registered stand-in callbacks, or nullptr before vexo_rtc_time_callback_init.
vexo_set_rtc_cb registered_set_rtc();
vexo_get_rtc_cb registered_get_rtc();

}  // namespace vexo::util
