// Shared declarations of the interpreter: the context record, the message
// table, the built-in command table, and the entry points of every module.
#pragma once

#include <stdint.h>

#include "rt.h"

// ---- Sizes -------------------------------------------------------------------
// The platform gives the lengths of lines, words and values (platform_caps.h:
// DOS's on DOS, a Linux shell's on Linux); each array holds one more character,
// the terminator.
constexpr int line_size = rt::line_chars + 1; // command_line, command, parameters, arguments
constexpr int label_size = 25;                // label: 24 characters and the terminator
constexpr int prompt_size = 80;               // prompt template
constexpr int edit_len = rt::edit_chars + 1;  // what the console editor may fill of a line
constexpr int history_slots = 10;
constexpr int max_nesting = 64; // nested script contexts beyond the console
constexpr int cwd_size = 128;   // a directory as the prompt shows it: 127 characters
// get_first_param's word, and the copy of a line that split_line takes it from.
constexpr int first_param_size = rt::word_chars + 1;
// A value that a % reference inserts.
constexpr int value_size = rt::value_chars + 1;
// An environment entry as set_env builds it, and the value set hands it: a
// name, "=" and a line's worth of value, and room to spare.
constexpr int env_entry_size = line_size + 383;
static_assert(edit_len <= line_size && value_size <= line_size && first_param_size >= line_size,
              "the editor fills a line; a value fits a line; a line fits the word's array");

