# ---- Quorvel.msi, built with wixl (msitools) from installer/Quorvel.wxs into
# the build folder (dist/ stays the zip's contents), and the code signing of
# what the build makes.
# Included at the end of cmake/windows.cmake.
find_program(QUORVEL_WIXL wixl REQUIRED)
find_program(QUORVEL_MSIBUILD msibuild REQUIRED)

# installer/actions.sql: the queries that finish wixl's tables, one a line.
set(QUORVEL_MSI_QUERIES ${CMAKE_SOURCE_DIR}/installer/actions.sql)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVEL_MSI_QUERIES})
file(STRINGS ${QUORVEL_MSI_QUERIES} quorvel_msi_lines)
set(quorvel_msi_query_args)
foreach(line IN LISTS quorvel_msi_lines)
  if(line AND NOT line MATCHES "^#")
    list(APPEND quorvel_msi_query_args -q "${line}")
  endif()
endforeach()

# The custom actions of the package (installer/setup.cpp); the package
# carries the DLL, nothing installs it.
add_library(QuorvelSetup SHARED installer/setup.cpp installer/restart.cpp installer/setup.def)
set_target_properties(QuorvelSetup PROPERTIES PREFIX "" OUTPUT_NAME QuorvelSetup
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/installer)
quorvel_windows_target(QuorvelSetup SHIPPED)
target_link_options(QuorvelSetup PRIVATE -Wl,--enable-stdcall-fixup)
target_link_libraries(QuorvelSetup PRIVATE msi)

# The version is the project's (the same as the VERSIONINFO of Quorvel.exe);
# the product code is derived from it, so that every build of one version is
# one product and a higher version is a major upgrade.  The upgrade code is
# fixed in Quorvel.wxs.
string(UUID QUORVEL_PRODUCT_CODE NAMESPACE F6A6180F-7D1D-4959-8E9A-8215D40A5B19
  NAME "Quorvel ${PROJECT_VERSION}" TYPE SHA1 UPPER)

# ---- Code signing (tools/sign.sh, osslsigncode).  QUORVEL_SIGN_PFX and
# QUORVEL_SIGN_TIMESTAMP_URL come from the cache or, when not set there, from
# the environment at configure time.  The password is never put in the cache
# or on a command line: sign.sh takes it from the environment variable
# QUORVEL_SIGN_PASSWORD at build time, or from the file that
# QUORVEL_SIGN_PASSWORD_FILE names.
set(QUORVEL_SIGN_PFX "" CACHE FILEPATH "PKCS#12 code-signing certificate; empty: nothing is signed")
set(QUORVEL_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server; empty: no time stamp")
set(QUORVEL_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the certificate's password")
set(quorvel_sign_env)
foreach(name QUORVEL_SIGN_PFX QUORVEL_SIGN_TIMESTAMP_URL QUORVEL_SIGN_PASSWORD_FILE)
  set(value "${${name}}")
  if(NOT value AND DEFINED ENV{${name}})
    set(value "$ENV{${name}}")
  endif()
  if(value)
    list(APPEND quorvel_sign_env "${name}=${value}")
  endif()
  set(quorvel_${name} "${value}")
endforeach()
if(quorvel_QUORVEL_SIGN_PFX)
  find_program(QUORVEL_OSSLSIGNCODE osslsigncode REQUIRED)
  set(QUORVEL_SIGN_COMMAND ${CMAKE_COMMAND} -E env ${quorvel_sign_env}
    bash ${CMAKE_SOURCE_DIR}/tools/sign.sh)
  if(quorvel_QUORVEL_SIGN_TIMESTAMP_URL)
    set(stamp "with a time stamp from ${quorvel_QUORVEL_SIGN_TIMESTAMP_URL}")
  else()
    set(stamp "without a time stamp (QUORVEL_SIGN_TIMESTAMP_URL not set)")
  endif()
  message(STATUS "Code signing: Quorvel.exe, Vantrel.dll, QuorvelProbe.exe, QuorvelSetup.dll and "
                 "Quorvel.msi are signed with ${quorvel_QUORVEL_SIGN_PFX} ${stamp}")
  foreach(target Quorvel Vantrel QuorvelProbe QuorvelSetup)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${QUORVEL_SIGN_COMMAND} $<TARGET_FILE:${target}> VERBATIM)
  endforeach()
else()
  set(QUORVEL_SIGN_COMMAND)
  message(STATUS "Code signing: off, nothing is signed (set QUORVEL_SIGN_PFX to a PKCS#12 certificate to sign)")
endif()

# wixl takes the files' paths relative to the folder it runs in.
set(QUORVEL_MSI ${CMAKE_BINARY_DIR}/Quorvel.msi)
file(RELATIVE_PATH quorvel_dist_relative ${CMAKE_BINARY_DIR} ${QUORVEL_DIST})
file(RELATIVE_PATH quorvel_setup_relative ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/installer/QuorvelSetup.dll)
set(quorvel_msi_commands
  COMMAND ${QUORVEL_WIXL} -D Version=${PROJECT_VERSION} -D ProductCode=${QUORVEL_PRODUCT_CODE}
          -D Dist=${quorvel_dist_relative}/ -D SetupDll=${quorvel_setup_relative}
          -o ${QUORVEL_MSI} ${CMAKE_SOURCE_DIR}/installer/Quorvel.wxs
  COMMAND ${QUORVEL_MSIBUILD} ${QUORVEL_MSI} ${quorvel_msi_query_args})
if(QUORVEL_SIGN_COMMAND)
  list(APPEND quorvel_msi_commands COMMAND ${QUORVEL_SIGN_COMMAND} ${QUORVEL_MSI})
endif()
add_custom_command(OUTPUT ${QUORVEL_MSI}
  ${quorvel_msi_commands}
  DEPENDS Quorvel Vantrel QuorvelProbe QuorvelSetup ${QUORVEL_DIST_DOCS} ${CMAKE_SOURCE_DIR}/installer/Quorvel.wxs
          ${QUORVEL_MSI_QUERIES}
          ${CMAKE_SOURCE_DIR}/tools/sign.sh
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Building Quorvel.msi ${PROJECT_VERSION}"
  VERBATIM)
add_custom_target(QuorvelMsi ALL DEPENDS ${QUORVEL_MSI})
