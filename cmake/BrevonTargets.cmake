# The ThreadSanitizer run of scripts/test.sh runs the tests labelled "tsan": those whose threads
# synchronise through our own primitives or the standard library rather than Qt's event loop
# (Debian's Qt is not instrumented, so the sanitizer cannot see its synchronisation). Every test
# program of a listed folder is labelled, and each listed program.
set(BREVON_TSAN_TEST_FOLDERS sipua sipua/socks)
set(BREVON_TSAN_TEST_PROGRAMS
  CLThreadTest CLMutexTest CLMutexLockerTest CLEventTest CLTimerTest
  HTTPRequestTest
  CLObjectStoreConnectionTest CLObjectStoreTest CLObjectStoreBatchTest CLSqlLiteDbConnectionTest
  CLSqliteValuesTest
  StorageManagerTest)
if(BREVON_BUILD_TESTS)
  # Builds only the labelled programs.
  add_custom_target(brevon_tsan_tests)
endif()

# brevon_add_tests(<library> [GUI [CREATE_APPLICATION programs...]] [LIBS extra...])
# Every tests/*.cpp file of the calling folder becomes one GoogleTest program linked to
# <library>; its cases are registered with CTest one by one. GUI programs run from the main of
# tests/support/gui (offscreen platform, resource bundle, one QApplication); the programs named
# after CREATE_APPLICATION, whose tests each create the application object, from its build
# without the QApplication. Each program searches its RTP ports from a start of its own
# (tests/support/ports). Pictures a test takes for a person to look at go under
# BREVON_TEST_ARTIFACTS_DIR, the build's test-artifacts folder.
function(brevon_add_tests library)
  if(NOT BREVON_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "" "LIBS;CREATE_APPLICATION" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(labels "")
    add_executable(${name} ${src})
    if(folder IN_LIST BREVON_TSAN_TEST_FOLDERS OR name IN_LIST BREVON_TSAN_TEST_PROGRAMS)
      set(labels tsan)
      add_dependencies(brevon_tsan_tests ${name})
    endif()
    if(name IN_LIST ARG_CREATE_APPLICATION)
      set(test_main BrevonAppTestMain)
    elseif(ARG_GUI)
      set(test_main BrevonGuiTestMain)
    else()
      set(test_main GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE ${library} ${ARG_LIBS} GTest::gtest ${test_main} GTest::gmock
      BrevonTestRtpPorts)
    target_compile_definitions(${name} PRIVATE
      BREVON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      BREVON_BINARY_DIR="${PROJECT_BINARY_DIR}"
      BREVON_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      BREVON_TEST_ARTIFACTS_DIR="${PROJECT_BINARY_DIR}/test-artifacts")
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}")
  endforeach()
endfunction()
