#include <gtest/gtest.h>

#include "shell/engine_recovery.hpp"
#include "shell/load_failure.hpp"

namespace vq::shell {
namespace {

namespace codes = engine_error_code;
using Domain = EngineErrorDomain;

// From what the engine reported to what the window shows for the service's own page: the
// classification and the recovery rules together, as the window runs them.
TEST(LoadFailure, EachFailureIsJudgedByWhatHappened) {
    struct Case {
        const char* what;
        FailedLoad load;
        LoadFailure failure;
        FailedLoadShows shows;
    };
    const EngineError interrupted{Domain::Policy, codes::kPolicyFrameLoadInterrupted};
    const Case cases[] = {
        // A proxy's answer in the service's place: the engine got its status and nothing it
        // can show.
        {"proxy 502",
         {.error = interrupted, .response_status = 502},
         LoadFailure::Unreachable,
         FailedLoadShows::FallbackPage},
        {"proxy 503",
         {.error = interrupted, .response_status = 503},
         LoadFailure::Unreachable,
         FailedLoadShows::FallbackPage},
        {"proxy 504",
         {.error = interrupted, .response_status = 504},
         LoadFailure::Unreachable,
         FailedLoadShows::FallbackPage},
        {"proxy refuses the host",
         {.error = interrupted, .response_status = 403},
         LoadFailure::Unreachable,
         FailedLoadShows::FallbackPage},
        {"unshowable error answer",
         {.error = EngineError{Domain::Policy, codes::kPolicyCannotShowMimeType},
          .response_status = 502},
         LoadFailure::Unreachable,
         FailedLoadShows::FallbackPage},
        // The same report for an answer the guard refused, or a load it stopped.
        {"guard refused the answer",
         {.error = interrupted, .stopped_by_program = true, .response_status = 200},
         LoadFailure::Stopped,
         FailedLoadShows::CurrentPage},
        {"guard refused a proxy's answer",
         {.error = interrupted, .stopped_by_program = true, .response_status = 502},
         LoadFailure::Stopped,
         FailedLoadShows::CurrentPage},
        {"guard stopped the load",
         {.error = EngineError{Domain::Network, codes::kNetworkCancelled},
          .stopped_by_program = true},
         LoadFailure::Stopped,
         FailedLoadShows::CurrentPage},
        {"interrupted before any answer",
         {.error = interrupted},
         LoadFailure::Stopped,
         FailedLoadShows::CurrentPage},
        {"a newer navigation",
         {.error = EngineError{Domain::Network, codes::kNetworkCancelled}},
         LoadFailure::Stopped,
         FailedLoadShows::CurrentPage},
        // Content that came and cannot be shown is not an outage.
        {"a file the engine cannot show",
         {.error = interrupted, .response_status = 200},
         LoadFailure::Unshowable,
         FailedLoadShows::CurrentPage},
        {"cannot show the address",
         {.error = EngineError{Domain::Policy, codes::kPolicyCannotShowUri}},
         LoadFailure::Unshowable,
         FailedLoadShows::CurrentPage},
        {"restricted port",
         {.error = EngineError{Domain::Policy, codes::kPolicyCannotUseRestrictedPort}},
         LoadFailure::Unshowable,
         FailedLoadShows::CurrentPage},
        {"download",
         {.error = EngineError{Domain::Download, 400}},
         LoadFailure::Unshowable,
         FailedLoadShows::CurrentPage},
        // The content rules' stop is told apart even when the program stopped the load too.
        {"content rules",
         {.error = EngineError{Domain::Policy, codes::kPolicyBlockedByContentRules},
          .stopped_by_program = true},
         LoadFailure::StoppedByRules,
         FailedLoadShows::CurrentPage},
        {"certificate",
         {.error = EngineError{Domain::Tls, 3}},
         LoadFailure::Certificate,
         FailedLoadShows::EnginePage},
        {"transport",
         {.error = EngineError{Domain::Network, 300}},
         LoadFailure::Unreachable,
         FailedLoadShows::FallbackPage},
        {"no such host",
         {.error = EngineError{Domain::Other, 1}},
         LoadFailure::Unreachable,
         FailedLoadShows::FallbackPage},
        {"no reason given", {}, LoadFailure::Unreachable, FailedLoadShows::FallbackPage},
        // A frame's failure is the frame's, whatever it was.
        {"frame behind a refusing proxy",
         {.error = interrupted, .main_frame = false, .response_status = 502},
         LoadFailure::InFrame,
         FailedLoadShows::EnginePage},
        {"frame unreachable",
         {.error = EngineError{Domain::Network, 300}, .main_frame = false},
         LoadFailure::InFrame,
         FailedLoadShows::EnginePage},
    };
    for (const Case& c : cases) {
        const LoadFailure failure = classify_load_failure(c.load);
        EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_EQ(page_for_failed_load(failure, true), c.shows) << c.what;
    }
}

}  // namespace
}  // namespace vq::shell
