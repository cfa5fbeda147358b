# The flags of a fuzz build (VQ_FUZZ): every file of the program is built with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage, so the fuzzer sees into the libraries the
# targets link; the targets add libFuzzer's own main.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VQ_FUZZ needs clang: configure with CC=clang-16 CXX=clang++-16")
endif()

# float-cast-overflow is not part of the "undefined" set.
set(vq_sanitizers address,undefined,float-cast-overflow)
add_compile_options(-fsanitize=fuzzer-no-link,${vq_sanitizers}
                    -fno-sanitize-recover=undefined,float-cast-overflow -g -O1)
add_link_options(-fsanitize=${vq_sanitizers})

# Clang hides libstdc++ 12's <expected> unless told the concepts it checks for are there.
add_compile_definitions(__cpp_concepts=202002L)
add_compile_options(-Wno-macro-redefined)
