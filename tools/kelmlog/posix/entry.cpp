// The program's entry on POSIX: the arguments are UTF-8 already.
#include "kelmlog/cli/kelmlog.h"

int main(int argc, char **argv) { return kelmlog::RunKelmlog(argc, argv); }
