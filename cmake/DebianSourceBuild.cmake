# Libraries built from Debian's own source packages with our patches, in place of the system's.
#
# scripts/install-deps.sh unpacks the source of the installed version of each such package into
# BREVON_DEBIAN_SOURCES/<package>_<version>/. The build copies it, applies
# third_party/<package>/patches/*.patch in name order (one fix per file) and builds it with the
# package's own CMake into BREVON_DEBIAN_BUILDS/<package>-<kind>-<key>/, where <key> is a hash of the
# source version, the patches, the package's options and the compiler with its flags. Build trees
# that agree on all of these (the default, sanitize, tsan and bench presets: the libraries are
# built uninstrumented and optimised, as Debian builds them) share one build; the fuzz preset,
# whose compiler and flags differ, gets its own.

set(BREVON_DEBIAN_SOURCES "/var/cache/korvane-brevon/src" CACHE PATH
    "Where scripts/install-deps.sh unpacks the Debian source packages we build")
set(BREVON_DEBIAN_BUILDS "${PROJECT_SOURCE_DIR}/build-deps" CACHE PATH
    "Builds of the Debian source packages, shared by the build trees of this checkout")
# BREVON_DEBIAN_SOURCE_FLAGS (set by the top-level CMakeLists.txt): the C and C++ flags of
# those builds.

set(BREVON_DEBIAN_SOURCE_STEP "${CMAKE_CURRENT_LIST_DIR}/DebianSourceBuildStep.cmake")

