# The unit tests of the portable core, from the same test sources as the main build. Tests of
# units this build leaves out (docs/architecture.md) and tests that check Linux facilities stay
# out. The main build runs each program under Wine (tests/windows/), by the names that
# tests/windows/programs.cmake lists.
include(${CMAKE_CURRENT_SOURCE_DIR}/windows/programs.cmake)

# vq_add_portable_test(<name> SOURCES ... LIBS ...)
function(vq_add_portable_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set_property(GLOBAL APPEND PROPERTY VQ_PORTABLE_TESTS ${name})
endfunction()

vq_add_portable_test(core_tests SOURCES app/fatal_test.cpp LIBS vq_core)
# The fatal end as a Windows parent sees it: the program starts itself as the child.
vq_add_portable_test(fatal_exit_tests SOURCES app/win32/fatal_exit_test.cpp LIBS vq_core)

set(config_tests config/settings_test.cpp config/grants_test.cpp config/url_pattern_test.cpp
                 config/url_reading_test.cpp)
if(VQ_WINDOWS_LIBRARIES AND BROTLI_EXECUTABLE)
    list(APPEND config_tests config/local_pages_test.cpp)
endif()
vq_add_portable_test(config_tests SOURCES ${config_tests} LIBS vq_config)
vq_add_portable_test(navigation_guard_tests
                     SOURCES shell/navigation_scope_test.cpp shell/navigation_guard_test.cpp
                             shell/navigation_rules_test.cpp shell/download_names_test.cpp
                             shell/load_failure_test.cpp
                             shell/dialog_guard_test.cpp shell/desktop_edges_test.cpp
                             shell/own_network_test.cpp
                     LIBS vq_navigation_guard)
vq_add_portable_test(shell_tests SOURCES shell/lifecycle_test.cpp shell/bridge_message_test.cpp
                                         shell/geometry_test.cpp
                     LIBS vq_shell_headless)
vq_add_portable_test(single_instance_tests
    SOURCES single_instance/launch_message_test.cpp single_instance/main_thread_hand_over_test.cpp
    LIBS vq_instance_guard)
set(updater_tests updater/settings_test.cpp updater/version_test.cpp updater/manifest_test.cpp
                  updater/installer_command_test.cpp updater/proxy_choice_test.cpp)
set(updater_libraries vq_updater)
if(VQ_WINDOWS_LIBRARIES)
    # Signatures, archives, temporary folders and installer files; signatures made by the real
    # minisign tool at build time, as the test program cannot run it under Wine.
    add_library(vq_updater_test_files STATIC updater/test_files.cpp)
    target_link_libraries(vq_updater_test_files PUBLIC vq::sodium vq::zip)
    list(APPEND updater_tests updater/minisign_test.cpp updater/win32/archive_test.cpp)
    list(APPEND updater_libraries vq_update_install vq_updater_test_files)
    find_program(VQ_MINISIGN minisign)
    if(VQ_MINISIGN)
        set(vectors ${CMAKE_CURRENT_BINARY_DIR}/generated/minisign_vectors.hpp)
        add_custom_command(
            OUTPUT ${vectors}
            COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/updater/make_minisign_vectors.py ${vectors}
                    ${CMAKE_CURRENT_BINARY_DIR}/minisign-vectors
            DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/updater/make_minisign_vectors.py
            COMMENT "Signing test files with minisign"
            VERBATIM)
        list(APPEND updater_tests updater/win32/signature_vectors_test.cpp ${vectors})
    else()
        message(WARNING "minisign is not installed: the Windows build's test of its signatures "
                        "stays out")
    endif()
endif()
vq_add_portable_test(updater_unit_tests SOURCES ${updater_tests} LIBS ${updater_libraries})
if(VQ_WINDOWS_LIBRARIES)
    target_include_directories(updater_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/updater
                                                          ${CMAKE_CURRENT_BINARY_DIR}/generated)

    vq_add_portable_test(window_state_tests
        SOURCES window_state/record_test.cpp window_state/tracker_test.cpp
                window_state/win32/state_file_test.cpp
        LIBS vq_window_state vq_shell_headless)
    target_link_libraries(window_state_tests PRIVATE shell32 ole32 uuid)
    set(expected_programs ${VQ_PORTABLE_TEST_PROGRAMS} ${VQ_LIBRARY_TEST_PROGRAMS})
else()
    set(expected_programs ${VQ_PORTABLE_TEST_PROGRAMS})
endif()

# The units built on the platform SDKs: toasts through WinRT against stand-in toast classes
# (tests/windows/toast_standin/, built on the Windows SDK's own interface declarations), and the
# WebView2 loader. A build without the SDKs has none of these programs, and their tests are
# skipped.
if(VQ_WINDOWS_SDK)
    add_library(toast_standin SHARED windows/toast_standin/toast_standin.cpp)
    target_link_libraries(toast_standin PRIVATE vq::winrt_abi)
    # The shared COM object template only: the stand-in links nothing of the program.
    target_include_directories(toast_standin PRIVATE ${PROJECT_SOURCE_DIR}/src)
    set_target_properties(toast_standin PROPERTIES PREFIX "")
    vq_add_portable_test(toast_tests SOURCES notification/toast_win_test.cpp
                         LIBS vq_notification vq_shell_headless)
    add_dependencies(toast_tests toast_standin)
    # The SDK's own loader in one folder beside the program, and a folder without it.
    vq_add_portable_test(webview2_runtime_tests SOURCES shell/webview2_runtime_win_test.cpp
                         LIBS vq_webview2_runtime shell32 ole32 GTest::gtest)
    # The web view's answers to the engine's events, its bridge messages and its local pages,
    # against stand-ins for the engine's event arguments.
    vq_add_portable_test(web_view_tests
                         SOURCES shell/win32/engine_answers_win_test.cpp
                                 shell/win32/web_messages_win_test.cpp
                                 shell/win32/web_resources_win_test.cpp
                                 shell/win32/custom_schemes_win_test.cpp
                         LIBS vq_win32_web_view)
    configure_file(${VQ_WEBVIEW2_LOADER_DLL} ${CMAKE_CURRENT_BINARY_DIR}/webview2-loader/WebView2Loader.dll
                   COPYONLY)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/no-webview2-loader)
    # The dialog of a missing runtime in a probe with the program's resources (its manifest
    # among them), for its test under Wine (tests/windows/runtime_dialog_wine.py).
    include(${PROJECT_SOURCE_DIR}/cmake/WindowsResources.cmake)
    add_executable(runtime_dialog_probe windows/runtime_dialog_probe.cpp)
    vq_windows_program_resources(runtime_dialog_probe)
    target_link_libraries(runtime_dialog_probe PRIVATE vq_webview2_runtime)
    target_link_options(runtime_dialog_probe PRIVATE -municode)
    # The main window and the message loop in a probe with the program's resources, for
    # tests/windows/main_window_wine.py.
    add_executable(main_window_probe windows/main_window_probe.cpp)
    vq_windows_program_resources(main_window_probe)
    target_link_libraries(main_window_probe PRIVATE vq_win32_window version)
    target_link_options(main_window_probe PRIVATE -municode)
    # The stand-in engine, and a probe that drives the program's loader and environment
    # against it, for tests/windows/webview2_standin_wine.py.
    include(${CMAKE_CURRENT_SOURCE_DIR}/windows/webview2_standin/standin.cmake)
    add_executable(webview2_standin_probe windows/webview2_standin_probe.cpp)
    target_link_libraries(webview2_standin_probe PRIVATE vq_webview2_runtime ole32)
    target_link_options(webview2_standin_probe PRIVATE -municode)
    add_dependencies(webview2_standin_probe webview2_standin)
    list(APPEND expected_programs ${VQ_SDK_TEST_PROGRAMS})
