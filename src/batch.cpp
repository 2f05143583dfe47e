// The command table, the command loop, call and nested scripts, and the prompt.
#include "corvel.h"

int last_status = 0;

// ==== Command table ===========================================================

// The names that share a first letter stand together: a command word is
// looked for among those of its letter only.
constexpr COMMAND_ENTRY new_command_table[] = {
    {"exit", exit_func},   {"echo", echo_func},     {"echo.", echo_func},    {"erase", del_func},
    {"rem", rem_func},     {"ren", ren_func},       {"rename", ren_func},    {"rd", rd_func},
    {"rmdir", rd_func},    {"call", call_func},     {"cls", cls_func},       {"cd", cd_func},
    {"chdir", cd_func},    {"copy", copy_func},     {"choice", choice_func}, {"pause", pause_func},
    {"path", path_func},   {"prompt", prompt_func}, {"goto", goto_func},     {"set", set_func},
    {"shift", shift_func}, {"alias", alias_func},   {"if", if_func},         {"for", for_func},
    {"dir", dir_func},     {"del", del_func},       {"type", type_func},     {"ver", ver_func},
    {"md", md_func},       {"mkdir", md_func},      {nullptr, nullptr},
};

namespace {
constexpr int no_row = 0xff;
// For each letter a to z, the first row of the table whose name starts with
// it, or no_row.
struct FirstRows {
    uint8_t at[26];
};
constexpr FirstRows first_rows() {
    FirstRows r{};
    for (uint8_t& at : r.at)
        at = no_row;
    int rows = 0;
    while (new_command_table[rows].command_name)
        ++rows;
    for (int i = rows - 1; i >= 0; --i)
        r.at[new_command_table[i].command_name[0] - 'a'] = uint8_t(i);
    return r;
}
// A name whose letter came before stands right after a name of that letter.
constexpr bool letters_grouped() {
    const COMMAND_ENTRY* t = new_command_table;
    for (int i = 1; t[i].command_name; ++i)
        for (int j = 0; j + 1 < i; ++j)
            if (t[j].command_name[0] == t[i].command_name[0] &&
                t[i - 1].command_name[0] != t[i].command_name[0])
                return false;
    return true;
}
static_assert(letters_grouped(), "the command table keeps each first letter's names together");
constexpr FirstRows rows_by_letter = first_rows();

// The table's row for a lower-case command word, or null.
const COMMAND_ENTRY* builtin(const char* word) {
    const unsigned letter = unsigned(word[0]) - 'a';
    if (letter >= 26 || rows_by_letter.at[letter] == no_row)
        return nullptr;
    for (const COMMAND_ENTRY* row = new_command_table + rows_by_letter.at[letter];
         row->command_name && row->command_name[0] == word[0]; ++row)
        if (strcmp(row->command_name + 1, word + 1) == 0)
            return row;
    return nullptr;
}
} // namespace

