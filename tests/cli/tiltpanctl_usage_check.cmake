# How tiltpanctl answers its user, with no motor at hand: help and version on stdout
# with status 0, usage errors with status 2 naming what is wrong, failures with 1, every
# message "tiltpanctl: ..." on stderr. Every command is checked before a node opens, so
# each usage error below is found without one.
string(REPLACE "|" ";" emulator "${EMULATOR}")

# check(<status> <stdout|stderr> <text expected there> <argument>...)
function(check status stream expected)
  execute_process(COMMAND ${emulator} ${TOOL} ${ARGN}
                  OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr RESULT_VARIABLE result)
  if(NOT result EQUAL status)
    message(FATAL_ERROR "tiltpanctl ${ARGN}: status ${result}, expected ${status}\n${stdout}${stderr}")
  endif()
  string(FIND "${${stream}}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "tiltpanctl ${ARGN}: ${stream} lacks '${expected}':\n${${stream}}")
  endif()
  if(status EQUAL 0 AND NOT stderr STREQUAL "")
    message(FATAL_ERROR "tiltpanctl ${ARGN}: says something on stderr:\n${stderr}")
  endif()
  if(NOT status EQUAL 0 AND NOT stdout STREQUAL "")
    message(FATAL_ERROR "tiltpanctl ${ARGN}: says something on stdout:\n${stdout}")
  endif()
endfunction()

check(0 stdout "tiltpanctl ${VERSION}\n" --version)
foreach(asking --help help "--node;y-motor;--help")
  check(0 stdout "Exit status: 0 done, 1 a command failed, 2 usage error." ${asking})
endforeach()
foreach(said "parameters are read once, at load"
             "A move with speed 0 (no --speed) runs at the model's top frequency whatever\nMAX_SPEED says"
             "MAX_SPEED=0 a requested speed is not used")
  check(0 stdout "${said}" help)
endforeach()

set(dev --device /nonexistent/x-motor)
check(2 stderr "tiltpanctl: no command given\nusage: tiltpanctl " ${dev})
check(2 stderr "tiltpanctl: unknown option '--bogus'" --bogus state)
check(2 stderr "tiltpanctl: --node needs a value" --node)
check(2 stderr "tiltpanctl: command 2 is empty" ${dev} state "  ")
check(2 stderr "tiltpanctl: unknown command 'spin'" ${dev} spin)
check(2 stderr "tiltpanctl: help: comes alone, as in 'tiltpanctl help'" ${dev} state help)
foreach(word state info runtime dump stop)
  check(2 stderr "tiltpanctl: ${word}: takes no arguments, not 'extra'" ${dev} "${word} extra")
endforeach()
check(2 stderr "tiltpanctl: sleep: MS must be a number from 0 to 3600000, not '-1'" ${dev} "sleep -1")
check(2 stderr "tiltpanctl: sleep: MS must be a number from 0 to 3600000, not '0x10'" ${dev} "sleep 0x10")
check(2 stderr "tiltpanctl: sleep: takes one number" ${dev} "sleep")
check(2 stderr "tiltpanctl: limit: HI must be a number from -32768 to 32767, not '40000'" ${dev} "limit 0 40000")
check(2 stderr "tiltpanctl: move: abs POS must be a number from -32768 to 32767, not '1e3'" ${dev} "move abs 1e3")
check(2 stderr "tiltpanctl: move: end DIR must be a number from -1 to 1, not '2'" ${dev} "move end 2")
check(2 stderr "tiltpanctl: move: the first word is abs, rel or end, not 'to'" ${dev} "move to 5")
check(2 stderr "tiltpanctl: move: --speed takes a number from 0 to 65535, not '-5'" ${dev} "move rel 5 --speed -5")
check(2 stderr "tiltpanctl: move: --speed needs a number from 0 to 65535" ${dev} "move rel 5 --speed")
check(2 stderr "tiltpanctl: move: rel STEPS is missing" ${dev} "move rel")
check(2 stderr "tiltpanctl: move: abs, rel or end is missing" ${dev} "move")
check(2 stderr "tiltpanctl: calib: the direction (1 or -1) is missing" ${dev} "calib opposite")
check(2 stderr "tiltpanctl: calib: the direction is 1 or -1, not '0'" ${dev} "calib stay 0")
check(2 stderr "tiltpanctl: calib: unknown option '--phy'" ${dev} "calib stay 1 --phy")
# A word far past the sixteenth still counts: here, the one that is wrong.
string(REPEAT " --wait" 40 waits)
check(2 stderr "tiltpanctl: move: unknown option '--slow'" ${dev} "move rel 5${waits} --slow")
# A well-formed run reaches the node, whose failure is status 1.
check(1 stderr "tiltpanctl: /nonexistent/x-motor: No such file or directory" ${dev} "move rel 5${waits}" "sleep 010")
