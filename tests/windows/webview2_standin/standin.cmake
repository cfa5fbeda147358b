# The stand-in WebView2 engine (test code only, never installed or shipped): a WebView2Loader.dll
# built on the SDK's own WebView2.h, driven by a test over a loopback connection (driver.py).
# Included by the Windows build's test list when the platform SDKs are there.
get_target_property(webview2_folders vq_webview2_sdk INTERFACE_INCLUDE_DIRECTORIES)
set(webview2_header)
foreach(folder IN LISTS webview2_folders)
    if(NOT webview2_header AND EXISTS ${folder}/WebView2.h)
        set(webview2_header ${folder}/WebView2.h)
    endif()
endforeach()
if(NOT webview2_header)
    message(FATAL_ERROR "the WebView2 SDK's folders ${webview2_folders} hold no header WebView2")
endif()

# Every interface the stand-in implements, each of its methods answering E_NOTIMPL until the
# stand-in's own class overrides it.
set(stubbed
    ICoreWebView2Environment ICoreWebView2Controller ICoreWebView2_18 ICoreWebView2Settings
    ICoreWebView2Frame2 ICoreWebView2NavigationStartingEventArgs
    ICoreWebView2NavigationCompletedEventArgs ICoreWebView2SourceChangedEventArgs
    ICoreWebView2NewWindowRequestedEventArgs ICoreWebView2WebMessageReceivedEventArgs
    ICoreWebView2WebResourceRequest ICoreWebView2WebResourceRequestedEventArgs
    ICoreWebView2WebResourceResponse ICoreWebView2PermissionRequestedEventArgs
    ICoreWebView2ScriptDialogOpeningEventArgs ICoreWebView2ProcessFailedEventArgs
    ICoreWebView2DownloadOperation ICoreWebView2DownloadStartingEventArgs
    ICoreWebView2BasicAuthenticationRequestedEventArgs
    ICoreWebView2LaunchingExternalUriSchemeEventArgs ICoreWebView2FrameCreatedEventArgs)
set(stubs_folder ${CMAKE_CURRENT_BINARY_DIR}/generated/webview2-standin)
set(stubs ${stubs_folder}/webview2_stubs.hpp)
set(make_stubs ${CMAKE_CURRENT_LIST_DIR}/make_stubs.py)
add_custom_command(
    OUTPUT ${stubs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stubs_folder}
    COMMAND python3 ${make_stubs} ${webview2_header} ${stubs} ${stubbed}
    DEPENDS ${make_stubs} ${webview2_header}
    COMMENT "Making the stand-in engine's stubs from the SDK's WebView2 header"
    VERBATIM)

set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(webview2_standin SHARED
    ${here}/environment.cpp ${here}/web_view.cpp ${here}/web_view_commands.cpp
    ${here}/driver_link.cpp ${here}/main_thread.cpp
    ${here}/WebView2Loader.def ${stubs})
target_link_libraries(webview2_standin PRIVATE vq::webview2 nlohmann_json::nlohmann_json ws2_32
                                               ole32)
# The shared COM object template only: the stand-in links nothing of the program.
target_include_directories(webview2_standin PRIVATE ${PROJECT_SOURCE_DIR}/src ${stubs_folder})
# Beside the programs that load it, under the loader's own name, in a folder of its own so the
# SDK's real loader in webview2-loader/ stays apart.
set_target_properties(webview2_standin PROPERTIES
    PREFIX "" OUTPUT_NAME WebView2Loader
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/webview2-standin)