namespace {
// Scratch for the program search and for the name of a nested script. Both
// are used up before a nested script runs, so one array serves every level.
char search_name[rt::max_path];
// Nested contexts now running; beyond max_nesting a call fails like an open.
int nesting = 0;
// Where call_batch takes the script name from when no context can be made,
// so that the report still names it. Shared by every level, like search_name.
char spare_arguments[line_size];

bool is_console(const BATCH_FILE* batch) {
    return batch->input == rt::std_in();
}

// True when command names a file; search_name then holds its full name, and
// kind what it is. Else the line fails, and says why: no such file (a full
// name that would not fit command counts as none), or a look at files that
// the system refused what it needed, which may have missed it.
bool find_command(BATCH_FILE* batch, FileKind& kind) {
    copy_str(search_name, batch->command);
    rt::lookup_refused(nullptr);
    const bool found =
        cv_searchpath(search_name, &kind) && strlen(search_name) < sizeof batch->command;
    const bool refused = rt::lookup_refused(batch->command);
    if (found && !refused)
        return true;
    if (!refused)
        message_naming(batch->output, msg_BAD_COMMAND, batch->command);
    last_status = 1;
    return false;
}

// The running script is replaced by the file named in command. When it cannot
// be opened the context has no input left and ends as at end of input.
void chain_to(BATCH_FILE* batch) {
    rt::fclose(batch->input);
    batch->input = rt::fopen(batch->command, "r");
    batch->line = 0;
    batch->flags.chained = 1;
    if (!batch->input) {
        message_naming(batch->output, msg_COULD_NOT_OPEN_FILE, batch->command);
        last_status = 1;
    }
}

// Starts the program file and waits for it; a program that cannot be started
// counts as status 1.
// call_batch's search for the script in search_name, and what the name
// found names. A name given is read as a script: execute_line found it to be
// one, and corvel FILE reads any file so. One taken from the parameters is as
// typed (CALL TOOL.COM starts a program too). A name the search does not find
// is tried as written: a program file that exists is started, anything else
// is opened as a script.
[[gnu::noinline]] FileKind searched_kind(bool given) {
    FileKind kind = FileKind::script;
    if (!cv_searchpath(search_name, given ? nullptr : &kind) && !given &&
        rt::access(search_name, rt::exec_ok) == 0)
        kind = file_kind(search_name);
    return kind;
}

void run_program(const char* file, const char* parameters) {
    const int status = execute_external_binary(file, parameters);
    last_status = status < 0 ? 1 : status;
}

// Set when Ctrl-C has ended the running scripts: each ends before its next
// line, and the console's line then ends with one "\n" and clears it.
bool broken = false;

// What watches for Ctrl-C now: the running scripts, and a command at work
// (watch_command). The runtime watches while any does.
int watchers = 0;

void watch(bool on) {
    if (on ? watchers++ == 0 : --watchers == 0)
        rt::watch_interrupt(on);
}

// Ctrl-C has ended the scripts, and this one is one of them: only a script's
// context asks the runtime, and the console's never ends by it (but for the
// loop it runs).
bool interrupt_ends(const BATCH_FILE* batch) {
    return (!is_console(batch) || batch->flags.in_for) && command_interrupted();
}

// After a console line whose scripts Ctrl-C ended: one "\n", so that the
// prompt starts in column 1 whatever was written last, and status 130, as
// for a program ended by Ctrl-C.
void end_interrupt(BATCH_FILE* batch) {
    if (!broken || !is_console(batch) || batch->flags.in_for)
        return;
    broken = false;
    last_status = interrupt_status;
    rt::fputs("\n", batch->output);
}

// "cd.." and "cd\dir", as DOS takes them: cd or chdir followed at once by a
// dot or a separator is cd with the rest of the word put before its
// parameters (both come from one line, so they fit).
void unglue_cd(BATCH_FILE* batch) {
    char* word = batch->command;
    const int n = word[0] == 'c' && word[1] == 'd' ? 2 : memcmp(word, "chdir", 5) == 0 ? 5 : 0;
    if (!n || !word[n] || !strchr(".\\/", word[n]))
        return;
    if (batch->parameters[0])
        str_ins(batch->parameters, " ");
    str_ins(batch->parameters, word + n);
    word[n] = 0;
}

} // namespace

void watch_interrupts(bool on) {
    watch(on);
}

[[gnu::noinline]] void watch_command(BATCH_FILE* batch, bool on) {
    watch(on);
    if (on)
        last_status = 0;
    if (rt::lookup_refused(on ? nullptr : batch->command))
        last_status = 1;
}

bool command_interrupted() {
    if (!broken && rt::interrupted())
        broken = true;
    return broken;
}

void break_scripts() {
    broken = true;
}

namespace {
// Input is left (a null input is a script whose file is gone, never the console).
bool has_input(const BATCH_FILE* batch) {
    if (is_console(batch))
        return true;
    return batch->input && !rt::feof(batch->input);
}
} // namespace

// ==== Command loop ============================================================

void read_line(BATCH_FILE* batch) {
    batch->command_line[0] = 0;
    batch->flags.too_long = 0;
    if (is_console(batch)) {
        // PROMPT, when it is set and fits the template, else the context's.
        const char* shown = rt::getenv("PROMPT");
        char prompt[line_size];
        copy_str(prompt, shown && strlen(shown) < size_t(prompt_size) ? shown : batch->prompt);
        get_prompt(prompt);
        rt::fputs_name(prompt, batch->output);
        rt::fflush(batch->output);
        command_prompt(prompt);
        if (!get_command_line(batch->command_line, edit_len)) {
            batch->flags.too_long = 1;
            batch->command_line[0] = 0;
        }
        return;
    }
    if (!batch->input)
        return;
    // Text mode: CR LF arrives as one LF and Ctrl-Z ends the file. A line's
    // length counts every byte, NUL bytes too; in a line that fits, a NUL
    // ends its text.
    char* line = batch->command_line;
    const int n = rt::fgets_count(line, line_size, batch->input);
    if (n == 0) {
        line[0] = 0;
        return;
    }
    if (line[n - 1] == '\n') {
        line[n - 1] = 0;
        return;
    }
    if (n < line_size - 1)
        return; // the last line, without a line feed
    // The line ends right here, or goes on. The rest of a longer one is read
    // to its line feed (into parameters, which the split refills), and the
    // whole line dropped: a piece of it run alone could be anything. Such a
    // line may be very long: Ctrl-C is looked for while it is read.
    char* rest = batch->parameters;
    bool more = false;
    for (int m; (m = rt::fgets_count(rest, line_size, batch->input)) > 0;) {
        if (rest[m - 1] == '\n') {
            more |= m > 1;
            break;
        }
        more = true;
        if (rt::interrupted()) {
            broken = true;
            break;
        }
    }
    if (more) {
        batch->flags.too_long = 1;
        line[0] = 0;
    }
}

