# VEXO_SOURCE_DATE_EPOCH: the one date a build writes into what it makes (the manual
# pages, the packages' changelogs and file times), so that two builds of the same commit
# give the same bytes. SOURCE_DATE_EPOCH from the environment if set, else the date of
# the last commit, else that of this file (a tree without git).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VEXO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE VEXO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT VEXO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP ${CMAKE_CURRENT_LIST_FILE} VEXO_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
if(NOT VEXO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH '${VEXO_SOURCE_DATE_EPOCH}' is not a count of seconds")
endif()
# string(TIMESTAMP) of this configuration gives the same date.
set(ENV{SOURCE_DATE_EPOCH} ${VEXO_SOURCE_DATE_EPOCH})
# Rewritten only when the date changes: what is made from it depends on this file.
set(VEXO_SOURCE_DATE_FILE ${PROJECT_BINARY_DIR}/source-date-epoch)
file(CONFIGURE OUTPUT ${VEXO_SOURCE_DATE_FILE} CONTENT "${VEXO_SOURCE_DATE_EPOCH}\n")
