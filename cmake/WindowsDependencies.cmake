# The libraries of the Windows build that Debian ships no mingw-w64 build of: libsodium, libzip
# and Brotli, cross-built from Debian's own source packages by scripts/windows-deps.sh into the
# folder VQ_WINDOWS_DEPENDENCIES (a build folder; the install script fetches the sources there).
# zlib is Debian's libz-mingw-w64-dev. Defines vq::sodium, vq::zip and vq::brotlidec, and
# VQ_WINDOWS_LIBRARIES ON when all of them are there; without them the build says so and the
# units that need them stay out.

set(VQ_WINDOWS_DEPENDENCIES "" CACHE PATH
    "Folder of the Windows libraries built from Debian's source packages")
set(VQ_WINDOWS_LIBRARIES OFF)

set(script ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh)
if(NOT VQ_WINDOWS_DEPENDENCIES)
    message(WARNING "Windows libraries: no folder given (VQ_WINDOWS_DEPENDENCIES); the updater's "
                    "download, signature and archive units, the window-state file and the local "
                    "pages stay out of this build")
    return()
endif()

# Builds what is not built yet; a second configure finds everything in place at once.
execute_process(COMMAND bash ${script} build ${VQ_WINDOWS_DEPENDENCIES}
                RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT built EQUAL 0)
    message(WARNING "Windows libraries: ${errors}The install script fetches their sources: "
                    "bash scripts/install-deps.sh --windows-deps ${VQ_WINDOWS_DEPENDENCIES}\n"
                    "Until then the updater's download, signature and archive units, the "
                    "window-state file and the local pages stay out of this build.")
    return()
endif()
execute_process(COMMAND bash ${script} prefixes ${VQ_WINDOWS_DEPENDENCIES}
                OUTPUT_VARIABLE prefixes OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" prefixes "${prefixes}")

# vq_windows_library(<target> <library file> <compile definitions>...)
function(vq_windows_library target file)
    foreach(prefix IN LISTS prefixes)
        if(EXISTS ${prefix}/lib/${file})
            add_library(${target} STATIC IMPORTED GLOBAL)
            set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${prefix}/lib/${file})
            target_include_directories(${target} SYSTEM INTERFACE ${prefix}/include)
            target_compile_definitions(${target} INTERFACE ${ARGN})
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "Windows libraries: ${file} is not in ${prefixes}")
endfunction()

# The headers declare their functions as imported from a DLL unless told the library is static.
vq_windows_library(vq::sodium libsodium.a SODIUM_STATIC)
vq_windows_library(vq::zip libzip.a ZIP_STATIC)
vq_windows_library(vq::brotlicommon libbrotlicommon-static.a)
vq_windows_library(vq::brotlidec libbrotlidec-static.a)
target_link_libraries(vq::brotlidec INTERFACE vq::brotlicommon)
find_library(VQ_ZLIB_STATIC libz.a REQUIRED)
target_link_libraries(vq::zip INTERFACE ${VQ_ZLIB_STATIC})
set(VQ_WINDOWS_LIBRARIES ON)
message(STATUS "Windows libraries: ${prefixes}")
