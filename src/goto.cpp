// The goto command.
#include "corvel.h"

namespace {
constexpr int target_size = 80; // a label searched for: 79 characters
}

// Searches the script from its top for the first line whose label equals the
// whole parameter text, both lower-cased; the loop then goes on after that
// line. Lines passed over are expanded and split (as far as a label may come
// of them) but neither echoed nor run.
// When no line carries the label, the script goes on after the goto line.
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
    found[0] = 0;

    // A label comes from a colon in the line as expanded. A line without a
    // colon or a % stays as it is through % expansion, and alias expansion
    // brings in no colon when no alias text holds one: such a line has no
    // label, and is passed without being expanded and split.
    const bool aliases_colon = alias_text_has(':');
    rt::fseek(batch->input, 0, rt::seek_set);
    batch->line = 0;
    // An empty target matches the empty found label before the first read.
    while (strcmp(target, found) != 0 && !rt::feof(batch->input)) {
        read_line(batch);
        ++batch->line;
        const char* text = batch->command_line;
        if (!aliases_colon && !strchr(text, ':') && !strchr(text, '%'))
            continue;
        process_line(batch);
        copy_str(found, batch->label);
        str_lower(found);
    }
    if (strcmp(target, found) == 0)
        return;

    rt::fseek(batch->input, last_pos, rt::seek_set);
    batch->line = last_line;
    rt::fprintf(batch->output, corvel_messages[msg_LABEL_NOT_FOUNT], target);
}
