// The shift command.
#include "corvel.h"

// %1 takes what %2 had, and so on: the first word of the argument text, as
// get_param counts words, goes with the blanks around it. At the console the
// argument text is empty and stays so.
void shift_func(BATCH_FILE* batch) {
    char* a = batch->arguments;
    const char* rest = first_word(a, WordEnd::blank).rest;
    memmove(a, rest, strlen(rest) + 1);
}
