# The Windows installer (installer.nsi), built with NSIS's makensis.
find_program(VQ_MAKENSIS makensis)
set(VQ_INSTALLER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/installer.nsi)

# vq_windows_installer(<target> PROGRAM <executable target> [LOADER <dll>] OUTPUT <setup.exe>)
# Packs the program as vq-rurivov.exe into the installer, with the web view's loader beside it
# when given; nothing when makensis is missing.
function(vq_windows_installer name)
    cmake_parse_arguments(I "" "PROGRAM;LOADER;OUTPUT" "" ${ARGN})
    if(NOT VQ_MAKENSIS)
        message(STATUS "makensis not found: ${I_OUTPUT} is not built")
        return()
    endif()
    set(loader_define)
    if(I_LOADER)
        set(loader_define -DLOADER=${I_LOADER})
    endif()
    get_filename_component(folder ${I_OUTPUT} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    add_custom_command(OUTPUT ${I_OUTPUT}
        COMMAND ${VQ_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
                -DPROGRAM=$<TARGET_FILE:${I_PROGRAM}> -DOUTFILE=${I_OUTPUT}
                ${loader_define}
                ${VQ_INSTALLER_SCRIPT}
        DEPENDS ${I_PROGRAM} ${VQ_INSTALLER_SCRIPT} ${I_LOADER}
        COMMENT "Building ${I_OUTPUT}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${I_OUTPUT})
endfunction()
