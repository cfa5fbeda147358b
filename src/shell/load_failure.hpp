#pragma once

// What a failed load means, judged once by what happened rather than by the engine's error
// domain. The backend reports the engine's error as it came, with the facts around it; the
// navigation guard and the recovery rules both act on the one LoadFailure made from them here.

#include <optional>

namespace vq::shell {

// The engine's error domains as the backend names them; the codes keep the engine's numbers.
enum class EngineErrorDomain {
    Network,
    Policy,
    Plugin,
    Download,
    Tls,
    Other,  // the transport's own errors: names, connections, sockets
};

// The codes of the web engine's error domains that tell failures apart.
namespace engine_error_code {
inline constexpr int kNetworkCancelled = 302;
inline constexpr int kPolicyCannotShowMimeType = 100;
inline constexpr int kPolicyCannotShowUri = 101;
inline constexpr int kPolicyFrameLoadInterrupted = 102;
inline constexpr int kPolicyCannotUseRestrictedPort = 103;
inline constexpr int kPolicyBlockedByContentRules = 104;
}  // namespace engine_error_code

struct EngineError {
    EngineErrorDomain domain = EngineErrorDomain::Other;
    int code = 0;
};

struct FailedLoad {
    // None: the engine gave no reason.
    std::optional<EngineError> error{};
    // The top-level document's load, not a frame's.
    bool main_frame = true;
    // The program stopped it: its navigation guard refused the answer or stopped the load.
    bool stopped_by_program = false;
    // The HTTP status of the answer to the load's main resource; 0 when none came. A proxy that
    // refuses the tunnel, or answers for a service that does not, gives its own status here
    // and none of its page, so the engine finds nothing it can show.
    int response_status = 0;
};

enum class LoadFailure {
    // A frame's own load: the frame shows what the engine shows there, the page is untouched.
    InFrame,
    // The content rules stopped it before its request.
    StoppedByRules,
    // The program, the user or a newer navigation stopped it.
    Stopped,
    // The engine cannot show that content or address.
    Unshowable,
    // The server's certificate was refused.
    Certificate,
    // The service did not answer: no network, no name, no connection, a timeout, or a proxy's
    // refusal or error answer in its place.
    Unreachable,
};

LoadFailure classify_load_failure(const FailedLoad& load);

}  // namespace vq::shell
