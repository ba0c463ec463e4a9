/* A host of libveltro for the tests: loads the library with dlopen and
 * runs the commands read from standard input, one a line, fields separated
 * by tabs; "-" stands for a NULL text. After each command it prints one
 * line ("ok", or the command's result) and flushes.
 *
 *   init CLIENT VERSION | track EVENT PROPERTIES ERROR | flush | enabled
 *   set 0|1 | run ARG... | quit
 *
 * Usage: telemetry_client LIBRARY */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*init_fn)(const char*, const char*);
typedef void (*track_fn)(const char*, const char*, const char*);
typedef void (*flush_fn)(void);
typedef bool (*enabled_fn)(void);
typedef void (*set_fn)(bool);
typedef int32_t (*run_fn)(const char* const*, int32_t);

static void* symbol(void* library, const char* name) {
    void* f = dlsym(library, name);
    if (f == NULL) {
        fprintf(stderr, "missing %s\n", name);
        exit(2);
    }
    return f;
}

static const char* text(const char* field) { return strcmp(field, "-") == 0 ? NULL : field; }

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    init_fn init = (init_fn)symbol(library, "veltro_telemetry_init");
    track_fn track = (track_fn)symbol(library, "veltro_telemetry_track");
    flush_fn flush = (flush_fn)symbol(library, "veltro_telemetry_flush");
    enabled_fn enabled = (enabled_fn)symbol(library, "veltro_telemetry_is_enabled");
    set_fn set = (set_fn)symbol(library, "veltro_telemetry_set_enabled");
    run_fn run = (run_fn)symbol(library, "veltro_run");

    static char line[1 << 20];
    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        const char* fields[64];
        int n = 0;
        for (char* field = strtok(line, "\t"); field != NULL && n < 64; field = strtok(NULL, "\t")) fields[n++] = field;
        if (n == 0) continue;
        const char* command = fields[0];
        if (strcmp(command, "init") == 0 && n == 3) {
            init(fields[1], fields[2]);
            puts("ok");
        } else if (strcmp(command, "track") == 0 && n == 4) {
            track(fields[1], text(fields[2]), text(fields[3]));
            puts("ok");
        } else if (strcmp(command, "flush") == 0) {
            flush();
            puts("ok");
        } else if (strcmp(command, "enabled") == 0) {
            puts(enabled() ? "1" : "0");
        } else if (strcmp(command, "set") == 0 && n == 2) {
            set(strcmp(fields[1], "0") != 0);
            puts("ok");
        } else if (strcmp(command, "run") == 0) {
            fields[0] = "veltro";
            printf("%d\n", (int)run(fields, n));
        } else if (strcmp(command, "quit") == 0) {
            puts("ok");
            fflush(stdout);
            return 0;
        } else {
            puts("?");
        }
        fflush(stdout);
    }
    return 0;
}
