# libvexo: one shared library, assembled from the subsystem folders.
#
# Each folder adds its sources with vexo_library_sources() and lists the names it
# exports in its own exports.txt. The version script and the exported-symbol test
# are both made from those lists, so a name is exported only if it is listed.
#
# The sources are built once, as the object library vexo_objects; the shared library is
# those objects and the allocator (core/). A test program may link the objects with an
# allocator of its own instead of the shared library.

set(VEXO_WARNINGS -Wall -Wextra -Werror)

# -fno-plt: calls into the C library (the ring buffer's ten mutex calls per hand-over
# among them) go straight through the GOT instead of through a PLT stub.
set(vexo_compile_options ${VEXO_WARNINGS} -fno-plt
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
set(vexo_compile_definitions
    VEXO_BUILDING_LIBRARY
    VEXO_DNS_PRIMARY="${VEXO_DNS_PRIMARY}"
    VEXO_DNS_SECONDARY="${VEXO_DNS_SECONDARY}")
find_package(Threads REQUIRED)

add_library(vexo_objects OBJECT)
set_target_properties(vexo_objects PROPERTIES
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(vexo_objects
  PUBLIC ${PROJECT_SOURCE_DIR}/include
  PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vexo_objects PUBLIC Threads::Threads)
target_compile_options(vexo_objects PRIVATE ${vexo_compile_options})
target_compile_definitions(vexo_objects PRIVATE ${vexo_compile_definitions})

add_library(vexo SHARED $<TARGET_OBJECTS:vexo_objects>)
set_target_properties(vexo PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(vexo
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>
  PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vexo PRIVATE Threads::Threads)
target_compile_options(vexo PRIVATE ${vexo_compile_options})
target_compile_definitions(vexo PRIVATE ${vexo_compile_definitions})

set_property(GLOBAL PROPERTY VEXO_EXPORT_LISTS "")

# vexo_library_sources(<source>...): adds this folder's sources and its exports.txt.
function(vexo_library_sources)
  target_sources(vexo_objects PRIVATE ${ARGN})
  set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
  if(EXISTS ${list_file})
    set_property(GLOBAL APPEND PROPERTY VEXO_EXPORT_LISTS ${list_file})
  endif()
endfunction()

# Called once every folder has added its sources: writes the version script.
function(vexo_finish_library)
  get_property(lists GLOBAL PROPERTY VEXO_EXPORT_LISTS)
  list(REMOVE_DUPLICATES lists)
  set(names "")
  foreach(list_file IN LISTS lists)
    file(STRINGS ${list_file} lines REGEX "^[A-Za-z_]")
    list(APPEND names ${lines})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  endforeach()
  list(SORT names)
  string(JOIN "\n" exported ${names})
  file(WRITE ${PROJECT_BINARY_DIR}/vexo-exports.txt "${exported}\n")
  string(JOIN ";\n    " script_names ${names})
  file(WRITE ${PROJECT_BINARY_DIR}/vexo.map "VEXO_0 {\n  global:\n    ${script_names};\n  local: *;\n};\n")
  target_link_options(vexo PRIVATE -Wl,--version-script=${PROJECT_BINARY_DIR}/vexo.map)
  # The library's calls to its own exported functions bind to its own definitions, never to
  # a program's function of the same name (an application's own list_add). Functions only:
  # date_mutex, g_msg_sync_handler_cb and the GB2312 tables stay one object with the
  # program's copy of them, which -Bsymbolic would split.
  target_link_options(vexo PRIVATE -Wl,-Bsymbolic-functions)
  set_property(TARGET vexo APPEND PROPERTY LINK_DEPENDS ${PROJECT_BINARY_DIR}/vexo.map)
  if(NOT VEXO_SANITIZED)
    # Linked by the C driver: any use of the C++ runtime fails here.
    set_target_properties(vexo PROPERTIES LINKER_LANGUAGE C)
    target_link_options(vexo PRIVATE -Wl,--no-undefined -Wl,--as-needed)
  endif()
endfunction()
