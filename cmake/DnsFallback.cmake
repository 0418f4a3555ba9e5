# The DNS resolver's two fallback resolvers, "primary;secondary".
#
# Builds that run on our machines must never query a public resolver, so any
# address outside 127.0.0.0/8 is refused unless this is a product build, which
# is also the only way to get the public defaults.
if(VEXO_PRODUCT)
  set(_vexo_dns_default "8.8.8.8;114.114.114.114")
else()
  set(_vexo_dns_default "127.0.0.251;127.0.0.252")
endif()
set(VEXO_DNS_FALLBACK "${_vexo_dns_default}" CACHE STRING
    "The two fallback DNS resolvers, primary;secondary (dotted quads)")

list(LENGTH VEXO_DNS_FALLBACK _vexo_dns_count)
if(NOT _vexo_dns_count EQUAL 2)
  message(FATAL_ERROR "VEXO_DNS_FALLBACK must hold two addresses separated by ';', got '${VEXO_DNS_FALLBACK}'")
endif()
foreach(_addr IN LISTS VEXO_DNS_FALLBACK)
  if(NOT _addr MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VEXO_DNS_FALLBACK: '${_addr}' is not a dotted quad")
  endif()
  foreach(_octet ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    if(_octet GREATER 255)
      message(FATAL_ERROR "VEXO_DNS_FALLBACK: '${_addr}' is not a dotted quad")
    endif()
  endforeach()
  if(NOT VEXO_PRODUCT AND NOT CMAKE_MATCH_1 EQUAL 127)
    message(FATAL_ERROR "VEXO_DNS_FALLBACK: '${_addr}' is outside 127.0.0.0/8; "
                        "only a product build (-DVEXO_PRODUCT=ON) may use public resolvers")
  endif()
endforeach()
list(GET VEXO_DNS_FALLBACK 0 VEXO_DNS_PRIMARY)
list(GET VEXO_DNS_FALLBACK 1 VEXO_DNS_SECONDARY)
message(STATUS "DNS fallback resolvers: ${VEXO_DNS_PRIMARY} ${VEXO_DNS_SECONDARY}")
