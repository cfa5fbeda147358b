#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vq::app {

// `--version` and `--help`, the two options every desktop program answers: the text to print
// for the first of them among the arguments (the program path first), or nothing. Answered
// before any display, guard or request, and never handed to a running copy.
std::optional<std::string> informational_answer(const std::vector<std::string>& args);

// Prints the answer and ends the process with status 0 when there is one.
void answer_informational_options(const std::vector<std::string>& args);

}  // namespace vq::app
