/*
 * Passes the command line to run_app and exits with its result.
 */
#include "app/run_app.h"

int main(int argc, char** argv) { return app::run_app(argc, argv); }
