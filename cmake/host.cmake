# The host build: the system's code against our own platform layer, with the
# GoogleTest suite, and the Wine end-to-end tests when the Windows build is
# given.
enable_testing()
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

option(QUORVEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The fuzz configuration (clang): the system and the host layer instrumented
# for libFuzzer, with the same sanitizers, and the fuzz targets of tests/fuzz
# instead of the test suite.
option(QUORVEL_FUZZ "Build the libFuzzer targets (clang) instead of the test suite" OFF)
if(QUORVEL_SANITIZE OR QUORVEL_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUORVEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

file(GLOB QUORVEL_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/host/*.cpp)
# The profile line grammar, shared with QuorvelProbe's check of a file.
list(APPEND QUORVEL_HOST_SOURCES ${CMAKE_SOURCE_DIR}/shared/profile_syntax.cpp)
add_library(quorvel_host STATIC ${QUORVEL_HOST_SOURCES})
target_include_directories(quorvel_host PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(quorvel_host PRIVATE ${QUORVEL_WARNINGS})

add_library(quorvel_system STATIC ${QUORVEL_SYSTEM_SOURCES})
target_include_directories(quorvel_system PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(quorvel_system PRIVATE ${QUORVEL_WARNINGS})
target_link_libraries(quorvel_system PUBLIC quorvel_host)

if(QUORVEL_FUZZ)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/fuzz)
  return()
endif()

file(GLOB QUORVEL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
add_executable(quorvel_tests ${QUORVEL_TEST_SOURCES})
target_link_libraries(quorvel_tests PRIVATE quorvel_system GTest::gtest GTest::gtest_main Threads::Threads)

# QuorvelProbe: its report is tested here over the host device model.
target_sources(quorvel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/probe/probe.cpp ${CMAKE_SOURCE_DIR}/tools/probe/lint.cpp
  ${CMAKE_SOURCE_DIR}/tools/probe/instance.cpp
  ${CMAKE_SOURCE_DIR}/tools/probe/watch.cpp ${CMAKE_SOURCE_DIR}/tools/probe/plugfile.cpp
  ${CMAKE_SOURCE_DIR}/tools/probe/replay.cpp ${CMAKE_SOURCE_DIR}/tools/probe/plugcheck.cpp
  ${CMAKE_SOURCE_DIR}/tools/probe/learn.cpp)
# The package's decision when to start the closed copy again.
target_sources(quorvel_tests PRIVATE ${CMAKE_SOURCE_DIR}/installer/restart.cpp)
target_compile_definitions(quorvel_tests PRIVATE QUORVEL_DOCS_DIR="${CMAKE_SOURCE_DIR}/docs"
  QUORVEL_MESSAGES_FILE="${CMAKE_SOURCE_DIR}/res/messages.mc" QUORVEL_VERSION_TEXT="${PROJECT_VERSION}"
  QUORVEL_VERSION_DOTTED="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
target_compile_options(quorvel_tests PRIVATE ${QUORVEL_WARNINGS})
include(GoogleTest)
gtest_discover_tests(quorvel_tests NO_PRETTY_VALUES PROPERTIES LABELS host DISCOVERY_TIMEOUT 60)

# End-to-end tests of the real Windows build under Wine.
set(QUORVEL_WINDOWS_BUILD "" CACHE PATH "Build folder of the Windows build, for the Wine tests")
if(QUORVEL_WINDOWS_BUILD)
  file(GLOB QUORVEL_WINE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/test_*.py)
  foreach(script ${QUORVEL_WINE_TESTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME wine.${name}
      COMMAND python3 ${script} --dist ${CMAKE_SOURCE_DIR}/dist --helpers ${QUORVEL_WINDOWS_BUILD}/helpers)
    # Each runs a wineserver, Wine programs and a virtual display of its own.
    set_tests_properties(wine.${name} PROPERTIES LABELS wine TIMEOUT 900 PROCESSORS 2)
  endforeach()

  # The build's signing script on copies of the built files, with a
  # throwaway certificate made by openssl.
  add_test(NAME sign.test_sign
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/sign/test_sign.py
            --dist ${CMAKE_SOURCE_DIR}/dist --windows-build ${QUORVEL_WINDOWS_BUILD})
  set_tests_properties(sign.test_sign PROPERTIES LABELS sign TIMEOUT 300)
endif()
