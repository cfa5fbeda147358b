# The unit-test programs of the Windows build (tests/portable_core_tests.cmake defines them); the
# main build runs each under Wine.
set(VQ_PORTABLE_TEST_PROGRAMS
    core_tests
    config_tests
    navigation_guard_tests
    shell_tests
    single_instance_tests
    updater_unit_tests
    fatal_exit_tests)
# Programs that need the Windows libraries built from Debian's sources; a build without them
# has none of these, and their tests are skipped.
set(VQ_LIBRARY_TEST_PROGRAMS
    window_state_tests)
# Programs that need the platform SDKs restored from NuGet (cmake/WindowsSdk.cmake); likewise.
set(VQ_SDK_TEST_PROGRAMS
    toast_tests
    webview2_runtime_tests
    web_view_tests)
# Programs of the Windows program's own units, built when the Windows build is the whole
# program; likewise.
set(VQ_PROGRAM_TEST_PROGRAMS
    open_external_tests)
