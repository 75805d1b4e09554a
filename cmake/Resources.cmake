# Built-in resources of the main plug-in, embedded into nuvra_processor.
#
# The knowledge base is kept readable in resources/genre_tolerances.json; the packer (which shares
# the stored-form code, the JSON guard and the queries' number check with the plug-in's reader)
# turns it into genre_tolerances.dat at build time.
add_executable(nuvra_tolerance_packer
    ${CMAKE_SOURCE_DIR}/tools/tolerance_packer.cpp
    ${CMAKE_SOURCE_DIR}/processor/ToleranceCodec.cpp
    ${CMAKE_SOURCE_DIR}/processor/ToleranceQueries.cpp
    ${CMAKE_SOURCE_DIR}/processor/JsonGuard.cpp
    ${CMAKE_SOURCE_DIR}/reader/Utf8Text.cpp)
target_link_libraries(nuvra_tolerance_packer PRIVATE nuvra_framework)
target_include_directories(nuvra_tolerance_packer PRIVATE ${CMAKE_SOURCE_DIR})

set(NUVRA_RESOURCE_DIR ${CMAKE_BINARY_DIR}/generated-resources)
set(NUVRA_TOLERANCE_DAT ${NUVRA_RESOURCE_DIR}/genre_tolerances.dat)
add_custom_command(OUTPUT ${NUVRA_TOLERANCE_DAT}
    COMMAND nuvra_tolerance_packer ${CMAKE_SOURCE_DIR}/resources/genre_tolerances.json ${NUVRA_TOLERANCE_DAT}
    DEPENDS nuvra_tolerance_packer ${CMAKE_SOURCE_DIR}/resources/genre_tolerances.json
    COMMENT "Packing the built-in knowledge base"
    VERBATIM)

# juce_add_binary_data wants its inputs to exist when it is configured and only watches its list
# file: give it a placeholder now and make its generator depend on the packed file.
if(NOT EXISTS ${NUVRA_TOLERANCE_DAT})
    file(MAKE_DIRECTORY ${NUVRA_RESOURCE_DIR})
    file(TOUCH ${NUVRA_TOLERANCE_DAT})
endif()

juce_add_binary_data(nuvra_resources
    HEADER_NAME NuvraBinaryData.h
    NAMESPACE NuvraBinaryData
    SOURCES
        ${NUVRA_TOLERANCE_DAT}
        ${CMAKE_SOURCE_DIR}/resources/logo_dark.png
        ${CMAKE_SOURCE_DIR}/resources/logo_light.png)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_nuvra_resources/JuceLibraryCode/BinaryData1.cpp
    APPEND
    DEPENDS ${NUVRA_TOLERANCE_DAT})
set_target_properties(nuvra_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(nuvra_processor PUBLIC nuvra_resources)

# The generator of the two logo images (resources/logo_*.png). Not part of the normal build: the
# images are committed, and the maker only runs when the artwork changes.
add_executable(nuvra_logo_maker EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/resources/make_logo.cpp)
target_link_libraries(nuvra_logo_maker PRIVATE nuvra_framework)
