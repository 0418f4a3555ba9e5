# Writes tiltpan(4)'s scdoc source: the page with its PARAMETERS list filled from the
# module's own parameter declarations, so `modinfo tiltpan` and the page say the same.
# The module declares the parameters of an axis with one macro, AXIS_PARAMS(axis, index),
# one AXIS_PARAM(axis, index, NAME, field, type, "text") line each; the page lists each
# parameter once, in its X form CONFIG_X_MOTOR_NAME, with its type and description.
# Usage: cmake -DMODULE=<module.c> -DPAGE_IN=<tiltpan.4.scd.in> -DPAGE=<out.scd> -P parameters.cmake
file(READ ${MODULE} source)
if(NOT source MATCHES "\nAXIS_PARAMS\\(X, 0\\);")
  message(FATAL_ERROR "${MODULE}: the x-motor parameters are not declared by AXIS_PARAMS(X, 0)")
endif()
# The macro's lines joined, so an entry split over two lines reads as one.
string(REPLACE "\\\n" "" source "${source}")
string(REGEX MATCHALL "AXIS_PARAM\\(axis, index, [A-Z_]+, [a-z_]+, [a-z]+," declarations
       "${source}")
set(list "")
set(count 0)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "^AXIS_PARAM\\(axis, index, ([A-Z_]+), [a-z_]+, ([a-z]+),$" "\\1;\\2"
         fields "${declaration}")
  list(GET fields 0 name)
  list(GET fields 1 type)
  # The text is matched on its own: it may hold a semicolon, CMake's list separator.
  if(NOT source MATCHES "AXIS_PARAM\\(axis, index, ${name}, [a-z_]+, [a-z]+,[ \t]*\"([^\"]*)\"\\)")
    message(FATAL_ERROR "${MODULE}: CONFIG_X_MOTOR_${name} has no description")
  endif()
  set(text "${CMAKE_MATCH_1}")
  if(type STREQUAL "charp")
    set(type text)
  endif()
  string(REPLACE "_" "\\_" shown "CONFIG_X_MOTOR_${name}")
  string(APPEND list "*${shown}* (${type})\n\t${text}\n\n")
  math(EXPR count "${count} + 1")
endforeach()
if(NOT count EQUAL 19)
  message(FATAL_ERROR "${MODULE}: found ${count} x-motor parameters, expected 19")
endif()
string(STRIP "${list}" TILTPAN_PARAMETERS)
configure_file(${PAGE_IN} ${PAGE} @ONLY)
