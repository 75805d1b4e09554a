# Fails when a source file includes a header of a layer above its own.
# Arguments: NUVRA_SOURCE_DIR, NUVRA_LAYERS (the top-level folders, lowest first).
set(problems "")

# The layer of a path relative to the source folder: index of its top-level folder in the list,
# -1 for a path outside every layer (framework and system headers).
function(nuvra_layer_of path out)
    string(REGEX REPLACE "/.*$" "" top "${path}")
    list(FIND NUVRA_LAYERS "${top}" index)
    set(${out} ${index} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS NUVRA_LAYERS)
    if(layer MATCHES "/")
        message(FATAL_ERROR "Layer '${layer}': every layer is a top-level folder")
    endif()
endforeach()

foreach(layer IN LISTS NUVRA_LAYERS)
    list(FIND NUVRA_LAYERS "${layer}" own)
    file(GLOB_RECURSE files RELATIVE "${NUVRA_SOURCE_DIR}" "${NUVRA_SOURCE_DIR}/${layer}/*.h" "${NUVRA_SOURCE_DIR}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${NUVRA_SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z/]+/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
            nuvra_layer_of("${included}" target)
            if(target GREATER own)
                string(APPEND problems "\n  ${file}: #include \"${included}\"")
            endif()
        endforeach()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "These includes reach a layer above their own (lowest first: ${NUVRA_LAYERS}):${problems}")
endif()
