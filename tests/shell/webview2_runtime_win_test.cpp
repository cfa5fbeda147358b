// The WebView2 loader linked at run time, under Wine, which has no WebView2 runtime: with the
// SDK's real loader beside the program the check finds no runtime and creating an environment
// fails as the loader reports it; without the loader the program still runs and says what is
// missing.

#include <gtest/gtest.h>

#include <optional>

#include <shlobj.h>

#include <fstream>

#include "core/executable_path.hpp"
#include "shell/win32/webview2_environment_win.hpp"
#include "shell/win32/webview2_loader_win.hpp"

namespace vq::shell::win32 {
namespace {

std::filesystem::path beside_the_program(const char* folder) {
    return current_executable_path()->parent_path() / folder;
}

TEST(WebView2Runtime, WithoutTheLoaderTheProgramRunsAndSaysWhatIsMissing) {
    const auto folder = beside_the_program("no-webview2-loader");
    auto loader = WebView2Loader::load(folder);
    ASSERT_FALSE(loader);
    EXPECT_NE(loader.error().message.find("WebView2Loader.dll"), std::string::npos)
        << loader.error().message;
}

// Records what the loader reports when the environment is made or has failed.
class EnvironmentCreated final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
  public:
    std::optional<HRESULT> result;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) ||
            iid == __uuidof(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack, longer than the loader holds it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment*) override {
        result = error;
        return S_OK;
    }
};

TEST(WebView2Runtime, TheRealLoaderFindsNoRuntimeHereAndCreatingTheEnvironmentFails) {
    auto loader = WebView2Loader::load(beside_the_program("webview2-loader"));
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(loader->available_runtime_version(), std::nullopt);

    EnvironmentCreated created;
    const HRESULT started = loader->create_environment(L"", nullptr, &created);
    // The loader reports a missing runtime either at once or through the handler.
    const HRESULT outcome = FAILED(started) ? started : created.result.value_or(S_OK);
    EXPECT_EQ(outcome, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

std::filesystem::path local_application_data() {
    PWSTR path = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path), S_OK);
    std::filesystem::path folder(path);
    CoTaskMemFree(path);
    return folder;
}

std::wstring text_of(HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*),
                     ICoreWebView2EnvironmentOptions* options) {
    LPWSTR value = nullptr;
    EXPECT_EQ((options->*get)(&value), S_OK);
    std::wstring text = value ? value : L"(null)";
    CoTaskMemFree(value);
    return text;
}

TEST(WebView2Environment, TheProfileFolderIsMadeInTheUsersLocalApplicationData) {
    const auto expected = local_application_data() / L"vq-environment-test";
    std::filesystem::remove_all(expected);
    for (int time = 0; time < 2; ++time) {  // made, then found
        auto settings = prepare_environment("vq-environment-test");
        ASSERT_TRUE(settings) << settings.error().message;
        EXPECT_EQ(settings->profile_folder, expected);
        EXPECT_TRUE(std::filesystem::is_directory(expected));
        EXPECT_EQ(settings->browser_arguments,
                  L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
        EXPECT_EQ(settings->compatible_version, L"145.0.3800.47");
        // A locale name: language and region.
        EXPECT_NE(settings->language.find(L'-'), std::wstring::npos);
    }
    std::filesystem::remove_all(expected);
}

TEST(WebView2Environment, AProfileFolderThatCannotBeMadeFailsWithItsPath) {
    const auto blocked = local_application_data() / L"vq-environment-blocked";
    std::filesystem::remove_all(blocked);
    std::ofstream(blocked) << "a file where the folder would be";
    auto settings = prepare_environment("vq-environment-blocked");
    ASSERT_FALSE(settings);
    EXPECT_NE(settings.error().message.find("vq-environment-blocked"), std::string::npos)
        << settings.error().message;
    std::filesystem::remove(blocked);
}

TEST(WebView2Environment, TheOptionsCarryTheSettingsToTheLoader) {
    const EnvironmentSettings settings{L"--a --b", L"vi-VN", L"145.0.3800.47", L""};
    ICoreWebView2EnvironmentOptions* options = new_environment_options(settings);
    using Options = ICoreWebView2EnvironmentOptions;
    EXPECT_EQ(text_of(&Options::get_AdditionalBrowserArguments, options), L"--a --b");
    EXPECT_EQ(text_of(&Options::get_Language, options), L"vi-VN");
    EXPECT_EQ(text_of(&Options::get_TargetCompatibleBrowserVersion, options), L"145.0.3800.47");
    BOOL single_sign_on = TRUE;
    EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on), S_OK);
    EXPECT_FALSE(single_sign_on);
    // Newer option interfaces are not offered: the loader then keeps their defaults.
    void* newer = nullptr;
    EXPECT_EQ(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions2), &newer),
              E_NOINTERFACE);
    EXPECT_EQ(newer, nullptr);

    // The real loader takes them, and still finds no runtime here.
    auto loader = WebView2Loader::load(beside_the_program("webview2-loader"));
    ASSERT_TRUE(loader) << loader.error().message;
    EnvironmentCreated created;
    const HRESULT started = loader->create_environment(L"", options, &created);
    const HRESULT outcome = FAILED(started) ? started : created.result.value_or(S_OK);
    EXPECT_EQ(outcome, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(options->Release(), 0u);
}

}  // namespace
}  // namespace vq::shell::win32
