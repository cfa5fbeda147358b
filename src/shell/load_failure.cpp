#include "shell/load_failure.hpp"

namespace vq::shell {

namespace {

constexpr int kFirstErrorStatus = 400;

// The engine refused to show what came back. An error status in its place is what a proxy
// says for a service behind it that does not answer (or that it refuses to reach): the
// service is not there. Anything else really is content the window cannot show.
LoadFailure nothing_to_show(const FailedLoad& load) {
    return load.response_status >= kFirstErrorStatus ? LoadFailure::Unreachable
                                                     : LoadFailure::Unshowable;
}

LoadFailure policy_failure(const FailedLoad& load, int code) {
    namespace codes = engine_error_code;
    switch (code) {
        case codes::kPolicyFrameLoadInterrupted:
            // Without an answer, a navigation decision (or a download) ended it.
            return load.response_status == 0 ? LoadFailure::Stopped : nothing_to_show(load);
        case codes::kPolicyCannotShowMimeType:
            return nothing_to_show(load);
        default:
            return LoadFailure::Unshowable;
    }
}

}  // namespace

LoadFailure classify_load_failure(const FailedLoad& load) {
    if (!load.main_frame)
        return LoadFailure::InFrame;
    if (!load.error)
        return LoadFailure::Unreachable;
    const EngineError& error = *load.error;
    if (error.domain == EngineErrorDomain::Policy &&
        error.code == engine_error_code::kPolicyBlockedByContentRules) {
        return LoadFailure::StoppedByRules;
    }
    // What the program stopped stays stopped, whatever the engine made of it.
    if (load.stopped_by_program)
        return LoadFailure::Stopped;
    switch (error.domain) {
        case EngineErrorDomain::Network:
            return error.code == engine_error_code::kNetworkCancelled ? LoadFailure::Stopped
                                                                      : LoadFailure::Unreachable;
        case EngineErrorDomain::Policy:
            return policy_failure(load, error.code);
        case EngineErrorDomain::Plugin:
        case EngineErrorDomain::Download:
            return LoadFailure::Unshowable;
        case EngineErrorDomain::Tls:
            return LoadFailure::Certificate;
        case EngineErrorDomain::Other:
            return LoadFailure::Unreachable;
    }
    return LoadFailure::Unreachable;
}

}  // namespace vq::shell
