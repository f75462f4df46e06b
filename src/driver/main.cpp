#include "driver/options.h"

int main(int argc, char **argv) { return tarsel_main(argc, argv); }
