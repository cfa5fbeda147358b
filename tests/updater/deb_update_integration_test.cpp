// Updates of a build shipped as a Debian package: which releases it asks for, and which files
// it accepts after the signature check.
#include <gtest/gtest.h>

#include "integration_fixture.hpp"
#include "updater/install.hpp"

namespace vq::updater {
namespace {

using nlohmann::json;
using testing::folder_entries;
using testing::UpdaterIntegrationTest;

// The leading bytes of a package as dpkg-deb writes it; the rest does not matter here.
constexpr std::string_view kDebianPackage =
    "!<arch>\ndebian-binary   1797205094  0     0     100644  4         `\n2.0\n";

class DebianPackageUpdate : public UpdaterIntegrationTest {
  protected:
    UpdateClient deb_client(std::vector<std::string> endpoints) {
        UpdateClient client = client_for(std::move(endpoints));
        set_bundle_type(client, BundleType::deb);
        return client;
    }

    // A 0.4.0 manifest with an entry for each of the given platform keys, each naming a file
    // called after its key.
    std::string serve_manifest(const std::string& name, const std::vector<std::string>& keys) {
        json platforms = json::object();
        for (const std::string& key : keys) {
            platforms[key] = {{"url", server().url("/dl/" + key)}, {"signature", "c2ln"}};
        }
        serve(name, json{{"version", "0.4.0"}, {"platforms", platforms}}.dump());
        return server().url("/dl/" + name);
    }
};

TEST_F(DebianPackageUpdate, AsksForLinuxReleasesOfItsPackageKind) {
    const std::string endpoint = serve_manifest(
        "deb-keys.json",
        {"windows-x86_64-nsis", "windows-x86_64", "linux-x86_64", "linux-x86_64-deb"});
    const auto update =
        check(deb_client({endpoint + "?t={{target}}&a={{arch}}&k={{bundle_type}}"}));
    ASSERT_TRUE(update) << update.error().message;
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->download_url, server().url("/dl/linux-x86_64-deb"));
    EXPECT_EQ((*update)->context.bundle_type, BundleType::deb);
    bool asked = false;
    for (const std::string& line : server().request_log()) {
        asked = asked || line.ends_with("/dl/deb-keys.json?t=linux&a=x86_64&k=deb");
    }
    EXPECT_TRUE(asked);
}

TEST_F(DebianPackageUpdate, FallsBackToThePlainLinuxEntryAndNeverToAWindowsOne) {
    struct Case {
        std::vector<std::string> keys;
        std::optional<std::string> chosen;  // none: no entry fits
    };
    const Case cases[] = {
        {{"windows-x86_64-nsis", "linux-x86_64"}, "linux-x86_64"},
        {{"windows-x86_64-nsis", "windows-x86_64", "linux-aarch64-deb"}, std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const auto update = check(
            deb_client({serve_manifest("fallback" + std::to_string(index++) + ".json", c.keys)}));
        if (c.chosen) {
            ASSERT_TRUE(update) << update.error().message;
            ASSERT_TRUE(*update);
            EXPECT_EQ((*update)->download_url, server().url("/dl/" + *c.chosen));
        } else {
            ASSERT_FALSE(update);
            EXPECT_EQ(update.error().message,
                      "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` "
                      "were found in the response `platforms` object");
        }
    }
}

// After a good signature the file must still be of the build's own package kind: a Debian
// package build takes nothing but a Debian package, and a Windows build never takes one.
TEST_F(DebianPackageUpdate, SignedFilesOfTheOtherPackageKindAreRefused) {
    const auto archive = testing::ZipBuilder().file("setup.exe", "#!/bin/sh\n", 0755).build();
    serve("kind.zip", std::string(archive.begin(), archive.end()));
    serve("kind.deb", kDebianPackage);
    struct Case {
        const char* file;
        BundleType build;
    };
    for (const Case& c : {Case{"kind.zip", BundleType::deb}, Case{"kind.deb", BundleType::nsis}}) {
        SCOPED_TRACE(c.file);
        UpdateClient client = client_for({server().url("/dl/update.json")});
        set_bundle_type(client, c.build);
        AvailableUpdate update;
        update.current_version = "0.3.0";
        update.version = "0.4.0";
        update.download_url = server().url(std::string("/dl/") + c.file);
        update.signature = sign_served(c.file);
        update.context = client.context;
        hook_ran = false;
        const UpdateError result = download_and_install(update, nullptr, nullptr);
        EXPECT_EQ(result.message, "invalid updater binary format");
        EXPECT_FALSE(hook_ran);
        EXPECT_TRUE(folder_entries(tmp.path()).empty());
    }
}

}  // namespace
}  // namespace vq::updater
