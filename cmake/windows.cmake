# The Windows build: Quorvel.exe, Vantrel.dll and the test helpers, all
# linked statically against the compiler's runtime, placed in dist/.
enable_language(RC)
set(QUORVEL_DIST ${CMAKE_SOURCE_DIR}/dist)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${QUORVEL_DIST})

# Every Windows target: the repository as include root, our warnings, and
# the runtimes linked statically.  The code is plain C-style: built for size,
# without exceptions or unwind tables, unused sections dropped at the link.
# A SHIPPED target is stripped once linked; its symbols stay beside the
# build, in build/windows/symbols/<file>.debug, for crash analysis.
set(QUORVEL_SYMBOLS ${CMAKE_BINARY_DIR}/symbols)
function(quorvel_windows_target target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS} -Os -g -fno-exceptions
    -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
  if("SHIPPED" IN_LIST ARGN)
    set(symbols ${QUORVEL_SYMBOLS}/$<TARGET_FILE_NAME:${target}>.debug)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_SYMBOLS}
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${symbols}
      COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols} $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

# The version resource of every shipped file, from the project version.
function(quorvel_version_resource rc)
  set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/res)
  set_property(SOURCE ${rc} APPEND PROPERTY COMPILE_DEFINITIONS
    QUORVEL_VERSION_COMMAS=${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0
    QUORVEL_VERSION_DOTTED=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/res/version.rc)
endfunction()

add_library(Vantrel SHARED vantrel/vantrel.cpp vantrel/vantrel.def vantrel/Vantrel.rc)
quorvel_version_resource(vantrel/Vantrel.rc)
set_target_properties(Vantrel PROPERTIES PREFIX "" OUTPUT_NAME Vantrel)
target_compile_definitions(Vantrel PRIVATE VANTREL_BUILD)
quorvel_windows_target(Vantrel SHIPPED)

file(GLOB QUORVEL_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*)
add_executable(Quorvel WIN32 ${QUORVEL_SYSTEM_SOURCES} app/entry.cpp res/Quorvel.rc)
quorvel_windows_target(Quorvel SHIPPED)
target_link_libraries(Quorvel PRIVATE Vantrel setupapi advapi32)
set_source_files_properties(res/Quorvel.rc PROPERTIES OBJECT_DEPENDS "${QUORVEL_RESOURCE_FILES}")

# The icon is generated from its text description; the resource script finds
# it, and the manifest, through its include path.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/Quorvel.ico
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/mkicon.py
          ${CMAKE_SOURCE_DIR}/res/icon.txt ${CMAKE_BINARY_DIR}/Quorvel.ico
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/mkicon.py ${CMAKE_SOURCE_DIR}/res/icon.txt
  COMMENT "Generating Quorvel.ico")
target_sources(Quorvel PRIVATE ${CMAKE_BINARY_DIR}/Quorvel.ico)

# The event log's message table (res/messages.mc), compiled by windmc into a
# resource script of its own beside its binary.
find_program(QUORVEL_WINDMC i686-w64-mingw32-windmc REQUIRED)
set(quorvel_messages ${CMAKE_BINARY_DIR}/messages)
add_custom_command(OUTPUT ${quorvel_messages}/messages.rc ${quorvel_messages}/MSG00409.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvel_messages}
  COMMAND ${QUORVEL_WINDMC} -h ${quorvel_messages} -r ${quorvel_messages} ${CMAKE_SOURCE_DIR}/res/messages.mc
  DEPENDS ${CMAKE_SOURCE_DIR}/res/messages.mc
  COMMENT "Compiling the message table")
target_sources(Quorvel PRIVATE ${quorvel_messages}/messages.rc)
set_property(SOURCE ${quorvel_messages}/messages.rc APPEND PROPERTY OBJECT_DEPENDS ${quorvel_messages}/MSG00409.bin)
set_property(SOURCE ${quorvel_messages}/messages.rc APPEND PROPERTY INCLUDE_DIRECTORIES ${quorvel_messages})
set_property(SOURCE res/Quorvel.rc APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/Quorvel.ico)
set_property(SOURCE res/Quorvel.rc APPEND PROPERTY INCLUDE_DIRECTORIES
  ${CMAKE_SOURCE_DIR}/res ${CMAKE_BINARY_DIR})
quorvel_version_resource(res/Quorvel.rc)

