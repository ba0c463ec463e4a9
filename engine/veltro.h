/* The C interface of libveltro. Texts are UTF-8 and NUL-terminated. */
#ifndef VELTRO_H
#define VELTRO_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELTRO_EXPORT __attribute__((visibility("default")))

/* Runs one command given as an ordinary argument vector (program-name slot
 * first). Returns 0 on success and 1 on failure; the failure is then the
 * calling thread's last error. The command runs on the calling thread, but
 * may start helper threads for parts of its work (formatting citations,
 * loading the collation tables); all of them have ended when it returns.
 * Its last error and its run values (carried by the next event tracked on
 * the same thread) belong to the calling thread. */
VELTRO_EXPORT int32_t veltro_run(const char* const* argv, int32_t argc);

/* Copy the calling thread's last error message / its category into buf
 * (at most cap - 1 bytes, cut at a character boundary, NUL-terminated) and
 * return the number of bytes copied. With no error (no run yet on this
 * thread, or the last run succeeded) they return 0 and leave buf untouched,
 * without even a NUL: check the count before reading buf. */
VELTRO_EXPORT size_t veltro_last_error(char* buf, size_t cap);
VELTRO_EXPORT size_t veltro_last_error_category(char* buf, size_t cap);

/* Usage telemetry. None of these fails, and none touches the last error.
 *
 * Set-up, once per process: a client or version that is not UTF-8 becomes
 * "unknown" or "0.0". */
VELTRO_EXPORT void veltro_telemetry_init(const char* client, const char* version);
/* Queues an event carrying the values of the calling thread's last run.
 * properties_json (may be NULL) is one JSON object; numbers become
 * measurements. error (may be NULL) becomes the property "error", its file
 * paths replaced by "<path>". Uploads in the background. */
VELTRO_EXPORT void veltro_telemetry_track(const char* event, const char* properties_json, const char* error);
/* Uploads what is queued on the calling thread (at most 5 seconds). */
VELTRO_EXPORT void veltro_telemetry_flush(void);
VELTRO_EXPORT bool veltro_telemetry_is_enabled(void);
/* Switches telemetry on or off for every program sharing the user's
 * telemetry folder. */
VELTRO_EXPORT void veltro_telemetry_set_enabled(bool enabled);

#ifdef __cplusplus
}
#endif

#endif
