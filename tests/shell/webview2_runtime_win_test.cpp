// The WebView2 loader linked at run time, under Wine, which has no WebView2 runtime: with the
// SDK's real loader beside the program the check finds no runtime and creating an environment
// fails as the loader reports it; without the loader the program still runs and says what is
// missing.

#include <gtest/gtest.h>

#include <optional>

#include "core/executable_path.hpp"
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

}  // namespace
}  // namespace vq::shell::win32
