// The goto command.
#include "corvel.h"

namespace {
constexpr int target_size = 80; // a label searched for: 79 characters

// A line of a script that may matter to a search: one that carries a label,
// or one holding a %, which is expanded at every search since its label may
// differ each time.
struct Mark {
    long offset;            // the raw offset of the line
    int32_t line;           // the count of lines before it
    bool expands;           // it holds a %
    char label[label_size]; // lower-cased, when it does not expand
};

// What the searches in one script have found of it: the lines that matter
// from the top to end. It serves while the file has the same stamp (the same
// bytes) and the aliases are the same: lines without a % then expand to the
// same text, and the search goes as a search from the top would, without
// reading the other lines again. One script at a time has it.
struct LabelIndex {
    bool valid;
    rt::FileStamp stamp;
    unsigned aliases; // alias_changes() when it was begun
    long end;         // lines before this offset are indexed
    int32_t end_line; // the count of lines before end
    bool complete;    // end is the end of the script
    int count;
    int capacity;
    Mark* marks;
};
LabelIndex labels_kept;
LabelIndex& labels = labels_kept;

bool same_stamp(const rt::FileStamp& a, const rt::FileStamp& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// Adds a mark; without memory the index is given up.
void add_mark(long offset, int32_t line, bool expands, const char* label) {
    if (labels.count == labels.capacity) {
        const int grown = labels.capacity ? labels.capacity * 2 : 16;
        Mark* bigger = static_cast<Mark*>(rt::malloc(sizeof(Mark) * size_t(grown)));
        if (!bigger) {
            labels.valid = false;
            return;
        }
        if (labels.count)
            memcpy(bigger, labels.marks, sizeof(Mark) * size_t(labels.count));
        rt::free(labels.marks);
        labels.marks = bigger;
        labels.capacity = grown;
    }
    Mark& m = labels.marks[labels.count++];
    m.offset = offset;
    m.line = line;
    m.expands = expands;
    copy_str(m.label, expands ? "" : label);
}

// The line at offset, read and split as the search reads it; its label,
// lower-cased, in found.
void read_at(BATCH_FILE* batch, long offset, char* found, int size) {
    rt::fseek(batch->input, offset, rt::seek_set);
    read_line(batch);
    process_line(batch);
    copy_str(found, size, batch->label);
    str_lower(found);
}

// Makes the index ready for a search for key: kept while the script has the
// same stamp and the aliases are the same, else begun afresh. False when the
// search goes without it: an empty key (found at once), an alias text with a
// colon (any line may then carry a label), or a script whose stamp cannot
// tell a change.
bool index_ready(BATCH_FILE* batch, const char* key, bool aliases_colon) {
    rt::FileStamp stamp;
    if (!rt::file_stamps || !key[0] || aliases_colon || !rt::fstamp(batch->input, &stamp))
        return false;
    if (labels.valid && same_stamp(labels.stamp, stamp) && labels.aliases == alias_changes())
        return true;
    labels.valid = true;
    labels.stamp = stamp;
    labels.aliases = alias_changes();
    labels.end = 0;
    labels.end_line = 0;
    labels.complete = false;
    labels.count = 0;
    return true;
}

// Among the lines indexed, the first that carries key: true, and the loop
// goes on after it.
bool found_in_index(BATCH_FILE* batch, const char* key) {
    char found[target_size];
    for (int i = 0; i < labels.count; ++i) {
        const Mark& m = labels.marks[i];
        if (!m.expands && strcmp(m.label, key) != 0)
            continue;
        read_at(batch, m.offset, found, target_size);
        if (strcmp(key, found) == 0) {
            batch->line = m.line + 1;
            return true;
        }
    }
    return false;
}

// Reads on from where the index ends (the top without one), as the search
// from the top reads: true when a line carries key, and the loop goes on after
// it. A label comes from a colon in the line as expanded. A line without a
// colon or a % stays as it is through % expansion, and alias expansion brings
// in no colon when no alias text holds one: such a line has no label, and is
// passed without being expanded and split. What is read goes into the index
// when there is one.
bool found_reading_on(BATCH_FILE* batch, const char* key, bool indexed, bool aliases_colon) {
    char found[target_size];
    found[0] = 0;
    rt::fseek(batch->input, indexed ? labels.end : 0, rt::seek_set);
    batch->line = indexed ? labels.end_line : 0;
    while (strcmp(key, found) != 0 && !rt::feof(batch->input)) {
        const long at = indexed ? rt::ftell(batch->input) : 0;
        read_line(batch);
        ++batch->line;
        const char* text = batch->command_line;
        const bool expands = strchr(text, '%') != nullptr;
        if (aliases_colon || expands || strchr(text, ':')) {
            process_line(batch);
            copy_str(found, batch->label);
            str_lower(found);
            if (indexed && labels.valid && (expands || found[0]))
                add_mark(at, batch->line - 1, expands, found);
        }
        if (indexed) {
            labels.end = rt::ftell(batch->input);
            labels.end_line = batch->line;
        }
    }
    if (indexed && rt::feof(batch->input))
        labels.complete = true;
    return strcmp(key, found) == 0;
}
} // namespace

void goto_reset() {
    rt::free(labels.marks);
    labels = LabelIndex{};
}

// Searches the script from its top for the first line whose label equals the
// whole parameter text, both lower-cased; the loop then goes on after that
// line. A label is kept to its first label_size - 1 characters, so only as
// many of the target count: a label is found by the name it was written with.
// Lines passed over are expanded and split (as far as a label may come of
// them) but neither echoed nor run. When no line carries the label, or there
// is no target (goto alone, goto %1 without an argument), that is said and
// the script ends with status 1; its caller goes on.
void goto_func(BATCH_FILE* batch) {
    batch->flags.jumped = 1;
    // At the console there is nothing to search; a null input is a script
    // whose file is gone.
    if (batch->input == rt::std_in() || !batch->input)
        return;

    char target[target_size];
    copy_str(target, batch->parameters); // a longer target is cut to 79 characters
    str_lower(target);
    char key[label_size]; // what of the target a label can hold
    copy_str(key, target);

    if (key[0]) {
        const bool aliases_colon = alias_text_has(':');
        const bool indexed = index_ready(batch, key, aliases_colon);
        if (indexed && found_in_index(batch, key))
            return;
        if (!(indexed && labels.complete) && found_reading_on(batch, key, indexed, aliases_colon))
            return;
    }
    rt::fprintf(batch->output, corvel_messages[msg_LABEL_NOT_FOUNT], target);
    batch->flags.exit = 1;
    last_status = 1;
}
