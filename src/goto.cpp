// The goto command.
#include "corvel.h"

namespace {
constexpr int target_size = 80; // a label searched for: 79 characters
}

// Searches the script from its top for the first line whose label equals the
// whole parameter text, both lower-cased; the loop then goes on after that
// line. A label is kept to its first label_size - 1 characters, so only as
// many of the target count: a label is found by the name it was written with.
// Lines passed over are expanded and split but neither echoed nor run. When
// no line carries the label, the script goes on after the goto line.
void goto_func(BATCH_FILE* batch) {
    const int32_t last_line = batch->line;
    // At the console there is nothing to search; a null input is a script
    // whose file is gone.
    if (batch->input == rt::std_in() || !batch->input)
        return;
    // Positions are raw offsets, so this returns exactly to the next line.
    const long last_pos = rt::ftell(batch->input);

    char target[target_size];
    char found[target_size];
    copy_str(target, batch->parameters); // a longer target is cut to 79 characters
    str_lower(target);
    char key[label_size]; // what of the target a label can hold
    copy_str(key, target);
    found[0] = 0;

    rt::fseek(batch->input, 0, rt::seek_set);
    batch->line = 0;
    // An empty target matches the empty found label before the first read.
    while (strcmp(key, found) != 0 && !rt::feof(batch->input)) {
        read_line(batch);
        process_line(batch);
        copy_str(found, batch->label);
        str_lower(found);
        ++batch->line;
    }
    if (strcmp(key, found) == 0)
        return;

    rt::fseek(batch->input, last_pos, rt::seek_set);
    batch->line = last_line;
    rt::fprintf(batch->output, corvel_messages[msg_LABEL_NOT_FOUNT], target);
}