# Test-only helpers for the Wine tests.  A helper that runs the system's own
# code names the extra sources and libraries it links here.
set(QUORVEL_HELPER_SOURCES_devcheck ${QUORVEL_SYSTEM_SOURCES})
set(QUORVEL_HELPER_LIBS_devcheck Vantrel advapi32)
set(QUORVEL_HELPER_SOURCES_disablecheck ${QUORVEL_SYSTEM_SOURCES})
set(QUORVEL_HELPER_LIBS_disablecheck Vantrel advapi32)
set(QUORVEL_HELPER_SOURCES_benchtool ${QUORVEL_SYSTEM_SOURCES} ${CMAKE_SOURCE_DIR}/tests/host/reference_walk.cpp)
set(QUORVEL_HELPER_LIBS_benchtool Vantrel advapi32)
file(GLOB QUORVEL_WINE_HELPERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*.cpp)
foreach(helper ${QUORVEL_WINE_HELPERS})
  get_filename_component(name ${helper} NAME_WE)
  add_executable(${name} ${helper} ${QUORVEL_HELPER_SOURCES_${name}})
  quorvel_windows_target(${name})
  target_link_libraries(${name} PRIVATE ${QUORVEL_HELPER_LIBS_${name}} setupapi user32 gdi32)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/helpers)
endforeach()

# ---- QuorvelProbe.exe, the sample configuration and the manual, all in
# dist/ beside the program, and the zip package of dist/.
# The probe runs the system's configuration readers and device code, but not
# the program's settings, window or workflow: it points gszCfgFile at the file
# it checks.
set(QUORVEL_PROBE_DEVICE_SOURCES ${QUORVEL_SYSTEM_SOURCES})
list(FILTER QUORVEL_PROBE_DEVICE_SOURCES INCLUDE REGEX "/device/[^/]*\\.cpp$")
add_executable(QuorvelProbe tools/probe/main.cpp tools/probe/probe.cpp tools/probe/lint.cpp tools/probe/instance.cpp
  config/sha256.cpp tools/probe/watch.cpp tools/probe/plugfile.cpp tools/probe/replay.cpp
  tools/probe/plugcheck.cpp tools/probe/learn.cpp workflow/retries.cpp shared/profile_syntax.cpp config/reading.cpp
  ${QUORVEL_PROBE_DEVICE_SOURCES} tools/probe/QuorvelProbe.rc)
quorvel_version_resource(tools/probe/QuorvelProbe.rc)
quorvel_windows_target(QuorvelProbe SHIPPED)
target_link_options(QuorvelProbe PRIVATE -mconsole)
target_link_libraries(QuorvelProbe PRIVATE setupapi cfgmgr32 user32)
target_compile_definitions(QuorvelProbe PRIVATE
  QUORVEL_VERSION_DOTTED="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

set(QUORVEL_DOC_FILES Quorvel.CFG MANUAL.md)
foreach(doc ${QUORVEL_DOC_FILES})
  add_custom_command(OUTPUT ${QUORVEL_DIST}/${doc}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/${doc} ${QUORVEL_DIST}/${doc}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${doc})
  list(APPEND QUORVEL_DIST_DOCS ${QUORVEL_DIST}/${doc})
endforeach()
# The manual also as MANUAL.html, converted by cmark-gfm (GitHub's tables) at
# build time.
find_program(QUORVEL_CMARK cmark-gfm REQUIRED)
add_custom_command(OUTPUT ${QUORVEL_DIST}/MANUAL.html
  COMMAND ${CMAKE_COMMAND} -DCMARK=${QUORVEL_CMARK} -DINPUT=${CMAKE_SOURCE_DIR}/docs/MANUAL.md
          -DOUTPUT=${QUORVEL_DIST}/MANUAL.html -P ${CMAKE_SOURCE_DIR}/tools/manual-html.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/MANUAL.md ${CMAKE_SOURCE_DIR}/tools/manual-html.cmake
  COMMENT "Converting the manual to MANUAL.html")
list(APPEND QUORVEL_DIST_DOCS ${QUORVEL_DIST}/MANUAL.html)
add_custom_target(QuorvelDocs ALL DEPENDS ${QUORVEL_DIST_DOCS})

# Only the files of dist/, at the root of the zip (no import library).
install(PROGRAMS $<TARGET_FILE:Quorvel> $<TARGET_FILE:Vantrel> $<TARGET_FILE:QuorvelProbe> DESTINATION .)
install(FILES ${QUORVEL_DIST_DOCS} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "Quorvel-${PROJECT_VERSION}-win32")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)

include(${CMAKE_SOURCE_DIR}/cmake/installer.cmake)
