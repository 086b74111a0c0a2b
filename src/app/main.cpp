/*
 * Hands the full command line, argv[0] included, to app_main, which never returns.
 */
#include <string>
#include <vector>

#include "app/run.hpp"

int main(int argc, char** argv) { vekora::app_main(std::vector<std::string>(argv, argv + argc)); }
