// Process entry. The instance handle stands for the program's module: any
// address unique to this process serves, since nothing looks inside it.
#include "runtime/runtime.h"

#include <cstdlib>

static char program_instance;

int main(int argc, char **argv)
{
    runtime_argc = argc;
    runtime_argv = argv;
    runtime_set_precision();
    int code = viewer_main(&program_instance, "");
    std::exit(code);
}
