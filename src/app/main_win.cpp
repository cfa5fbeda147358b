// The program's entry on Windows: its arguments as the system holds them, in UTF-16, passed on
// as UTF-8 (the legacy code page cannot hold every argument).
#include <string>
#include <vector>

#include "app/program_identity.hpp"
#include "app/startup.hpp"
#include "core/wide_text.hpp"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(vq::narrow(argv[i]));
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    vq::app::set_program_name();
    vq::app::run_program(argc, pointers.data());
}
