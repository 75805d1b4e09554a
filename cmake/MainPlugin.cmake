# The main plug-in's code (subsystems 2 to 6) as one static library that the deliverables NUVRA.vst3
# and NUVRA (stand-alone), the tests and the benchmarks all link.
file(GLOB NUVRA_MAIN_SOURCES CONFIGURE_DEPENDS
    processor/*.cpp report/*.cpp service/*.cpp chat/*.cpp editor/*.cpp editor/*/*.cpp)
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
