/*
 * Hands the arguments and the build's version string to convert_main().
 */
#include "app/cli/convert_main.hpp"

int main(int argc, char* argv[]) { return tavimo::cli::convert_main(argc, argv, TAVIMO_VERSION); }
