# Fails when a kernel file includes a header of a layer above its own.
#   cmake -DKV_SOURCE_DIR=<repository> -P CheckLayers.cmake
# Layers from the bottom up; a file's layer is the first folder under
# kernel/ (os/posix and os/devicemap belong to os, fs/<driver> to fs).
set(layers base os devices volumes fs scan api)

# The one cycle kept (kernel/README.md): a partition owns the volume mounted
# on it and the device list registers volumes with the drive list, so
# sources of the devices layer (never its headers) may reach these.
set(allowed_upward
  "devices/[^/]+\\.cpp -> volumes/CKDrive\\.h"
  "devices/[^/]+\\.cpp -> volumes/CKDrives\\.h"
  "devices/[^/]+\\.cpp -> volumes/PartitionLetters\\.h"
  "devices/[^/]+\\.cpp -> volumes/VolumeFactory\\.h")

if(NOT KV_SOURCE_DIR)
  message(FATAL_ERROR "KV_SOURCE_DIR is not set")
endif()
set(kernel ${KV_SOURCE_DIR}/kernel)
file(GLOB_RECURSE files RELATIVE ${kernel} ${kernel}/*.h ${kernel}/*.cpp)

set(failures 0)
set(checked 0)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" own ${file})
  list(FIND layers ${own} own_rank)
  if(own_rank EQUAL -1)
    message(SEND_ERROR "${file}: not inside a layer folder (${layers})")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${kernel}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT header MATCHES "^kernel/")
      # Kernel code includes kernel headers only (and system headers in <>).
      message(SEND_ERROR "${file}: includes \"${header}\", which is outside the kernel")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
    string(REGEX REPLACE "^kernel/" "" target "${header}")
    if(NOT EXISTS ${kernel}/${target})
      message(SEND_ERROR "${file}: includes \"${header}\", which does not exist")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" their ${target})
    list(FIND layers ${their} their_rank)
    if(their_rank GREATER own_rank)
      set(ok FALSE)
      foreach(rule ${allowed_upward})
        if("${file} -> ${target}" MATCHES "^${rule}$")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        message(SEND_ERROR "${file} (layer ${own}) includes ${header} of the higher layer ${their}")
        math(EXPR failures "${failures} + 1")
      endif()
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no kernel files found under ${kernel}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering fault(s) in ${checked} kernel files")
endif()
message(STATUS "kernel layering: ${checked} files, 0 faults")
