# The program's Windows resources (assets/windows/program.rc.in): the icon group 32512 of the six
# PNG icons in assets/icons/, the version information and the manifest asking for the common
# controls of version 6. Included where the targets that use them are made, which is where the
# resource compiler is enabled.
#
#   vq_windows_program_resources(<target>)

enable_language(RC)

set(VQ_ICON_FILE ${CMAKE_BINARY_DIR}/windows-resources/vq-rurivov.ico)
set(VQ_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/assets/windows/common-controls.manifest)
# The program and the test probes share one icon and one resource script.
include_guard(GLOBAL)
set(icon_images)
foreach(size 16 24 32 48 64 256)
    list(APPEND icon_images ${PROJECT_SOURCE_DIR}/assets/icons/${size}x${size}.png)
endforeach()
add_custom_command(
    OUTPUT ${VQ_ICON_FILE}
    COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/make_windows_icon.py ${VQ_ICON_FILE} ${icon_images}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_windows_icon.py ${icon_images}
    COMMENT "Making the program's icon"
    VERBATIM)
add_custom_target(vq_windows_icon DEPENDS ${VQ_ICON_FILE})
configure_file(${PROJECT_SOURCE_DIR}/assets/windows/program.rc.in
               ${CMAKE_BINARY_DIR}/windows-resources/program.rc @ONLY)

function(vq_windows_program_resources target)
    set(resources ${CMAKE_BINARY_DIR}/windows-resources/program.rc)
    target_sources(${target} PRIVATE ${resources})
    set_source_files_properties(${resources} PROPERTIES
                                OBJECT_DEPENDS "${VQ_ICON_FILE};${VQ_MANIFEST_FILE}")
    add_dependencies(${target} vq_windows_icon)
endfunction()
