# velmora_build_info(TARGET): gives TARGET a build_info.h in its binary folder
# with the build type and the commit of the sources, refreshed at every build
# by build_info.cmake. Used by the Linux and the Windows meter alike.
function(velmora_build_info target)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/build_info.h)
  add_custom_target(${target}_build_info
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DOUT=${header} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/build_info.cmake
    BYPRODUCTS ${header}
    VERBATIM)
  add_dependencies(${target} ${target}_build_info)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
