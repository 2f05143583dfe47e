/* The test program started by the interpreter in end-to-end cases. It shows
 * how it was started: its argv[0], its arguments one per line, and the
 * variables named in TPROG_SHOW; it exits with N when one of the blank
 * separated words of its arguments is exit=N. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int exit_status(const char* arg, int status) {
    const char* s = arg;
    while (*s) {
        while (*s == ' ')
            ++s;
        const char* end = s;
        while (*end && *end != ' ')
            ++end;
        if (end - s > 5 && strncmp(s, "exit=", 5) == 0)
            status = atoi(s + 5);
        s = end;
    }
    return status;
}

int main(int argc, char** argv) {
    int status = 0;
    printf("ran [%s]\n", argv[0]);
    printf("argc=%d\n", argc);
    for (int i = 1; i < argc; ++i) {
        printf("[%s]\n", argv[i]);
        status = exit_status(argv[i], status);
    }
    const char* show = getenv("TPROG_SHOW");
    if (show) {
        char names[1024];
        snprintf(names, sizeof names, "%s", show);
        for (char* name = strtok(names, ","); name; name = strtok(NULL, ",")) {
            const char* value = getenv(name);
            if (value)
                printf("%s=[%s]\n", name, value);
            else
                printf("%s unset\n", name);
        }
    }
    return status;
}
