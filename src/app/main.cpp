/*
 * Hands the arguments to `start`, whose result becomes the exit status.
 */
#include "app/KestrelbayApp.h"

int main(int argc, char** argv) {
    return kestrelbay::KestrelbayApp::start(argc, argv);
}
