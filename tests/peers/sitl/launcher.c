// The simulator programs of the tests (arducopter, arduplane, ardurover and their installed names
// ArduCopter ...): a real executable that becomes node running sitl.mjs with the same arguments,
// telling it by PELLAN_SITL_STANDIN_PROGRAM which program it was started as. Its process id stays
// the one the program started.
//
// Build (programs.mjs does it): cc -O2 -DPELLAN_NODE='"/usr/bin/node"'
//   -DPELLAN_SITL_SCRIPT='"/abs/tests/peers/sitl/sitl.mjs"' -o arducopter launcher.c
// Both paths are absolute: the simulator runs with a PATH of the program's own making.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef PELLAN_NODE
#error "PELLAN_NODE must name the node executable"
#endif
#ifndef PELLAN_SITL_SCRIPT
#error "PELLAN_SITL_SCRIPT must name sitl.mjs"
#endif

int main(int argc, char **argv) {
  const char *self = argc > 0 && argv[0] ? argv[0] : "";
  const char *slash = strrchr(self, '/');
  if (setenv("PELLAN_SITL_STANDIN_PROGRAM", slash ? slash + 1 : self, 1) != 0) {
    perror("simulator stand-in: setenv");
    return 127;
  }
  char **args = calloc((size_t)(argc > 0 ? argc : 1) + 2, sizeof *args);
  if (!args) {
    perror("simulator stand-in: calloc");
    return 127;
  }
  args[0] = (char *)PELLAN_NODE;
  args[1] = (char *)PELLAN_SITL_SCRIPT;
  for (int i = 1; i < argc; i++) args[i + 1] = argv[i];
  execv(PELLAN_NODE, args);
  fprintf(stderr, "simulator stand-in: cannot run %s: %s\n", PELLAN_NODE, strerror(errno));
  return 127;
}
