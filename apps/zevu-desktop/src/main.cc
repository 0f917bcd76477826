/*
 * Hands the command line to run_app and exits with status 0 once that returns.
 */
#include "apps/zevu-desktop/src/lib/app.h"

int main(int argc, char** argv) { zevu::desktop::run_app(argc, argv); }
