# Writes build_info.h with the build type and the commit the sources are at
# ("-dirty" with uncommitted changes), rewriting it only when that changed so
# that only the meter's context recompiles. Run at every build.
execute_process(COMMAND git -C "${SOURCE}" describe --always --dirty --abbrev=10
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
if(BUILD_TYPE STREQUAL "")
  set(BUILD_TYPE "no build type")
endif()
file(WRITE "${OUT}.new" "#define VELMORA_BUILD_TYPE \"${BUILD_TYPE}\"\n#define VELMORA_COMMIT \"${commit}\"\n"
     "#define VELMORA_BUILD VELMORA_BUILD_TYPE \", commit \" VELMORA_COMMIT\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
