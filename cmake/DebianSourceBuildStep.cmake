# One step of a Debian source package build (see DebianSourceBuild.cmake), run with cmake -P:
#   STEP=prepare  copies SOURCE_DIR to WORK_DIR/src and applies PATCHES in order
#   STEP=build    configures, builds and installs WORK_DIR/src into WORK_DIR/install
# Each step does nothing when an earlier run (of any build tree) finished it, and holds a lock on
# WORK_DIR while it works, so build trees that share it never build it twice at once. A failed
# step leaves nothing that reads as finished.
cmake_minimum_required(VERSION 3.25)

foreach(name STEP PACKAGE SOURCE_DIR WORK_DIR BUILDS_DIR STALE_GLOB)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "DebianSourceBuildStep: ${name} is not set")
  endif()
endforeach()

# PATCHES and PACKAGE_ARGS are lists joined by "|".
string(REPLACE "|" ";" PATCHES "${PATCHES}")
string(REPLACE "|" ";" PACKAGE_ARGS "${PACKAGE_ARGS}")

file(MAKE_DIRECTORY "${BUILDS_DIR}")
file(LOCK "${WORK_DIR}.lock" GUARD PROCESS TIMEOUT 3600 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
  message(FATAL_ERROR "${PACKAGE}: cannot lock ${WORK_DIR}.lock: ${locked}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${PACKAGE}: failed (${rc}): ${command}")
  endif()
endfunction()

function(prepare)
  if(EXISTS "${WORK_DIR}/src.prepared")
    return()
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  file(COPY "${SOURCE_DIR}/" DESTINATION "${WORK_DIR}/src")
  foreach(patch ${PATCHES})
    get_filename_component(name "${patch}" NAME)
    message(STATUS "${PACKAGE}: applying ${name}")
    run(patch -p1 --batch --forward --quiet -d "${WORK_DIR}/src" -i "${patch}")
  endforeach()
  file(TOUCH "${WORK_DIR}/src.prepared")
endfunction()

function(build)
  if(EXISTS "${WORK_DIR}/install.done")
    return()
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}/build" "${WORK_DIR}/install")
  run(${CMAKE_COMMAND} -S "${WORK_DIR}/src" -B "${WORK_DIR}/build" -G Ninja
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      "-DCMAKE_INSTALL_PREFIX=${WORK_DIR}/install" -DCMAKE_INSTALL_LIBDIR=lib
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON
      "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
      "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
      "-DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER}" "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}"
      ${PACKAGE_ARGS})
  run(${CMAKE_COMMAND} --build "${WORK_DIR}/build" -j ${JOBS})
  run(${CMAKE_COMMAND} --install "${WORK_DIR}/build")
  file(TOUCH "${WORK_DIR}/install.done")
  prune()
endfunction()

# Removes the builds of the same kind (STALE_GLOB) made for patches or options that are gone,
# unless a build tree is using one at the moment.
function(prune)
  file(GLOB stale LIST_DIRECTORIES true "${STALE_GLOB}")
  foreach(dir ${stale})
    if(NOT IS_DIRECTORY "${dir}" OR dir STREQUAL WORK_DIR)
      continue()
    endif()
    file(LOCK "${dir}.lock" GUARD FUNCTION TIMEOUT 0 RESULT_VARIABLE free)
    if(free EQUAL 0)
      file(REMOVE_RECURSE "${dir}")
      file(REMOVE "${dir}.lock")
    endif()
  endforeach()
endfunction()

if(STEP STREQUAL "prepare")
  prepare()
elseif(STEP STREQUAL "build")
  prepare()
  build()
else()
  message(FATAL_ERROR "DebianSourceBuildStep: unknown STEP ${STEP}")
endif()
