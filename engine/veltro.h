/* The C interface of libveltro. Texts are UTF-8 and NUL-terminated. */
#ifndef VELTRO_H
#define VELTRO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELTRO_EXPORT __attribute__((visibility("default")))

/* Runs one command given as an ordinary argument vector (program-name slot
 * first). Returns 0 on success and 1 on failure; the failure is then the
 * calling thread's last error. */
VELTRO_EXPORT int32_t veltro_run(const char* const* argv, int32_t argc);

/* Copy the calling thread's last error message / its category into buf
 * (at most cap - 1 bytes, cut at a character boundary, NUL-terminated) and
 * return the number of bytes copied. */
VELTRO_EXPORT size_t veltro_last_error(char* buf, size_t cap);
VELTRO_EXPORT size_t veltro_last_error_category(char* buf, size_t cap);

#ifdef __cplusplus
}
#endif

#endif
