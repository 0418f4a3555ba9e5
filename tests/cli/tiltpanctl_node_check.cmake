# The camera's tiltpanctl on this machine, where no motor node exists: each failure ends
# the run with its own status and says what went wrong.
string(REPLACE "|" ";" emulator "${EMULATOR}")

# check(<status> <text expected on stderr> <argument>...)
function(check status expected)
  execute_process(COMMAND ${emulator} ${TOOL} ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result EQUAL status)
    message(FATAL_ERROR "tiltpanctl ${ARGN}: status ${result}, expected ${status}\n${out}${err}")
  endif()
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "tiltpanctl ${ARGN}: stderr lacks '${expected}':\n${err}")
  endif()
endfunction()

# A node that is not a motor: the ioctl's error number reaches the user in words.
# (qemu-arm refuses ioctls it does not know with ENOSYS before the kernel sees them.)
if(emulator)
  check(1 "tiltpanctl: state: " --device /dev/null state)
else()
  check(1 "tiltpanctl: state: not a command of this device (error 25)" --device /dev/null state)
endif()
check(1 "tiltpanctl: /nonexistent/x-motor: No such file or directory"
      --device /nonexistent/x-motor info)
check(2 "tiltpanctl: --sim: this tiltpanctl drives the device nodes only"
      --sim "CONFIG_X_MOTOR_MODEL=24BYJ48_64" state)
check(2 "tiltpanctl: no command given\nusage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND..."
      --node y-motor)