// Each step that finds the line too long leaves it empty. A for line is
// expanded with its variable's references kept (for_func puts each item in
// their place) and is neither alias-expanded nor scanned: the redirections
// and the alias of its command are those of each item's line. A line marked
// expanded (an item's) is not expanded again.
int process_line(BATCH_FILE* batch) {
    char* line = batch->command_line;
    FLAGS& f = batch->flags;
    const int var = f.expanded ? -1 : for_variable(line);
    if (!f.too_long && !f.expanded &&
        !parse_string(line, batch->arguments, char(var > 0 ? var : 0)))
        f.too_long = 1;
    if (var >= 0) {
        f.redirects = 0;
        split_line(batch, line);
    } else {
        if (!f.too_long && aliasexpand(line, line_size) < 0)
            f.too_long = 1;
        split_line(batch, scan_line(batch));
    }
    return f.too_long ? -1 : 0;
}

// The word and the rest are found in text where they stand and each copied
// once: the rest ends before the blanks that end the text.
void split_line(BATCH_FILE* batch, const char* text) {
    Word w = first_word(text, WordEnd::comma);
    // echo. (echo: echo/): the text starts right after the character, and
    // the command is "echo." (so "echo:" carries no label).
    const char* echo_end = echo_text(w.start);
    if (echo_end)
        w.end = w.rest = echo_end;
    const size_t rest_len = length_unblanked(w.rest);
    // Whichever field text lies in is written last.
    const uintptr_t at = uintptr_t(text) - uintptr_t(batch->command);
    const bool in_command = at < uintptr_t(line_size);
    if (in_command)
        copy_chars(batch->parameters, line_size, w.rest, rest_len);
    copy_chars(batch->command, line_size, w.start, size_t(w.end - w.start));
    if (!in_command)
        copy_chars(batch->parameters, line_size, w.rest, rest_len);
    if (echo_end)
        batch->command[echo_end - 1 - w.start] = '.';

    // "d:" alone, not ":d" nor "d: cmd": a label that is also a change of drive.
    batch->flags.drive_line = is_drive_word(batch->command) && !batch->parameters[0];

    // Labels keep their case and are cut to what the field holds.
    batch->label[0] = 0;
    size_t len = rt::line_len(batch->command);
    // A first word beginning "::" makes the line a comment: no command, no label.
    if (batch->command[0] == ':' && batch->command[1] == ':') {
        batch->command[0] = 0;
        len = 0;
    }
    if (batch->command[0] == ':') {
        copy_str(batch->label, batch->command + 1);
        copy_str(batch->command, get_first_param(batch->parameters));
        len = strlen(batch->command);
    }
    if (len > 0 && batch->command[len - 1] == ':') {
        batch->command[len - 1] = 0;
        copy_str(batch->label, batch->command);
        copy_str(batch->command, get_first_param(batch->parameters));
    }

    str_lower(batch->command);
    batch->flags.local_echo = batch->command[0] == '@';
    if (batch->flags.local_echo)
        str_del(batch->command, 1);
}

[[gnu::noinline]] void refuse(BATCH_FILE* batch, const char* text) {
    rt::fputs(text, batch->output);
    last_status = 1;
}

int execute_line(BATCH_FILE* batch) {
    if (batch->flags.too_long) {
        refuse(batch, corvel_messages[msg_LINE_TOO_LONG]);
        return 0;
    }
    if (!batch->command[0]) {
        if (batch->flags.drive_line)
            change_drive(batch, batch->label[0]);
        return 0;
    }
    unglue_cd(batch);
    if (const COMMAND_ENTRY* row = builtin(batch->command)) {
        row->func(batch);
        end_interrupt(batch);
        return 0;
    }

    FileKind kind;
    if (find_command(batch, kind)) {
        // A script run nested gets the command word as written for its %0;
        // elsewhere command takes the full name.
        if (kind == FileKind::script && (is_console(batch) || scripts_nest())) {
            call_batch(batch, search_name);
        } else {
            copy_str(batch->command, search_name);
            if (kind != FileKind::script)
                run_program(batch->command, batch->parameters);
            else
                chain_to(batch);
        }
    }
    // Not after a program or a script that Ctrl-C ended: the console writes
    // the one newline then.
    if (!interrupt_ends(batch) && !broken)
        command_newline(batch);
    end_interrupt(batch);
    return 0;
}

