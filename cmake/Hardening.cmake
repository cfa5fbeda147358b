# The distribution's hardening for the program's own code, which reads bridge messages,
# manifests and archives from the network: stack protector, fortified C library calls (they
# need optimisation, so not in Debug builds), stack-clash and control-flow protection where
# the compiler has them, and relocations resolved and made read-only at start (`-z now`).
# PIE is the compiler's default here. Fuzz builds have their own instrumentation; the Windows
# cross build is left to its own toolchain's settings.
option(VQ_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT VQ_HARDENING OR VQ_FUZZ OR MINGW)
    return()
endif()

include(CheckCXXCompilerFlag)
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "VQ_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
        add_compile_options(${flag})
    endif()
endforeach()
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)
