# Cross-compiling the Windows program for i686 with Debian's mingw-w64 (POSIX thread model).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# A 32-bit program may use up to 4 GB of address space on 64-bit Windows (3 GB on 32-bit
# Windows booted with /3GB) only when its header says it handles addresses above 2 GB.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--large-address-aware")
