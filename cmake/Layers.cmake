# One static library per folder of the core, linked to the folders it stands on, and a
# build step per folder that fails on an include of a folder it may not use: the layers
# hold because the build refuses anything else, not by convention.
set(PLICORA_QT_FOLDERS gui)

# plicora_layer(FOLDER [USES folder...] [LIBS external...])
# USES names every folder this one may include, directly or not; the library links them.
function(plicora_layer folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;LIBS")
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    plicora_check_layer(${folder} "${arg_USES}" ${sources} ${headers})
    add_library(plicora_${folder} STATIC ${sources})
    target_include_directories(plicora_${folder} PUBLIC ${CMAKE_SOURCE_DIR})
    foreach(used IN LISTS arg_USES)
        target_link_libraries(plicora_${folder} PUBLIC plicora_${used})
    endforeach()
    target_link_libraries(plicora_${folder} PUBLIC ${arg_LIBS})
    add_dependencies(plicora_${folder} check_layer_${folder})
endfunction()

# plicora_check_layer(FOLDER "ALLOWED" SOURCES...): the include check alone, for the
# folders that build into programs rather than libraries.
function(plicora_check_layer folder allowed)
    set(stamp ${CMAKE_BINARY_DIR}/layer_checks/${folder}.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} "-DALLOWED=${allowed}"
                "-DQT_FOLDERS=${PLICORA_QT_FOLDERS}" "-DSOURCES=${ARGN}" -DSTAMP=${stamp}
                -P ${CMAKE_SOURCE_DIR}/cmake/check_layer.cmake
        DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/check_layer.cmake
        COMMENT "Checking the includes of ${folder}/ against the layers"
        VERBATIM)
    add_custom_target(check_layer_${folder} DEPENDS ${stamp})
endfunction()
