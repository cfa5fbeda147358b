/*
 * Ends the process after one diagnostic line: both forms of fatal and the start-up form write
 * their pieces to standard error before terminate_fatally, and the terminate handler brings
 * uncaught exceptions to the same end.
 */
#include "core/fatal.hpp"

#include <exception>

#include "core/process.hpp"

namespace vq {

namespace {

[[noreturn]] void on_terminate() noexcept {
    // Rethrowing the current exception reuses its object; nothing is allocated.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            fatal("unhandled error: ", error.what());
        } catch (...) {
        }
        // Reached only for an exception not derived from std::exception, as the first handler
        // never returns.
        fatal("unhandled error");
    }
    fatal("the program ended abnormally");
}

}  // namespace

void fatal(std::string_view message) noexcept {
    fatal(message, {});
}

void fatal(std::string_view message, std::string_view detail) noexcept {
    write_to_standard_error({message, detail, "\n"});
    terminate_fatally(kFatalExitStatus);
}

void fatal_at_start(std::string_view detail) noexcept {
    write_to_standard_error({"không khởi động được ", VQ_PRODUCT_NAME, ": ", detail, "\n"});
    terminate_fatally(kFatalExitStatus);
}

void take_fatal_path_on_terminate() noexcept {
    std::set_terminate(on_terminate);
}

}  // namespace vq
