# Fails when a source file includes a header of a layer above its own.
#   cmake -DKV_SOURCE_DIR=<repository> -P CheckLayers.cmake
# The layers of the whole tree from the bottom up (README.md, "Layout"; the
# kernel's own in kernel/README.md). A file's layer is its first folder, or
# its first two under kernel/ and ui/ (kernel/os/posix belongs to kernel/os,
# kernel/fs/fat to kernel/fs, app/win32 to app). A file includes headers of
# its own layer and of the layers below it, by their path from the
# repository root; system headers go in <>.
set(layers
  kernel/base kernel/os kernel/devices kernel/volumes kernel/fs kernel/scan kernel/api
  framework
  app
  nodes
  ui/controls ui/shell ui/hexedit ui/commands ui/partitions ui/explorer ui/program)

# Code outside the kernel reaches it through these layers only.
set(kernel_public kernel/api kernel/base)

# The one cycle kept in the kernel (kernel/README.md): a partition owns the
# volume mounted on it and the device list registers volumes with the drive
# list, so sources of the devices layer (never its headers) may reach these.
set(allowed_upward
  "kernel/devices/[^/]+\\.cpp -> kernel/volumes/CKDrive\\.h"
  "kernel/devices/[^/]+\\.cpp -> kernel/volumes/CKDrives\\.h"
  "kernel/devices/[^/]+\\.cpp -> kernel/volumes/PartitionLetters\\.h"
  "kernel/devices/[^/]+\\.cpp -> kernel/volumes/VolumeFactory\\.h")

if(NOT KV_SOURCE_DIR)
  message(FATAL_ERROR "KV_SOURCE_DIR is not set")
endif()

# The layer of a path from the repository root, or "" when it is in none.
function(layer_of path out)
  if(path MATCHES "^(kernel|ui)/([^/]+)/")
    set(layer "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  elseif(path MATCHES "^([^/]+)/")
    set(layer "${CMAKE_MATCH_1}")
  else()
    set(layer "")
  endif()
  list(FIND layers "${layer}" rank)
  if(rank EQUAL -1)
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set(roots kernel framework app nodes ui)
set(files)
foreach(root ${roots})
  file(GLOB_RECURSE found RELATIVE ${KV_SOURCE_DIR} ${KV_SOURCE_DIR}/${root}/*.h ${KV_SOURCE_DIR}/${root}/*.cpp)
  list(APPEND files ${found})
endforeach()

set(failures 0)
# Reports one fault; the script fails at the end when there was any.
macro(fault text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()
set(checked 0)
foreach(file ${files})
  layer_of(${file} own)
  if(own STREQUAL "")
    fault("${file}: not inside a layer folder (${layers})")
    continue()
  endif()
  list(FIND layers ${own} own_rank)
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${KV_SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT EXISTS ${KV_SOURCE_DIR}/${header})
      fault("${file}: includes \"${header}\", which is no path from the repository root")
      continue()
    endif()
    layer_of(${header} their)
    if(their STREQUAL "")
      fault("${file}: includes \"${header}\", which is in no layer")
      continue()
    endif()
    if(own MATCHES "^kernel/" AND NOT their MATCHES "^kernel/")
      fault("${file}: includes \"${header}\", which is outside the kernel")
      continue()
    endif()
    if(NOT own MATCHES "^kernel/" AND their MATCHES "^kernel/")
      list(FIND kernel_public ${their} public)
      if(public EQUAL -1)
        fault("${file}: includes \"${header}\"; outside the kernel only kernel/api and kernel/base may be included")
        continue()
      endif()
    endif()
    list(FIND layers ${their} their_rank)
    if(their_rank GREATER own_rank)
      set(ok FALSE)
      foreach(rule ${allowed_upward})
        if("${file} -> ${header}" MATCHES "^${rule}$")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        fault("${file} (layer ${own}) includes ${header} of the higher layer ${their}")
      endif()
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${KV_SOURCE_DIR}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering fault(s) in ${checked} files")
endif()
message(STATUS "layer order: ${checked} files, 0 faults")
