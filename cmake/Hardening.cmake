# Debian's hardening for every program: the Agent runs as root and reads what others wrote.
# The flags are the ones dpkg-buildflags gives with every hardening feature on, so the programs
# built here are built as a Debian package's would be (where dpkg-buildflags is missing, the same
# flags as Debian 12 gives them), with the stack clash and control flow protections that later
# Debian releases add to them.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(MSTOWLY_HARDENING_${kind} UNIX_COMMAND "${flags}")
    endforeach()
else()
    set(MSTOWLY_HARDENING_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(MSTOWLY_HARDENING_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(MSTOWLY_HARDENING_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
# The build type chooses the optimisation and the debug information.
list(FILTER MSTOWLY_HARDENING_CXXFLAGS EXCLUDE REGEX "^-O|^-g$")
list(APPEND MSTOWLY_HARDENING_CXXFLAGS -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|amd64|i.86")
    list(APPEND MSTOWLY_HARDENING_CXXFLAGS -fcf-protection)
endif()
list(REMOVE_DUPLICATES MSTOWLY_HARDENING_CXXFLAGS)
add_compile_options(${MSTOWLY_HARDENING_CPPFLAGS} ${MSTOWLY_HARDENING_CXXFLAGS})
add_link_options(${MSTOWLY_HARDENING_LDFLAGS})
