/* Preloaded into velmc by a test: a system whose iconv has no Shift_JIS
 * (CP932) converter, as a minimal installation without the gconv modules. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <string.h>

iconv_t iconv_open(const char* to, const char* from) {
    if (strstr(to, "CP932") != NULL || strstr(from, "CP932") != NULL) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    iconv_t (*real)(const char*, const char*) = (iconv_t(*)(const char*, const char*))dlsym(RTLD_NEXT, "iconv_open");
    return real(to, from);
}
