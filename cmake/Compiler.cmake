# Compiler settings shared by the three builds.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# -O2, not CMake's default -O3: it compiles faster and -O3 brings GCC 12's
# false array-bounds warnings inside std::string.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)

# Warnings apply to the project's own targets only (not to GoogleTest):
# targets link kv_options.
add_library(kv_options INTERFACE)
# Only the compilers get warning flags: the resource compiler knows none.
target_compile_options(kv_options INTERFACE "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra>")
if(KV_WERROR)
  target_compile_options(kv_options INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()
target_include_directories(kv_options INTERFACE ${PROJECT_SOURCE_DIR})

if(WIN32)
  # Unicode Win32 API, Windows 7 headers, no min/max macros.
  target_compile_definitions(kv_options INTERFACE
    UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601 WINVER=0x0601)
  # The programs carry libgcc, libstdc++ and winpthread inside them.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# kv_own_units(<files...>): files of the calling folder that keep a unit of
# their own in a batched (unity) build, because a file-scope name of theirs
# is defined again by another file of the same target.
function(kv_own_units)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
