#include "app/startup.hpp"

int main(int argc, char** argv) {
    vq::app::run_program(argc, argv);
}
