/*
 * Passes the arguments to runHost and exits with its result.
 */
#include "host_runner.h"

int main(int argc, char** argv) {
    return nidora::host::runHost(argc, argv);
}
