// The run state, set and reset by the input run and the module run.
#include "core/state.h"

char input_name[261];
linput_t *cur_input;
char pat_name[261];
FILE *pat_file;
int32_t total_count;
int32_t skipped_count;
bool start_found;
char mod_name[512];
