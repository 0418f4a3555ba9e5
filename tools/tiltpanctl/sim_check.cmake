# Runs the documented tiltpanctl --sim sequence and checks its output and its plot.
set(params "CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-10 CONFIG_X_MOTOR_START_ANGLE=0 CONFIG_X_MOTOR_END_ANGLE=350 CONFIG_X_MOTOR_PHY_END_ANGLE=355 CONFIG_X_MOTOR_MAX_SPEED=300 CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=10 CONFIG_X_MOTOR_GPIO_B=11 CONFIG_X_MOTOR_GPIO_C=12 CONFIG_X_MOTOR_GPIO_D=13 CONFIG_Y_MOTOR_SUPPORT=0")
# The emulator (armhf builds) comes as one word with | between its arguments.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE ${PLOT})
execute_process(
  COMMAND ${emulator} ${TOOL} --sim ${params} --plot ${PLOT}
          "calib stay 1 --wait" "move abs 2000 --wait" state "move abs 5000" info
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "expected the refused move to end the run with status 1, got ${result}")
endif()
foreach(expected
    "kernel: Registered character driver x-motor\n"
    "steps:2000 speed:0 is_rotating:0 is_calibrating:0 direction:-1\n")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the output: ${expected}")
  endif()
endforeach()
string(FIND "${err}" "tiltpanctl: move: invalid argument" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the refused move was not explained")
endif()
file(READ ${PLOT} svg)
foreach(expected "<svg " "<polyline " "accelerating" "cruising" "decelerating" "x-motor: step frequency, 6304 steps" "</svg>")
  string(FIND "${svg}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the plot lacks ${expected}")
  endif()
endforeach()
