// The program's own schemes reach the engine through the environment's options: registered as
// secure schemes with a host, requested by no other origin, and not to be changed by others.

#include <gtest/gtest.h>

#include <objbase.h>

#include "shell/win32/webview2_environment_win.hpp"

namespace vq::shell::win32 {
namespace {

TEST(CustomSchemes, TheOptionsRegisterTheProgramsOwnSchemes) {
    EnvironmentSettings settings;
    settings.own_schemes = {L"vq-local"};
    ICoreWebView2EnvironmentOptions* options = new_environment_options(settings);
    ICoreWebView2EnvironmentOptions4* schemes = nullptr;
    // QueryInterface adds a reference of its own, so schemes and options are each released at the
    // end.
    ASSERT_EQ(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions4),
                                      reinterpret_cast<void**>(&schemes)),
              S_OK);

    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    ASSERT_EQ(schemes->GetCustomSchemeRegistrations(&count, &registrations), S_OK);
    ASSERT_EQ(count, 1u);
    ICoreWebView2CustomSchemeRegistration* local = registrations[0];
    LPWSTR name = nullptr;
    // The name is a copy allocated for the caller, which is why CoTaskMemFree follows once it has
    // been compared.
    ASSERT_EQ(local->get_SchemeName(&name), S_OK);
    EXPECT_STREQ(name, L"vq-local");
    CoTaskMemFree(name);
    BOOL secure = FALSE;
    BOOL authority = FALSE;
    local->get_TreatAsSecure(&secure);
    local->get_HasAuthorityComponent(&authority);
    EXPECT_TRUE(secure);
    EXPECT_TRUE(authority);
    // Starts at 7 so that the zero expected below can only come from the call writing it.
    UINT32 origins_count = 7;
    LPWSTR* origins = nullptr;
    ASSERT_EQ(local->GetAllowedOrigins(&origins_count, &origins), S_OK);
    EXPECT_EQ(origins_count, 0u);
    LPCWSTR any[] = {L"*"};
    // The star would open the scheme to all origins; the registration has to refuse it, and the
    // options below refuse a new list of schemes in the same way.
    EXPECT_TRUE(FAILED(local->SetAllowedOrigins(1, any)));
    EXPECT_TRUE(FAILED(schemes->SetCustomSchemeRegistrations(1, registrations)));
    // The array carries a reference for its one element, so the element is released before the
    // memory that holds its pointer is freed.
    local->Release();
    CoTaskMemFree(registrations);

    schemes->Release();
    options->Release();
}

TEST(CustomSchemes, WithoutSchemesNoneAreRegistered) {
    ICoreWebView2EnvironmentOptions* options = new_environment_options(EnvironmentSettings{});
    ICoreWebView2EnvironmentOptions4* schemes = nullptr;
    ASSERT_EQ(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions4),
                                      reinterpret_cast<void**>(&schemes)),
              S_OK);
    // A count other than zero, so the test sees that the call writes it even when there is nothing
    // to list.
    UINT32 count = 3;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    // Having no schemes is a success with a null array, not an error, so there is nothing to free
    // afterwards.
    EXPECT_EQ(schemes->GetCustomSchemeRegistrations(&count, &registrations), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(registrations, nullptr);
    schemes->Release();
    options->Release();
}

}  // namespace
}  // namespace vq::shell::win32