endif()

# The program's parent and user under Wine (tests/windows/program_wine.py), and the tests of
# the program's own Windows units, when this build makes the program.
if(TARGET vq-rurivov-app)
    vq_add_portable_test(open_external_tests SOURCES app/win32/open_external_test.cpp
                         LIBS vq_open_external)
    list(APPEND expected_programs ${VQ_PROGRAM_TEST_PROGRAMS})
    add_executable(program_driver windows/program_driver.cpp)
    target_link_libraries(program_driver PRIVATE vq_core vq_standin_trust)
    target_include_directories(program_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows)
    target_link_options(program_driver PRIVATE -municode)
endif()

get_property(programs GLOBAL PROPERTY VQ_PORTABLE_TESTS)
list(SORT programs)
list(SORT expected_programs)
if(NOT programs STREQUAL expected_programs)
    message(FATAL_ERROR "tests/windows/programs.cmake lists ${expected_programs}; "
                        "this build defines ${programs}")
endif()

# The Windows guard in a small probe program that plays a first copy or a later launch, for
# the guard's test under Wine (tests/single_instance/win32/).
add_executable(guard_probe single_instance/win32/guard_probe.cpp)
target_link_libraries(guard_probe PRIVATE vq_instance_guard)
target_link_options(guard_probe PRIVATE -municode)

# The update client's transport against loopback servers, run under Wine by
# tests/windows/update_transport_wine.py.
add_library(vq_standin_trust STATIC windows/standin_trust.cpp)
target_link_libraries(vq_standin_trust PRIVATE crypt32)
add_executable(update_transport_tests windows/update_transport_test.cpp)
target_link_libraries(update_transport_tests
    PRIVATE vq_update_check vq_standin_trust GTest::gtest GTest::gtest_main)

# The installer of the packaging step around a small program that stands in for the
# application and records how it was started, for the installer's test under Wine
# (tests/windows/installer_wine.py).
add_executable(relaunch_probe windows/relaunch_probe.cpp)
target_link_libraries(relaunch_probe PRIVATE vq_core)
target_link_options(relaunch_probe PRIVATE -municode)
include(${PROJECT_SOURCE_DIR}/packaging/windows/installer.cmake)
vq_windows_installer(probe_installer PROGRAM relaunch_probe
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/installer/vq-rurivov-${PROJECT_VERSION}-setup.exe)
# The program's own installer with the stand-in engine in the loader's place, for the program's
# whole update under Wine: the program it starts again must run where no runtime can.
if(TARGET vq-rurivov-app)
    # The program's installer with the stand-in engine in the loader's place, for the whole
    # update under Wine: the program it starts again must run where no runtime can.
    vq_windows_installer(program_standin_installer PROGRAM vq-rurivov-app
        LOADER $<TARGET_FILE:webview2_standin>
        OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/program-installer/vq-rurivov-${PROJECT_VERSION}-setup.exe)
    if(TARGET program_standin_installer)
        add_dependencies(program_standin_installer webview2_standin)
    endif()
endif()

# The whole update against the stand-in service, ending in that installer (its test under Wine,
# tests/windows/installer_wine.py --update); it verifies what it downloads, so it needs the
# libraries built from Debian's sources.
if(VQ_WINDOWS_LIBRARIES)
    add_executable(update_cycle_probe windows/update_cycle_probe.cpp)
    target_link_libraries(update_cycle_probe PRIVATE vq_update_task vq_standin_trust)
endif()
