// kestrum-cli entry point.
#include <cstdio>

#include "cli/cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv) {
#ifdef _WIN32
    // The reports are byte-exact documents with bare line feeds.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return cli_run(argc, argv, stdout, stderr);
}
