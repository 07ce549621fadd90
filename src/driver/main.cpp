// The talkmill program. Its command line is ignored.
#include "driver/run.h"

int main() { return talkmill::run_program(); }
