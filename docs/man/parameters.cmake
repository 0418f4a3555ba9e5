# Writes tiltpan(4)'s scdoc source: the page with its PARAMETERS list filled from the
# module's own parameter declarations, so `modinfo tiltpan` and the page say the same.
# Each parameter is listed once, in its X form, with its type and description.
# Usage: cmake -DMODULE=<module.c> -DPAGE_IN=<tiltpan.4.scd.in> -DPAGE=<out.scd> -P parameters.cmake
file(READ ${MODULE} source)
string(REGEX MATCHALL "module_param_named\\(CONFIG_X_MOTOR_[A-Z_]+,[^,]+,[ \t\n]*[a-z]+"
       declarations "${source}")
set(list "")
set(count 0)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*\\((CONFIG_X_MOTOR_[A-Z_]+),[^,]+,[ \t\n]*([a-z]+)$" "\\1;\\2"
         fields "${declaration}")
  list(GET fields 0 name)
  list(GET fields 1 type)
  if(type STREQUAL "charp")
    set(type text)
  endif()
  if(NOT source MATCHES "MODULE_PARM_DESC\\(${name},[ \t\n]*\"([^\"]*)\"\\)")
    message(FATAL_ERROR "${MODULE}: ${name} has no MODULE_PARM_DESC")
  endif()
  string(REPLACE "_" "\\_" shown "${name}")
  string(APPEND list "*${shown}* (${type})\n\t${CMAKE_MATCH_1}\n\n")
  math(EXPR count "${count} + 1")
endforeach()
if(NOT count EQUAL 19)
  message(FATAL_ERROR "${MODULE}: found ${count} x-motor parameters, expected 19")
endif()
string(STRIP "${list}" TILTPAN_PARAMETERS)
configure_file(${PAGE_IN} ${PAGE} @ONLY)
