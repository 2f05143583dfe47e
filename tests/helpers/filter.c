/* The filter that end-to-end cases put in pipes (the twin of
 * tests/dos/filter.cpp): it copies its standard input to its standard
 * output, each line as [LINE] (a CR before the line feed dropped), then
 * writes "lines: N" to its standard error, and exits with N when one of its
 * arguments is exit=N, else 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "exit=", 5) == 0)
            status = atoi(argv[i] + 5);
    char line[4096];
    int lines = 0;
    while (fgets(line, sizeof line, stdin)) {
        size_t n = strlen(line);
        if (n && line[n - 1] == '\n')
            line[--n] = 0;
        if (n && line[n - 1] == '\r')
            line[--n] = 0;
        printf("[%s]\n", line);
        ++lines;
    }
    fflush(stdout);
    fprintf(stderr, "lines: %d\n", lines);
    return status;
}
