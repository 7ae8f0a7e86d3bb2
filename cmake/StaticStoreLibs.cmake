# Finds the static archives of the store's libraries for vantry-cli and sets
# static_store_archives to what linking them takes (and static_store_link_options to the
# tool's link options with them), or leaves both empty when the tool is to
# link the shared libraries: VANTRY_CLI_STATIC off, a sanitizer build (their runtimes
# want the shared C++ runtime), an archive missing, or archives that do not link into
# this compiler's programs.
set(static_store_archives)
set(static_store_link_options)
if(NOT VANTRY_CLI_STATIC)
    return()
endif()
if(VANTRY_SANITIZE OR VANTRY_SANITIZE_THREAD OR VANTRY_FUZZ)
    message(STATUS "vantry-cli: shared libraries (sanitizer build)")
    return()
endif()

# The order is the link order: each archive before the ones it uses.
set(archives)
foreach(name sqlite3 sodium icui18n icuuc icudata)
    find_library(VANTRY_STATIC_${name} NAMES lib${name}.a)
    if(NOT VANTRY_STATIC_${name})
        message(STATUS "vantry-cli: shared libraries (no lib${name}.a)")
        return()
    endif()
    list(APPEND archives ${VANTRY_STATIC_${name}})
endforeach()
# What the archives take from the system: SQLite the math library and dlopen, ICU the C++
# runtime (the tool links its own copy).
list(APPEND archives Threads::Threads ${CMAKE_DL_LIBS} m)

include(CheckCXXSourceCompiles)
include(CMakePushCheckState)
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_LIBRARIES ${archives})
set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc)
check_cxx_source_compiles([[
#include <sodium.h>
#include <sqlite3.h>
#include <unicode/ucol.h>
int main() {
    UErrorCode error = U_ZERO_ERROR;
    ucol_close(ucol_open("ja", &error));
    return sodium_init() + (sqlite3_libversion() != nullptr);
}]] VANTRY_STATIC_STORE_LIBS_LINK)
cmake_pop_check_state()
if(NOT VANTRY_STATIC_STORE_LIBS_LINK)
    message(STATUS "vantry-cli: shared libraries (the static archives do not link)")
    return()
endif()
message(STATUS "vantry-cli: static SQLite, libsodium and ICU")
set(static_store_archives ${archives})

# The archives bring some 9000 relative relocations (ICU's tables of pointers): packed,
# the loader reads one page of them instead of some fifty. Needs glibc 2.36.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" VANTRY_PACK_RELATIVE_RELOCS)
set(static_store_link_options -static-libstdc++ -static-libgcc)
if(VANTRY_PACK_RELATIVE_RELOCS)
    list(APPEND static_store_link_options "LINKER:-z,pack-relative-relocs")
endif()
