# The one place that picks the platform. Every source file that calls the operating system
# directly ends in _linux.cpp or _win.cpp; CMake lists add them through vq_platform_sources(),
# never by their full names, so each list names the platform once, here.
if(WIN32)
    set(VQ_PLATFORM win)
else()
    set(VQ_PLATFORM linux)
endif()

# A Windows build is the whole program when the platform SDKs and the libraries built from
# Debian's sources are there (cmake/PortableCoreDependencies.cmake decides once it has looked
# for them); otherwise it holds the portable core and its unit tests, and says so.
# docs/architecture.md lists what such a build leaves out and why.
if(WIN32)
    set(VQ_PORTABLE_CORE_ONLY ON)
else()
    set(VQ_PORTABLE_CORE_ONLY OFF)
endif()

# vq_platform_sources(<target> <stem>... [WINDOWS_ONLY <stem>...])
# Adds <stem>_<platform>.cpp, relative to the calling folder, for each stem; the WINDOWS_ONLY
# stems are helpers that only the Windows files need. A missing file stops the configure: a unit
# in a build needs its counterpart for that platform.
function(vq_platform_sources target)
    cmake_parse_arguments(P "" "" "WINDOWS_ONLY" ${ARGN})
    set(stems ${P_UNPARSED_ARGUMENTS})
    if(VQ_PLATFORM STREQUAL "win")
        list(APPEND stems ${P_WINDOWS_ONLY})
    endif()
    foreach(stem IN LISTS stems)
        set(file "${CMAKE_CURRENT_SOURCE_DIR}/${stem}_${VQ_PLATFORM}.cpp")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${target}: no ${stem}_${VQ_PLATFORM}.cpp in ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        target_sources(${target} PRIVATE "${file}")
    endforeach()
endfunction()
