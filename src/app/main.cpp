// vetrix: converts an OrxXml service plan into a SpatiaLite database and,
// on request, into the OrxTxt directory.
#include "app/run_options.hpp"

int main(int argc, char** argv) { return vetrix::app::run_main(argc, argv); }
