# The main plug-in's code (subsystems 2 to 6) as one static library that the deliverables NUVRA.vst3
# and NUVRA (stand-alone), the tests and the benchmarks all link.
file(GLOB NUVRA_MAIN_SOURCES CONFIGURE_DEPENDS
    processor/*.cpp report/*.cpp service/*.cpp chat/*.cpp editor/*.cpp)
list(FILTER NUVRA_MAIN_SOURCES EXCLUDE REGEX "/MainPluginEntry\\.cpp$")

if(NUVRA_MAIN_SOURCES)
    add_library(nuvra_main STATIC ${NUVRA_MAIN_SOURCES})
    target_link_libraries(nuvra_main PUBLIC nuvra_reader)
    nuvra_set_code_options(nuvra_main)

    # Built-in resources (knowledge base, images) linked into nuvra_main.
    include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake OPTIONAL)
    # The deliverables NUVRA.vst3 and NUVRA.
    include(${CMAKE_SOURCE_DIR}/cmake/MainPluginTargets.cmake OPTIONAL)
endif()

# The relay service's base address built into the plug-in (scheme, host, optional port). The
# default is a placeholder that never resolves; a release build sets the maker's address, e.g.
#   cmake -DNUVRA_RELAY_URL=https://relay.example.com ...
# At run time the environment variable NUVRA_RELAY_URL overrides it (https://, or http:// on the
# loopback address only, because the user's own model key travels in a header).
set(NUVRA_RELAY_URL "https://relay.nuvra.invalid" CACHE STRING "Built-in base address of the relay service")
if(NOT NUVRA_RELAY_URL MATCHES "^https://[^/?#@ ]+(/[^?#@ ]*)?$"
   AND NOT NUVRA_RELAY_URL MATCHES "^http://(127\\.[0-9.]+|localhost|\\[::1\\])(:[0-9]+)?(/[^?#@ ]*)?$")
    message(FATAL_ERROR "NUVRA_RELAY_URL must be an https:// address (or http:// on the loopback address)")
endif()
if(TARGET nuvra_main)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/service/RelayAddress.cpp APPEND PROPERTY
        COMPILE_DEFINITIONS "NUVRA_RELAY_BASE_URL=\"${NUVRA_RELAY_URL}\"")
endif()
