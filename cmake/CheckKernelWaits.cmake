# Fails when code outside the kernel takes the kernel lock with a blocking
# wait of its own.
#   cmake -DKV_SOURCE_DIR=<repository> -P CheckKernelWaits.cmake
# Workers send to the windows while they hold the kernel lock; a window
# thread that waited for it without answering would wait for ever. So every
# hold goes through CKernelHold (app/KernelHold.h; CKernelWait in
# ui/controls is its window handlers' form), which keeps a thread that owns
# windows answering, and everything else only tries the lock: a line that
# names KernelLock() asks std::try_to_lock.
set(allowed app/AppModules.h app/AppModules.cpp app/KernelHold.h app/KernelHold.cpp)

if(NOT KV_SOURCE_DIR)
  message(FATAL_ERROR "KV_SOURCE_DIR is not set")
endif()

set(files)
foreach(root framework app nodes ui)
  file(GLOB_RECURSE found RELATIVE ${KV_SOURCE_DIR} ${KV_SOURCE_DIR}/${root}/*.h ${KV_SOURCE_DIR}/${root}/*.cpp)
  list(APPEND files ${found})
endforeach()

set(failures 0)
set(checked 0)
foreach(file ${files})
  list(FIND allowed ${file} skip)
  if(NOT skip EQUAL -1)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${KV_SOURCE_DIR}/${file} lines REGEX "KernelLock[ \t]*\\(")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line MATCHES "^//")
      continue()
    endif()
    if(NOT line MATCHES "std::try_to_lock")
      message(SEND_ERROR "${file}: takes the kernel lock with a blocking wait (use CKernelHold or CKernelWait): ${line}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${KV_SOURCE_DIR}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} blocking kernel-lock wait(s) in ${checked} files")
endif()
message(STATUS "kernel waits: ${checked} files, 0 blocking")
