# vq_embed_file(<target> <symbol> <input>)
# Compiles <input> into <target> as `extern const std::span<const unsigned char> vq::embedded::<symbol>`.
function(vq_embed_file target symbol input)
    get_filename_component(input_abs "${input}" ABSOLUTE)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input_abs} -DOUTPUT=${output} -DSYMBOL=${symbol}
                -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
        DEPENDS "${input_abs}" ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
        COMMENT "Embedding ${input}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
endfunction()

# vq_embed_brotli_page(<target> <symbol> <page>)
# Puts the build settings into <page> (@SERVICE_HOST@ and the like), compresses it with Brotli
# at build time and compiles the compressed bytes into <target> as <symbol>.
function(vq_embed_brotli_page target symbol page)
    get_filename_component(name "${page}" NAME)
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/local_pages")
    configure_file("${page}" "${folder}/${name}" @ONLY)
    add_custom_command(
        OUTPUT "${folder}/${name}.br"
        COMMAND ${BROTLI_EXECUTABLE} --force --quality=11 --output=${name}.br ${name}
        WORKING_DIRECTORY "${folder}"
        DEPENDS "${folder}/${name}"
        COMMENT "Compressing the local page ${name}"
        VERBATIM)
    vq_embed_file(${target} ${symbol} "${folder}/${name}.br")
endfunction()
