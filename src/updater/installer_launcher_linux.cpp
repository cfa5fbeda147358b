// Linux stand-in for starting an installer through the Windows shell: the file is started as a
// program in a session of its own (so it outlives this process), with the parameters as its
// arguments, and a failure is reported with the shell's result code for the same cause.
#include <cerrno>
#include <cstring>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "core/user_temporary_folder.hpp"
#include "updater/installer_launcher.hpp"

extern char** environ;

namespace vq::updater {

namespace {

constexpr std::intptr_t kStarted = 42;

std::intptr_t shell_result_for(int error_number) {
    switch (error_number) {
        case ENOENT:
            return 2;  // file not found
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;  // path not found
        case EACCES:
        case EPERM:
            return 5;  // access denied
        case ENOMEM:
        case E2BIG:
            return 8;  // not enough memory
        case EAGAIN:
            return 0;  // out of resources
        case ETXTBSY:
            return 26;  // sharing violation
        case ENOEXEC:
        case EISDIR:
        case ELIBBAD:
            return 31;  // nothing can run this file
        default:
            return -static_cast<std::intptr_t>(error_number);
    }
}

}  // namespace

std::intptr_t start_program(const InstallerCommand& command) {
    const std::string& file = command.file;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const std::string& parameter : command.parameters) {
        argv.push_back(const_cast<char*>(parameter.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        return 0;
    }
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    // The installer outlives this program: it gets the user's temporary folder, not the one
    // the web engine's helpers share with the program, which is emptied at exit.
    const std::vector<std::string> environment = environment_for_programs_started(environ);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    // A bare name is looked up on the search path, as the shell does for "msiexec.exe".
    const bool has_folder = file.find('/') != std::string::npos;
    pid_t child = 0;
    const int result =
        has_folder
            ? posix_spawn(&child, file.c_str(), nullptr, &attributes, argv.data(), envp.data())
            : posix_spawnp(&child, file.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? kStarted : shell_result_for(result);
}

std::string system_error_message(int windows_error) {
    // The texts Windows gives for these error numbers, so the messages read the same here.
    const char* text = nullptr;
    switch (windows_error) {
        case 2:
            text = "The system cannot find the file specified.";
            break;
        case 3:
            text = "The system cannot find the path specified.";
            break;
        case 5:
            text = "Access is denied.";
            break;
        case 8:
            text = "Not enough memory resources are available to process this command.";
            break;
        case 11:
            text = "An attempt was made to load a program with an incorrect format.";
            break;
        default:
            text = "Unknown error";
            break;
    }
    return std::string(text) + " (os error " + std::to_string(windows_error) + ")";
}

}  // namespace vq::updater
