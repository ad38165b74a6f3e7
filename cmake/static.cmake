# The link of the static door. -static-pie keeps the kernel's address randomisation, but not
# every toolchain has it (it needs the C library's rcrt1.o and a linker that knows it), and
# where one lacks it a program can link and still crash at its first relocation: so a small
# program that throws, catches and formats is linked and run (under the cross-compiling
# emulator when there is one), and plain -static is the fallback. No -static-libstdc++ here:
# beside -static-pie it made GCC link the shared C library back in, and both are implied.
include(CheckCXXSourceRuns)
include(CheckCXXSourceCompiles)

set(kestrune_static_probe [=[
#include <cstdio>
#include <stdexcept>
#include <string>
static int probe_depth(int n) {
    if (n == 0)
        throw std::runtime_error("end");
    return probe_depth(n - 1) + 1;
}
int main() {
    try { return probe_depth(3); } catch (const std::exception& e) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", e.what());
        return std::string(text) == "end" ? 0 : 1;
    }
}
]=])

set(kestrune_probe_emulator)  # set here for the probe alone
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(kestrune_qemu
    NAMES qemu-${CMAKE_SYSTEM_PROCESSOR}-static qemu-${CMAKE_SYSTEM_PROCESSOR})
  if(kestrune_qemu)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${kestrune_qemu})
    set(kestrune_probe_emulator ON)
  endif()
endif()
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
set(CMAKE_REQUIRED_QUIET ON)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # Nothing here can run the probe: that it links is all that can be known.
  check_cxx_source_compiles("${kestrune_static_probe}" KESTRUNE_STATIC_PIE)
else()
  check_cxx_source_runs("${kestrune_static_probe}" KESTRUNE_STATIC_PIE)
endif()
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
unset(CMAKE_REQUIRED_QUIET)
if(kestrune_probe_emulator)
  unset(CMAKE_CROSSCOMPILING_EMULATOR)
endif()

if(KESTRUNE_STATIC_PIE)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(kestrune_static_link -static-pie)
  message(STATUS "kestrune: static-pie")
else()
  set(kestrune_static_link -static)
  message(STATUS "kestrune: plain static (this toolchain's -static-pie did not link and run)")
endif()

# The C library marks what a static program cannot do alone (getpwuid, getaddrinfo) with link
# warnings, which -Werror does not reach. zig's linker takes no such flag (musl gives no such
# warnings), so it is asked only of a linker that takes it.
if(KESTRUNE_WERROR)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -Wl,--fatal-warnings KESTRUNE_LINK_FATAL_WARNINGS)
  if(KESTRUNE_LINK_FATAL_WARNINGS)
    list(APPEND kestrune_static_link -Wl,--fatal-warnings)
  endif()
endif()
