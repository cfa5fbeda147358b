# The platform's own SDKs for the Windows build: the WebView2 SDK (WebView2.h, the loader DLL)
# and the Windows SDK (its WinRT ABI headers), restored from NuGet at configure time by the .NET
# SDK's ordinary client into a folder of this build, pinned by cmake/windows-sdk/sdk.csproj.
# Nothing of them is committed; a second configure finds them in place.
#
# Defines, when VQ_WINDOWS_SDK is ON:
#   vq::webview2     WebView2.h, through <webview2_uuids.h>, which gives its interfaces to __uuidof
#   vq::winrt_abi    the WinRT ABI headers of the toast classes and the XML document, adapted
#                    for g++ (cmake/windows-sdk/adapt_headers.py), and the WinRT runtime library
#   VQ_WEBVIEW2_LOADER_DLL  the 64-bit loader, which the program loads at run time
# Without the .NET SDK, or when the restore fails, the build says so and leaves out what needs
# the SDKs.

set(VQ_WINDOWS_SDK OFF)
set(VQ_WINDOWS_SDK_DIR ${CMAKE_BINARY_DIR}/platform-sdk CACHE PATH
    "Where the Windows build's platform SDKs are restored")
set(sdk_project ${PROJECT_SOURCE_DIR}/cmake/windows-sdk/sdk.csproj)
set(sdk_missing "the toast notifier and the web view's loader stay out of this build")

find_program(VQ_DOTNET dotnet)
find_program(VQ_PYTHON3 python3)
if(NOT VQ_DOTNET)
    message(WARNING "Windows SDKs: no .NET SDK (dotnet) on this machine to restore them; "
                    "${sdk_missing}")
    return()
endif()
if(NOT VQ_PYTHON3)
    message(WARNING "Windows SDKs: no python3 to adapt their headers; ${sdk_missing}")
    return()
endif()

file(READ ${sdk_project} sdk_project_text)
function(vq_pinned_version package out)
    if(NOT sdk_project_text MATCHES "Include=\"${package}\" Version=\"\\[([0-9.]+)\\]\"")
        message(FATAL_ERROR "Windows SDKs: ${sdk_project} pins no version of ${package}")
    endif()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
vq_pinned_version(Microsoft.Web.WebView2 webview2_version)
vq_pinned_version(Microsoft.Windows.SDK.CPP windows_sdk_version)

# The restore writes its own files beside the project, so it runs on a copy in the build.
set(packages ${VQ_WINDOWS_SDK_DIR}/packages)
set(adapted ${VQ_WINDOWS_SDK_DIR}/adapted)
set(stamp ${VQ_WINDOWS_SDK_DIR}/restored.stamp)
file(SHA256 ${sdk_project} project_hash)
file(SHA256 ${PROJECT_SOURCE_DIR}/cmake/windows-sdk/adapt_headers.py adapter_hash)
set(wanted_stamp "${project_hash} ${adapter_hash}")
set(restored_stamp "")
if(EXISTS ${stamp})
    file(READ ${stamp} restored_stamp)
endif()

set(webview2_root ${packages}/microsoft.web.webview2/${webview2_version})
set(windows_sdk_root ${packages}/microsoft.windows.sdk.cpp/${windows_sdk_version}/c/Include)
if(NOT restored_stamp STREQUAL wanted_stamp)
    message(STATUS "Windows SDKs: restoring WebView2 ${webview2_version} and the Windows SDK "
                   "${windows_sdk_version}")
    file(REMOVE ${stamp})
    configure_file(${sdk_project} ${VQ_WINDOWS_SDK_DIR}/project/sdk.csproj COPYONLY)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
                DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
                ${VQ_DOTNET} restore ${VQ_WINDOWS_SDK_DIR}/project/sdk.csproj
                --packages ${packages}
        RESULT_VARIABLE restored OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
    if(NOT restored EQUAL 0)
        message(WARNING "Windows SDKs: the restore failed; ${sdk_missing}\n${restore_output}")
        return()
    endif()
endif()

file(GLOB sdk_include_folders LIST_DIRECTORIES true ${windows_sdk_root}/10.*)
list(SORT sdk_include_folders)
list(POP_BACK sdk_include_folders sdk_include)
set(webview2_include ${webview2_root}/build/native/include)
set(VQ_WEBVIEW2_LOADER_DLL ${webview2_root}/runtimes/win-x64/native/WebView2Loader.dll)
if(NOT sdk_include OR NOT EXISTS ${webview2_include}/WebView2.h
   OR NOT EXISTS ${VQ_WEBVIEW2_LOADER_DLL})
    message(WARNING "Windows SDKs: the restored packages in ${packages} lack their headers or the "
                    "loader; ${sdk_missing}")
    return()
endif()

if(NOT restored_stamp STREQUAL wanted_stamp)
    execute_process(
        COMMAND ${VQ_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/windows-sdk/adapt_headers.py
                ${sdk_include} ${webview2_include} ${adapted}
                windows.ui.notifications windows.data.xml.dom
        RESULT_VARIABLE adapted_ok ERROR_VARIABLE adapt_errors)
    if(NOT adapted_ok EQUAL 0)
        message(WARNING "Windows SDKs: their headers could not be adapted; ${sdk_missing}\n"
                        "${adapt_errors}")
        return()
    endif()
    file(WRITE ${stamp} "${wanted_stamp}")
endif()

add_library(vq_webview2_sdk INTERFACE)
target_include_directories(vq_webview2_sdk SYSTEM INTERFACE ${adapted}/webview2 ${webview2_include})
add_library(vq::webview2 ALIAS vq_webview2_sdk)

add_library(vq_winrt_abi INTERFACE)
target_include_directories(vq_winrt_abi SYSTEM INTERFACE ${adapted}/winrt)
target_link_libraries(vq_winrt_abi INTERFACE runtimeobject)
add_library(vq::winrt_abi ALIAS vq_winrt_abi)

set(VQ_WINDOWS_SDK ON)
message(STATUS "Windows SDKs: WebView2 ${webview2_version}, Windows SDK headers in ${sdk_include}")
