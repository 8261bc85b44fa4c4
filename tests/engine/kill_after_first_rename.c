/* Preloaded into velmc by a test: the process is killed right after its first
 * rename, as a power cut or a kill between the renames of two files would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>

int rename(const char* from, const char* to) {
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int result = real(from, to);
    raise(SIGKILL);
    return result;
}
