#pragma once

namespace vq::app {

// The program: assembles the application, builds it, runs the event loop. Never returns.
[[noreturn]] void run_program(int argc, char** argv);

}  // namespace vq::app