int run_batch(BATCH_FILE* batch) {
    // The interrupt first: one that came during the last line counts too.
    while (!interrupt_ends(batch) && !batch->flags.exit && has_input(batch)) {
        // A first line "#!..." names the interpreter for the kernel.
        const bool first = !is_console(batch) && rt::ftell(batch->input) == 0;
        read_line(batch);
        if (first && batch->command_line[0] == '#' && batch->command_line[1] == '!') {
            ++batch->line;
            continue;
        }
        process_line(batch);
        show_and_run(batch);
        ++batch->line;
    }
    if (batch->input && !is_console(batch)) {
        rt::fclose(batch->input);
        batch->input = nullptr;
    }
    return 1;
}

void rem_func(BATCH_FILE*) {}

void batch_reset() {
    nesting = 0;
    watchers = 0;
    last_status = 0;
    broken = false;
    redir_reset();
}

// ==== Nested scripts ============================================================

void call_func(BATCH_FILE* batch) {
    call_batch(batch, nullptr);
}

// Runs a script in a context of its own and returns when it has ended. With no
// name, the first word of the caller's parameters names the script and the
// rest become its arguments. A program file named so is started with them
// instead: its bytes are no script. The argument text begins with the name
// as written (%0): that first word, or else the caller's command word.
int call_batch(BATCH_FILE* batch, const char* name) {
    BATCH_FILE* second = nullptr;
    if (nesting < max_nesting)
        second = static_cast<BATCH_FILE*>(rt::malloc(sizeof(BATCH_FILE)));
    // Each text is written before it is read; only their starts, the flags
    // and the counters need a value.
    if (second) {
        second->command_line[0] = second->command[0] = second->parameters[0] = 0;
        second->label[0] = second->prompt[0] = 0;
        second->flags = FLAGS{};
        second->line = 0;
    }
    // A script named on a line gets the line's command word, as written,
    // before its words: %0. The two come from one line, and fit but for a
    // word glued to the next by a comma in a line of the greatest length.
    char* const params = batch->parameters;
    if (name && strlen(batch->command) + strlen(params) + 1 >= size_t(line_size)) {
        rt::free(second);
        refuse(batch, corvel_messages[msg_LINE_TOO_LONG]);
        return 0;
    }
    if (name) {
        if (*params)
            str_ins(params, " ");
        str_ins(params, batch->command);
    }
    // Without a context the name is still taken, for the report.
    char* arguments = second ? second->arguments : spare_arguments;
    copy_str(arguments, line_size, params);
    const Word w = first_word(arguments, WordEnd::comma);
    if (name)
        copy_str(search_name, name);
    else
        copy_chars(search_name, sizeof search_name, w.start, size_t(w.end - w.start));

    // A search that the system refused a look at files may have missed the
    // name: it is reported as one that cannot be opened, after the cause.
    rt::lookup_refused(nullptr);
    const FileKind kind = searched_kind(name != nullptr);
    const bool refused = rt::lookup_refused(search_name);
    rt::Stream* input = nullptr;
    if (!refused && kind != FileKind::script) {
        run_program(search_name, w.rest);
    } else if (refused || !(input = second ? rt::fopen(search_name, "r") : nullptr)) {
        message_naming(batch->output, msg_COULD_NOT_OPEN_FILE, search_name);
        last_status = 1;
    }
    if (!input) {
        rt::free(second);
        return 0;
    }

    second->input = input;
    second->output = rt::std_out();
    second->flags.echo = 1;
    second->flags.can_exit = 1;
    // Ctrl-C ends scripts, not the interpreter, while any runs.
    ++nesting;
    watch(true);
    run_batch(second);
    watch(false);
    --nesting;
    rt::free(second);
    return 0;
}

void run_script_file(BATCH_FILE* batch, const char* name) {
    copy_str(batch->command, name); // as written: %0
    call_batch(batch, name);
    end_interrupt(batch);
}

// ==== Prompt =================================================================

namespace {
void append(char* result, int& len, const char* text) {
    while (*text && len < line_size - 1)
        result[len++] = *text++;
    result[len] = 0;
}
} // namespace

// str has room for line_size characters; an expansion longer than that is cut.
char* get_prompt(char* str) {
    char result[line_size];
    int len = 0;
    result[0] = 0;
    for (const char* t = str; *t; ++t) {
        if (*t != '$') {
            const char one[2] = {*t, 0};
            append(result, len, one);
            continue;
        }
        const char code = *++t;
        if (!code)
            break;
        switch (code) {
        case 'G':
        case 'g':
            append(result, len, ">");
            break;
        case 'P':
        case 'p': {
            // Unreadable or too long for cwd_size: the directory shows
            // nothing. On the stack, since a full heap has no room for it.
            char dir[cwd_size];
            if (rt::getcwd(dir, cwd_size))
                append(result, len, dir);
            break;
        }
        case 'b':
            append(result, len, "|");
            break;
        case 'c':
            append(result, len, ")");
            break;
        default:
            break;
        }
    }
    memcpy(str, result, size_t(len) + 1);
    return str;
}
