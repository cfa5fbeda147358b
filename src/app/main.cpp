/*
 * Sets the program name before run_program gets the arguments.
 */
#include "app/program_identity.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
    vq::app::set_program_name();
    vq::app::run_program(argc, argv);
}
