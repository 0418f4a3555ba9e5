# Runs the documented tiltpanctl --sim sequence and checks its output, its plot and its
# table; then the commands whose words once got lost or misread.
set(params "CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-10 CONFIG_X_MOTOR_START_ANGLE=0 CONFIG_X_MOTOR_END_ANGLE=350 CONFIG_X_MOTOR_PHY_END_ANGLE=355 CONFIG_X_MOTOR_MAX_SPEED=300 CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=10 CONFIG_X_MOTOR_GPIO_B=11 CONFIG_X_MOTOR_GPIO_C=12 CONFIG_X_MOTOR_GPIO_D=13 CONFIG_Y_MOTOR_SUPPORT=0")
# The emulator (armhf builds) comes as one word with | between its arguments.
string(REPLACE "|" ";" emulator "${EMULATOR}")

function(expect text in what)
  string(FIND "${in}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what} lacks '${text}':\n${in}")
  endif()
endfunction()
function(expect_not text in what)
  string(FIND "${in}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${what} holds '${text}':\n${in}")
  endif()
endfunction()

file(REMOVE ${PLOT} ${CSV})
execute_process(
  COMMAND ${emulator} ${TOOL} --sim ${params} --plot ${PLOT} --csv ${CSV}
          "calib stay 1 --wait" "move abs 2000 --wait" state "move abs 5000" info
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "expected the refused move to end the run with status 1, got ${result}")
endif()
# Data on stdout, nothing else; the kernel's log and the refusal on stderr.
if(NOT out STREQUAL "steps:2000 speed:0 is_rotating:0 is_calibrating:0 direction:-1\n")
  message(FATAL_ERROR "stdout holds more than the state line:\n${out}")
endif()
expect("kernel: Registered character driver x-motor\n" "${err}" stderr)
expect("kernel: error: abs mv steps_pos:5000 invalid\ntiltpanctl: move: invalid argument" "${err}" stderr)

# The plot: time across with the step index below it, both moves labelled, a legend of
# the phases that occur only (the moves ask the top rate, so none runs at a constant one).
file(READ ${PLOT} svg)
foreach(expected "<svg " "<title>x-motor: step frequency, " " steps in 2 moves over " "<polyline "
                 "time (s); grey: step index" "step frequency (steps per second)" ">step 1<"
                 "move 1: " "move 2: 2039 steps to 2000<" ">accelerating<" ">cruising<"
                 ">decelerating<" "</svg>")
  expect("${expected}" "${svg}" "the plot")
endforeach()
expect_not(">constant<" "${svg}" "the plot's legend")
# Headroom: the top of the scale lies above the highest rate (990 steps/s).
string(REGEX MATCH "highest ([0-9]+) steps/s" highest "${svg}")
set(highest ${CMAKE_MATCH_1})
string(REGEX MATCHALL "text-anchor=\"end\">[0-9]+<" ticks "${svg}")
list(GET ticks -1 top)
string(REGEX MATCH "[0-9]+" top "${top}")
if(NOT highest EQUAL 990 OR NOT top GREATER highest)
  message(FATAL_ERROR "the scale tops at ${top} for a highest rate of ${highest}")
endif()

# The table: one row per step in the plot's order, time never going back, the last
# position where the move ended.
file(STRINGS ${CSV} rows)
list(POP_FRONT rows header)
if(NOT header STREQUAL "step,move,time_s,position,frequency_steps_per_s,phase")
  message(FATAL_ERROR "the table's header is '${header}'")
endif()
string(REGEX MATCH "frequency, ([0-9]+) steps" steps "${svg}")
list(LENGTH rows count)
if(NOT count EQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "the table has ${count} rows for ${CMAKE_MATCH_1} steps in the plot")
endif()
set(previous 0)
set(index 0)
foreach(row IN LISTS rows)
  math(EXPR index "${index} + 1")
  if(NOT row MATCHES "^${index},[12],([0-9]+\\.[0-9]+),-?[0-9]+,[0-9]+,(accelerating|cruising|decelerating)$")
    message(FATAL_ERROR "row ${index} of the table reads '${row}'")
  endif()
  if(CMAKE_MATCH_1 LESS previous)
    message(FATAL_ERROR "row ${index} goes back in time: ${row}")
  endif()
  set(previous ${CMAKE_MATCH_1})
endforeach()
list(GET rows -1 last)
if(NOT last MATCHES "^[0-9]+,2,[0-9.]+,2000,[0-9]+,decelerating$")
  message(FATAL_ERROR "the table's last row is '${last}'")
endif()

# Words past the sixteenth of a command still count, numbers are decimal, and a move
# at a low speed runs every step at its own rate.
string(REPEAT " --wait" 20 waits)
execute_process(
  COMMAND ${emulator} ${TOOL} --sim ${params} --csv ${CSV}
          "move rel 20${waits} --speed 5" state "move abs 010 --wait" state
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT out STREQUAL
   "steps:20 speed:5 is_rotating:0 is_calibrating:0 direction:1\nsteps:10 speed:0 is_rotating:0 is_calibrating:0 direction:-1\n")
  message(FATAL_ERROR "status ${result}:\n${out}${err}")
endif()
file(STRINGS ${CSV} rows)
list(GET rows 1 first)
if(NOT first STREQUAL "1,1,0.000000,1,5,constant")
  message(FATAL_ERROR "the slow move began with '${first}'")
endif()

# A plot that cannot be written is a failure that names the program and the file.
execute_process(
  COMMAND ${emulator} ${TOOL} --sim ${params} --plot ${PLOT}.missing/profile.svg "move rel 5 --wait"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 1)
  message(FATAL_ERROR "an unwritable plot gave status ${result}")
endif()
expect("tiltpanctl: ${PLOT}.missing/profile.svg: No such file or directory" "${err}" stderr)

# Options that belong to one kind of device only.
foreach(case "--plot works with --sim only|--plot;p.svg;state"
             "--device drives a real node: it does not go with --sim|--sim;${params};--device;/dev/x-motor;state")
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case expected)
  execute_process(COMMAND ${emulator} ${TOOL} ${case}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result EQUAL 2)
    message(FATAL_ERROR "tiltpanctl ${case}: status ${result}, expected 2\n${err}")
  endif()
  expect("tiltpanctl: ${expected}" "${err}" stderr)
endforeach()
