// The talkmill program. Its command line is ignored.
#include "driver/run.h"

int main() { talkmill::run_program(); }
