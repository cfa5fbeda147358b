# What the portable core builds against on Windows, cross-built with mingw-w64 on Debian: the
# header-only libraries come from the build machine's own headers, GoogleTest from its sources,
# libsodium, libzip and Brotli from Debian's source packages (cmake/WindowsDependencies.cmake).

# The build machine's headers are never put on the include path as a whole: only the libraries
# named here are placed in a folder of their own.
set(VQ_HOST_HEADERS /usr/include CACHE PATH "Where the header-only libraries' headers are")
set(VQ_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(third_party_headers ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${third_party_headers})
foreach(library nlohmann boost)
    if(NOT EXISTS ${VQ_HOST_HEADERS}/${library})
        message(FATAL_ERROR "no ${library} headers in ${VQ_HOST_HEADERS}")
    endif()
    file(CREATE_LINK ${VQ_HOST_HEADERS}/${library} ${third_party_headers}/${library} SYMBOLIC)
endforeach()

add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${third_party_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# Boost.URL compiled from its headers, in this build.
add_library(vq_boost_url STATIC ${PROJECT_SOURCE_DIR}/cmake/boost_url.cpp)
target_include_directories(vq_boost_url SYSTEM PUBLIC ${third_party_headers})
target_compile_definitions(vq_boost_url PUBLIC BOOST_URL_NO_LIB BOOST_ALL_NO_LIB)
target_compile_options(vq_boost_url PRIVATE -w)
add_library(Boost::url ALIAS vq_boost_url)

find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
# The local pages are compressed at build time by the build machine's own tool.
find_program(BROTLI_EXECUTABLE brotli)

# Windows 10 and later, <windows.h> without its min/max macros and rarely used parts; programs
# link their runtime in, so each runs as a single file.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
add_link_options(-static)

if(VQ_BUILD_TESTS)
    if(NOT EXISTS ${VQ_GOOGLETEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "no GoogleTest sources in ${VQ_GOOGLETEST_SOURCE}")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    # Defines GTest::gtest, GTest::gtest_main and GTest::gmock.
    add_subdirectory(${VQ_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# The platform SDKs (WebView2, the WinRT headers), restored into this build.
include(${PROJECT_SOURCE_DIR}/cmake/WindowsSdk.cmake)

# With the SDKs and the libraries, the Windows build is the whole program: the shell on its
# win32 backend and vq-rurivov.exe with its installer.
if(VQ_WINDOWS_SDK AND VQ_WINDOWS_LIBRARIES AND BROTLI_EXECUTABLE)
    set(VQ_PORTABLE_CORE_ONLY OFF)
    message(STATUS "Windows build: the whole program (vq-rurivov.exe)")
else()
    message(WARNING "Windows build: without the platform SDKs, the libraries built from Debian's "
                    "sources and brotli, only the portable core and its tests are built; "
                    "vq-rurivov.exe is not")
endif()