// ---- Character classes (ASCII only; bytes from 128 up are in no class) ------
constexpr bool is_space(int c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
// A blank of the interpreter's own words (the command word, %1, %2 ..., set,
// if): a space alone; a tab is part of a word. The words a started program
// gets are split at rt::is_tail_blank instead.
constexpr bool is_blank(int c) {
    return c == ' ';
}
constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_letter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// A drive and nothing else: a letter and a colon ("d:").
constexpr bool is_drive_word(const char* s) {
    return is_letter(s[0]) && s[1] == ':' && !s[2];
}
using rt::to_lower;
using rt::to_upper;
inline void str_lower(char* s) {
    for (; *s; ++s)
        *s = to_lower(*s);
}
inline void str_upper(char* s) {
    for (; *s; ++s)
        *s = to_upper(*s);
}

// ---- Words -------------------------------------------------------------------
// The one scan of the interpreter's words: a word is a run of characters
// between blanks, and for a line's first word a comma ends it too.
enum class WordEnd : unsigned char {
    blank, // the words %1, %2 ... select, shift drops, if exist names (a comma is
           // a character)
    comma, // a line's command word, which a comma ends as well (it stays in the rest)
    plus,  // copy's words, which a '+' ends as well (it stays in the rest)
};
// The first word of a text: [start, end), after the blanks before it (empty
// when only blanks or a comma stand there), and rest, after the blanks that
// follow it.
struct Word {
    const char* start;
    const char* end;
    const char* rest;
};
constexpr Word first_word(const char* s, WordEnd ends) {
    while (is_blank(*s))
        ++s;
    const char* end = s;
    while (*end && !is_blank(*end) && !(ends == WordEnd::comma && *end == ',') &&
           !(ends == WordEnd::plus && *end == '+'))
        ++end;
    const char* rest = end;
    while (is_blank(*rest))
        ++rest;
    return {s, end, rest};
}
// A word that begins with "echo" and one of . : / (after an "@"): the text
// of the line starts right after that character (echo. writes an empty
// line, echo.text the text). Where it starts in s, or null for any other word.
inline const char* echo_text(const char* s) {
    s += *s == '@';
    return to_lower(*s) == 'e' && rt::equal_blind(s, "echo", 4) && s[4] && strchr(".:/", s[4])
               ? s + 5
               : nullptr;
}
// A for loop's reference to its variable var at s: %V or %%V. Its length
// (2 or 3), or 0 when none starts there.
constexpr size_t loop_reference(const char* s, char var) {
    return s[0] != '%' ? 0 : s[1] == var ? 2 : s[1] == '%' && s[2] == var ? 3 : 0;
}
// The first character of p that is not a blank.
inline const char* skip_blanks(const char* p) {
    while (is_blank(*p))
        ++p;
    return p;
}
// The length of s without the blanks that end it.
inline size_t length_unblanked(const char* s) {
    size_t n = rt::line_len(s);
    while (n > 0 && is_blank(s[n - 1]))
        --n;
    return n;
}
// Copies at most size-1 characters and always terminates; true when src was cut.
inline bool copy_str(char* dst, int size, const char* src) {
    int i = 0;
    for (; i < size - 1 && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return src[i] != 0;
}
template <int N> inline bool copy_str(char (&dst)[N], const char* src) {
    return copy_str(dst, N, src);
}
// n characters of src into dst (size characters), cut to what it holds; src
// may lie in dst.
inline void copy_chars(char* dst, int size, const char* src, size_t n) {
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    memmove(dst, src, n);
    dst[n] = 0;
}

// ---- Interpreter context ---------------------------------------------------------
struct FLAGS {
    unsigned echo : 1;       // script lines are shown before they run
    unsigned local_echo : 1; // this line began with "@": not shown, echo not confirmed
    unsigned exit : 1;       // the context ends before its next line
    unsigned can_exit : 1;   // a plain exit ends it (clear when permanent)
    unsigned drive_line : 1; // the line is a drive letter and a colon alone ("d:")
    unsigned too_long : 1;   // the line, as read or as expanded, does not fit: not run
    unsigned redirects : 1;  // the line holds < > or | (run_line makes what they ask)
    unsigned chained : 1;    // a script took the running one's place (chain_to)
    unsigned jumped : 1;     // goto ran: a for loop ends
    unsigned in_for : 1;     // a for loop runs its command: another for is refused
    unsigned expanded : 1;   // the line's references are in place: not expanded again
};

// The interpreter context: one for the console, one for each nested script.
struct BATCH_FILE {
    char arguments[line_size];    // the script's argument text, for %1, %2, ...;
                                  // shift is the one thing that changes it
    char command_line[line_size]; // the line being run
    char command[line_size];      // its command word; after a search, the file found
    char parameters[line_size];   // the rest of the line
    char label[label_size];       // the label the line carries, or empty
    char prompt[prompt_size];     // the prompt template
    FLAGS flags;
    rt::Stream* input;  // std_in() at the console; null when a script's file is gone
    rt::Stream* output; // always standard output
    int32_t line;       // lines read so far
};

// ---- Messages ----------------------------------------------------------------------
enum {
    msg_SHOW_HELP,
    msg_WELCOME_TO_CORVEL,
    msg_BAD_COMMAND,
    msg_PAUSE,
    msg_ECHO,
    msg_ECHO2,
    msg_COULD_NOT_OPEN_FILE,
    msg_LABEL_NOT_FOUNT,
    msg_LINE_TOO_LONG,
    msg_OUT_OF_ENV_SPACE,
    msg_OUT_OF_ALIAS_SPACE,
    MESSAGES_COUNT
};
extern const char* const corvel_messages[MESSAGES_COUNT];
extern const char corvel_version[];
extern const char version_line[]; // "\nCorvel %s\n", with corvel_version: ver's, and
                                  // from its second character --version's
// Message msg, whose one conversion is a %s, with name in its place, written
// as a name (rt::fputs_name: on a terminal its control characters show).
void message_naming(rt::Stream* out, int msg, const char* name);

// ---- Built-in commands -----------------------------------------------------------
// A built-in command's handler: reads batch->parameters, writes to batch->output.
using COMMAND_FUNC = void (*)(BATCH_FILE*);
struct COMMAND_ENTRY {
    const char* command_name;
    COMMAND_FUNC func;
};
// The built-in commands, closed by a row of nulls.
extern const COMMAND_ENTRY new_command_table[];

// ---- batch: command loop, prompt, call ---------------------------------------------
// The status of the last external command: a program's exit status (128 plus the
// signal number for one ended by a signal), or 1 when the command was not found,
// could not be started, or named a script that could not be opened;
// interrupt_status once Ctrl-C has ended the scripts. 0 at start; built-in
// commands leave it as it is.
extern int last_status;
// The status after Ctrl-C has ended the running scripts (128 plus SIGINT's
// number, as for a program that Ctrl-C ended on POSIX; the same on DOS).
constexpr int interrupt_status = 130;
// A script line longer than line_size - 1 characters is read to its end and
// dropped: the context's too_long is set and command_line left empty.
void read_line(BATCH_FILE* batch);
// -1 when the line is too long to run: as read (too_long already set) or once
// expanded; too_long is then set and the line empty. 0 otherwise.
int process_line(BATCH_FILE* batch);
// process_line's split, with nothing expanded: the first word of text into
// command (lower-cased, a leading "@" taken off and local_echo set by it), a
// label word into label, the rest into parameters; drive_line set for a text
// that is only a drive letter and a colon. text may be a field of batch.
void split_line(BATCH_FILE* batch, const char* text);
// text on the output, and status 1: what a command that does not run says.
void refuse(BATCH_FILE* batch, const char* text);
// A line marked too_long is not run: the message says so, the status is 1.
int execute_line(BATCH_FILE* batch);
int run_batch(BATCH_FILE* batch);
void rem_func(BATCH_FILE* batch);
void call_func(BATCH_FILE* batch);
// A name given is read as a script whatever its name or content.
int call_batch(BATCH_FILE* batch, const char* name);
// corvel FILE: batch->parameters are the script's arguments; a script that
// Ctrl-C ended sets the status as at the console.
void run_script_file(BATCH_FILE* batch, const char* name);
char* get_prompt(char* str);
// The loop's state as at start-up: no script nested, status 0; for a harness
// that runs many interpreters in one process and may leave one mid-script.
void batch_reset();

// Ctrl-C also at the console, where otherwise it is watched for only while
// scripts run: while on (a for loop), command_interrupted() is true once
// Ctrl-C has come, and the running scripts then end as after any interrupt.
void watch_interrupts(bool on);
// Ctrl-C was read as a key (choice): the running scripts end, as after an
// interrupt, and the console's line ends with status 130.
void break_scripts();

// ---- redir: redirections and pipes ---------------------------------------------------
// One standard handle of a stage as the scan found it: how it is redirected
// (redirect_none, rt::open_read + 1, rt::open_write + 1, rt::open_append + 1,
// or redirect_to_output for 2>&1), and its name, len characters of the text.
struct REDIRECTION {
    const char* name;
    uint16_t len;
    uint8_t how;
};
constexpr uint8_t redirect_none = 0;
constexpr uint8_t redirect_to_output = rt::open_append + 2;
// A stage of a line: its text up to a "|" or the end.
struct STAGE {
    REDIRECTION handle[3]; // standard input, output, error; the last of each kind
    bool error_first;      // 2>&1 came before the last >: error goes where output went then
    bool bad;              // an operator without a name
    bool empty;            // no command, once the redirections are out
    uint16_t next;         // where the next stage starts (after the "|"); 0 for the last
};
// Scans the stage that starts at text (redir.cpp has the rule), and writes its
// text without the redirections into out (a line_size array). Opens nothing.
void scan_stage(const char* text, char* out, STAGE* stage);
// process_line's scan of command_line, for the split: the line itself when it
// holds no operator (< > |), else its first stage without its redirections
// (in the command field). Sets the redirects flag.
const char* scan_line(BATCH_FILE* batch);
// Runs the line that process_line split (what execute_line does), with its
// redirections made first and undone after, or its pipeline. A syntax error
// or a redirection that cannot be made is written on standard error; the line
// is not run and the status is 1.
void run_line(BATCH_FILE* batch);
// A line that process_line has split, run (run_line): in a script with echo
// on it is shown first, unless it began with "@" or is too long to run.
inline void show_and_run(BATCH_FILE* batch) {
    const FLAGS f = batch->flags;
    if (f.echo && !f.local_echo && !f.too_long && batch->input != rt::std_in()) {
        rt::fputs(batch->command_line, batch->output);
        rt::fputs("\n", batch->output);
    }
    run_line(batch);
}
// The newline after a command that is not built in: now, or once the line's
// redirections are undone, or none (a stage of a pipeline but the last).
void command_newline(BATCH_FILE* batch);
// A script named now runs nested (as by call), not in place of the running
// one: a stage of a pipeline.
bool scripts_nest();
// No line running, as at start-up (batch_reset calls it).
void redir_reset();

// ---- for ---------------------------------------------------------------------------
// A line whose first word is "for" (after blanks and an "@", in any case):
// the character of its variable (the one after "%" or "%%" following the
// word), or 0 when none stands there. -1 for any other line.
int for_variable(const char* line);
void for_func(BATCH_FILE* batch);

// ---- cls, ver, path, prompt, choice -------------------------------------------------
void cls_func(BATCH_FILE* batch);
void ver_func(BATCH_FILE* batch);
void path_func(BATCH_FILE* batch);
void prompt_func(BATCH_FILE* batch);
void choice_func(BATCH_FILE* batch);

// ---- exit, goto, if, shift -------------------------------------------------------
void exit_func(BATCH_FILE* batch);
void goto_func(BATCH_FILE* batch);
// What goto keeps of a script between searches given back, as at start-up;
// for a harness that runs many interpreters in one process.
void goto_reset();
void if_func(BATCH_FILE* batch);
void shift_func(BATCH_FILE* batch);

// ---- cd: the working directory and drive -----------------------------------------
void cd_func(BATCH_FILE* batch);
// What a line "d:" does: drive letter becomes the current drive.
void change_drive(BATCH_FILE* batch, char letter);

// ---- cmdln: line editor and history ------------------------------------------------
// Null when keys from a file or a pipe brought more than the line holds:
// the line is not to be run.
char* get_command_line(char* buffer, int buffer_len);
// The prompt just written before the line, kept by the caller until
// get_command_line returns: the editor writes it again when it draws the line
// afresh (after the screen's width has changed).
void command_prompt(const char* shown);
void history_clear(); // history empty and insert mode on, as at start-up

// ---- cv_func: text helpers, % expansion, program search, environment -------------
unsigned char char_in_str(int c, const char* string);
char* str_del(char* source, int count);
char* str_ins(char* dest, const char* src);
char* get_first_param(char* command);
void cursor_left(int count, int clear);

int cv_fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);
// What a file found for a command word is: a program the system starts, a
// native program (one of the system's own kind, POSIX), or a script.
enum class FileKind : unsigned char { script, program, native_program };
// How the case of a run extension counts: any (call takes its name as typed),
// or lower case only (X.EXE, a DOS name in capitals, names no program).
enum class ExtCase : unsigned char { any, lower_only };
// By the extension of its name: .com and .exe a program, .bat and .btm a
// script; any other file by its contents (a native program, else a script).
FileKind file_kind(const char* file, ExtCase ext_case = ExtCase::any);
// On success, with kind, also what the file found is: decided once, by the
// search, which knows it from the extension it tried or from the file itself.
char* cv_searchpath(char* file, FileKind* kind = nullptr);
// A program by file_kind, the extension in lower case.
unsigned char is_binary_executable(const char* file);
int execute_external_binary(const char* file, const char* parameters);

char* get_param(const char* main_str, int param_num);
unsigned char is_number(const char* number);
// Null, and main_str emptied, when a value or the expanded line would not fit.
// With loop_var, the references %V and %%V of a for loop's variable V are
// kept as written.
char* parse_string(char* main_str, const char* parameters, char loop_var = 0);

// 0, or -1 when the entry does not fit or the environment has no room for it.
int set_env(const char* env_name, const char* env_val);
const char* get_envlist();

// ---- alias-cv: alias table -----------------------------------------------------------
char* ltrim(char* str);
void rtrim(char* str);
char* trim(char* str);
void partstrlower(char* str); // lower-cases the first word, up to white space (or echo.)
void aliasprint(rt::Stream* where);
void aliasdel(const char* name);
int aliasadd(const char* name, const char* subst);
void alias_clear(); // every alias removed, as at start-up
const char* alias_get(const char* alias);
// Some alias's replacement text holds c.
bool alias_text_has(char c);
// A count that changes whenever the table changes.
unsigned alias_changes();
// -1 when an expansion would not fit maxlen (the line is then emptied), else 0.
int aliasexpand(char* cmd, int maxlen);
void alias_func(BATCH_FILE* batch);

// ---- echo, pause, set --------------------------------------------------------------------
void echo_func(BATCH_FILE* batch);
void pause_func(BATCH_FILE* batch);
void set_func(BATCH_FILE* batch);
// set NAME VALUE: "Out of environment space" on out, and nothing changed,
// when the environment has no room for it.
void set_variable(rt::Stream* out, const char* name, const char* value);

// ---- While a file command works (batch.cpp) -------------------------------------
// While a CommandWatch lives, Ctrl-C is noted also at the console, where
// otherwise it is only while scripts run; command_interrupted() is then true
// once it has come, and the running scripts end as after any interrupt. The
// status starts at 0 (file_fail makes it 1); a look at files that the system
// refused what it needed (rt::lookup_refused) fails the command when it ends,
// and is named then, unless a failure report of the command (file_fail) has
// named it already.
void watch_command(BATCH_FILE* batch, bool on);
bool command_interrupted();
struct CommandWatch {
    explicit CommandWatch(BATCH_FILE* b) : batch(b) { watch_command(batch, true); }
    ~CommandWatch() { watch_command(batch, false); }
    BATCH_FILE* batch;
    CommandWatch(const CommandWatch&) = delete;
    CommandWatch& operator=(const CommandWatch&) = delete;
};

// ---- The file commands -------------------------------------------------------------
void dir_func(BATCH_FILE* batch);
void type_func(BATCH_FILE* batch);
void copy_func(BATCH_FILE* batch);
void del_func(BATCH_FILE* batch);
void ren_func(BATCH_FILE* batch);
void md_func(BATCH_FILE* batch);
void rd_func(BATCH_FILE* batch);

// ---- What they share (files.cpp) -----------------------------------------------------
// The next word at at (first_word's) into word (line_size), moving at past
// it; with plus, a '+' ends a word too and is a word of its own. False when no
// word is left.
bool next_word(const char*& at, char* word, bool plus = false);
// next_word, which reports "Required parameter missing" when there is none.
bool need_word(BATCH_FILE* batch, const char*& at, char* word);
// A switch of word: "/" (or "/-") and one of letters, in either case; the
// letter in upper case, with rest set after it (and after a ':'), or 0 when
// word is none of them.
char switch_letter(const char* word, const char* letters, const char*& rest);
// The format on the output, each %s argument written as a name
// (rt::fputs_name: on a terminal its control characters show).
void file_say(BATCH_FILE* batch, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "TEXT - NAME" (or "TEXT" without a name) on the output; status 1. After a
// refused look, that is reported in its place (rt::lookup_refused).
void file_fail(BATCH_FILE* batch, const char* text, const char* name = nullptr);
// The question (a format, its %s the name) until one of the keys of answers
// (lower case) is pressed, in either case: that key, lower-cased.
char ask_key(BATCH_FILE* batch, const char* question, const char* name, const char* answers);
// The question until a line that begins with Y or N is typed: true for Y.
bool ask_line(BATCH_FILE* batch, const char* question);

// The directory part of path (its drive too): the characters before its name.
size_t dir_length(const char* path);
// path[0, dir_len) followed by name into out (rt::path_size, which path may
// be); false when it does not fit.
bool join(char* out, const char* path, size_t dir_len, const char* name);
// name into pattern (rt::path_size); a directory (a name that is one, ends in
// a separator or a colon, or is empty) stands for all of it: rt::all_files is
// added, and the result is true.
bool whole_directory(char* pattern, const char* name);
bool has_wildcards(const char* name);
// The name that a rename pattern gives name, as DOS's rename makes it: both
// taken apart at the dot of their extension (when the pattern has one; else
// each is one part), and in each part '?' takes the character at its place,
// '*' the rest of the part from there, any other character stands for
// itself (in the place of one). False when it does not fit size, or is empty.
bool rename_pattern(const char* name, const char* pattern, char* out, int size);

// An entry found, in a list.
struct Match {
    Match* next;
    unsigned long size;
    uint32_t stamp;
    uint8_t attr;
    uint8_t ext; // where the extension begins in name (after its dot)
    char name[1];
};
// "." or "..".
bool is_dot_name(const char* name);
// An entry a search found, into m (with room for its name); next is null.
Match* to_match(Match* m, const rt::FileInfo& info);
// The entries that pattern names and attr lets through (rt::find_first's
// rule), without "." and ".." unless dots, by name. Null with ok false when
// memory runs out (nothing is kept then).
Match* find_matches(const char* pattern, unsigned attr, bool dots, bool& ok);
// keys: letters N (name), E (extension), S (size), D (date), G (directories
// first), each after a '-' the other way; ties by name. "." and ".." first.
Match* sort_matches(Match* list, const char* keys);
void free_matches(Match* list);
// The pass of a command over the files of a pattern: each, in the order of
// their names, with path (the entry in pattern's directory), its name (where
// it stands in path), and whether there are more than one; until Ctrl-C.
// None found is reported ("File not found", with name when it is given), and
// so is memory that runs out.
using EachFile = void (*)(BATCH_FILE* batch, const char* path, const char* name, bool many,
                          void* ctx);
void for_each_file(BATCH_FILE* batch, const char* pattern, unsigned attr, const char* name,
                   EachFile each, void* ctx);
// md and rd: op on the one name of the parameters, and failure reported.
void name_command(BATCH_FILE* batch, int (*op)(const char*), const char* failure);
