#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/user_temporary_folder.hpp"

namespace vq {
namespace {

// Once kept, the user's folder outlives a change of the environment, and the programs this one
// starts get it back; every other variable passes unchanged.
TEST(UserTemporaryFolder, KeptFolderIsWhatTheProgramAndItsChildrenUseAfterTheEngineGetsItsOwn) {
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(user_temporary_folder().variable, "/var/tmp");  // nothing kept yet: the live one
    keep_user_temporary_folder();
    ::setenv("TMPDIR", "/nonexistent/engine-folder", 1);
    keep_user_temporary_folder();  // later calls keep the first answer

    const UserTemporaryFolder user = user_temporary_folder();
    EXPECT_EQ(user.variable, "/var/tmp");
    EXPECT_EQ(user.folder, "/var/tmp");

    const char* environment[] = {"HOME=/home/trader", "TMPDIR=/nonexistent/engine-folder",
                                 "TMPDIR_EXTRA=kept", nullptr};
    EXPECT_EQ(
        environment_for_programs_started(environment),
        (std::vector<std::string>{"HOME=/home/trader", "TMPDIR_EXTRA=kept", "TMPDIR=/var/tmp"}));
    EXPECT_EQ(environment_for_programs_started(nullptr),
              std::vector<std::string>{"TMPDIR=/var/tmp"});
}

}  // namespace
}  // namespace vq