# brevon_debian_source_library(<target> PACKAGE <source package>
#     LIBRARIES <installed static libraries, relative to the install prefix>...
#     [INCLUDE_DIRS <header folders of the patched source tree>...]
#     [CMAKE_ARGS <options of the package's own CMake build>...; "<UPSTREAM_VERSION>" in them
#                 stands for the upstream part of the package's version, e.g. 5.1.64]
#     [LINK_LIBRARIES <what the static libraries need>...])
# Defines the INTERFACE library <target> that links the patched build. Its headers come from the
# patched source tree (INCLUDE_DIRS), ready before the library is built, so that dependents
# compile while it builds and only their link waits for it.
function(brevon_debian_source_library target)
  cmake_parse_arguments(ARG "" "PACKAGE" "LIBRARIES;INCLUDE_DIRS;CMAKE_ARGS;LINK_LIBRARIES" ${ARGN})
  set(package ${ARG_PACKAGE})

  execute_process(
    COMMAND dpkg-query -W "-f=\${db:Status-Abbrev} \${source:Package} \${source:Version}\\n"
    OUTPUT_VARIABLE installed ERROR_QUIET)
  string(REGEX MATCH "ii  ${package} ([^\n]+)" found "${installed}")
  if(NOT found)
    message(FATAL_ERROR "${package}: no installed Debian package is built from it; "
                        "run scripts/install-deps.sh as root")
  endif()
  string(REGEX REPLACE "^[0-9]+:" "" version "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "[-+~].*$" "" upstream "${version}")
  string(REPLACE "<UPSTREAM_VERSION>" "${upstream}" ARG_CMAKE_ARGS "${ARG_CMAKE_ARGS}")
  set(source_dir "${BREVON_DEBIAN_SOURCES}/${package}_${version}")
  if(NOT IS_DIRECTORY "${source_dir}")
    message(FATAL_ERROR "${package}: the Debian source ${source_dir} is missing; "
                        "run scripts/install-deps.sh as root to fetch it")
  endif()

  set(patch_dir "${PROJECT_SOURCE_DIR}/third_party/${package}/patches")
  file(GLOB patches CONFIGURE_DEPENDS "${patch_dir}/*.patch")
  list(SORT patches)
  # A changed patch gives a new key: configuring runs again when one changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} "${BREVON_DEBIAN_SOURCE_STEP}")

  # Everything that changes the built library changes the key.
  get_filename_component(c_compiler "${CMAKE_C_COMPILER}" REALPATH)
  get_filename_component(cxx_compiler "${CMAKE_CXX_COMPILER}" REALPATH)
  set(key_text "${package} ${version}\n${ARG_CMAKE_ARGS}\n${BREVON_DEBIAN_SOURCE_FLAGS}\n"
               "${c_compiler} ${CMAKE_C_COMPILER_VERSION}\n${cxx_compiler} ${CMAKE_CXX_COMPILER_VERSION}\n")
  file(SHA256 "${BREVON_DEBIAN_SOURCE_STEP}" step_hash)
  string(APPEND key_text "${step_hash}\n")
  foreach(patch ${patches})
    file(SHA256 "${patch}" patch_hash)
    get_filename_component(patch_name "${patch}" NAME)
    string(APPEND key_text "${patch_name} ${patch_hash}\n")
  endforeach()
  string(SHA256 key "${key_text}")
  string(SUBSTRING "${key}" 0 16 key)
  # Plain and instrumented builds are kept apart, so that neither removes the other as stale.
  if(BREVON_DEBIAN_SOURCE_FLAGS STREQUAL "")
    set(kind plain)
  else()
    set(kind instrumented)
  endif()
  set(work "${BREVON_DEBIAN_BUILDS}/${package}-${kind}-${key}")

  set(libraries "")
  foreach(library ${ARG_LIBRARIES})
    list(APPEND libraries "${work}/install/${library}")
  endforeach()
  set(include_dirs "")
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND include_dirs "${work}/src/${dir}")
  endforeach()

  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  # Lists reach the step script joined by "|": a ";" would split the command's argument.
  string(REPLACE ";" "|" patch_list "${patches}")
  string(REPLACE ";" "|" package_args "${ARG_CMAKE_ARGS}")
  set(step_args
    -DPACKAGE=${package} -DSOURCE_DIR=${source_dir} -DWORK_DIR=${work} -DBUILDS_DIR=${BREVON_DEBIAN_BUILDS}
    "-DSTALE_GLOB=${BREVON_DEBIAN_BUILDS}/${package}-${kind}-*" "-DLAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}"
    "-DPATCHES=${patch_list}" -DJOBS=${cores}
    -DC_COMPILER=${CMAKE_C_COMPILER} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    "-DFLAGS=${BREVON_DEBIAN_SOURCE_FLAGS}" "-DPACKAGE_ARGS=${package_args}")

  set(stamps "${CMAKE_BINARY_DIR}/debian-sources")
  add_custom_command(
    OUTPUT "${stamps}/${package}-${kind}-${key}.prepared"
    COMMAND ${CMAKE_COMMAND} -DSTEP=prepare ${step_args} -P "${BREVON_DEBIAN_SOURCE_STEP}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamps}/${package}-${kind}-${key}.prepared"
    DEPENDS ${patches} "${BREVON_DEBIAN_SOURCE_STEP}"
    COMMENT "Copying ${package} ${version} and applying its patches"
    VERBATIM)
  add_custom_command(
    OUTPUT "${stamps}/${package}-${kind}-${key}.built"
    BYPRODUCTS ${libraries}
    COMMAND ${CMAKE_COMMAND} -DSTEP=build ${step_args} -P "${BREVON_DEBIAN_SOURCE_STEP}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamps}/${package}-${kind}-${key}.built"
    DEPENDS "${stamps}/${package}-${kind}-${key}.prepared"
    COMMENT "Building the patched ${package} ${version} (${work})"
    VERBATIM)
  add_custom_target(${target}_prepare DEPENDS "${stamps}/${package}-${kind}-${key}.prepared")
  add_custom_target(${target}_build ALL DEPENDS "${stamps}/${package}-${kind}-${key}.built")

  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dirs})
  target_link_libraries(${target} INTERFACE ${libraries} ${ARG_LINK_LIBRARIES})
  # Compiling a dependent needs the patched headers only; its link step depends on the library
  # files, which the build step above makes.
  add_dependencies(${target} ${target}_prepare)
  set_property(GLOBAL APPEND PROPERTY BREVON_DEBIAN_SOURCE_BUILDS "${work}")
endfunction()
