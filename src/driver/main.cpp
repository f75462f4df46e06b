#include <malloc.h>

#include "driver/cmdline.h"

int main(int argc, char **argv) {
  // Every member allocates and frees its sections, tables and names again:
  // a heap that grows in larger steps and is not handed back at every free
  // spares the system calls and page faults of each one, and without the
  // fast bins no large block waits for thousands of small ones to be merged.
  mallopt(M_TOP_PAD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
  mallopt(M_MXFAST, 0);
  return tarsel_main(argc, argv);
}
