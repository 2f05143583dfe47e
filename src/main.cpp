// Start-up, switches and the message table.
#include "corvel.h"

const char corvel_version[] = "version 0.1 beta";
const char version_line[] = "\nCorvel %s\n";

const char* const corvel_messages[] = {
    // msg_SHOW_HELP
    "\nCorvel (%s)\n\n"
    "  /E:nnnnn        Sets the initial environment size to nnnnn bytes.\n"
    "  /L:nnnn         Specifies internal buffers length (requires /P as well).\n"
    "  /U:nnn          Specifies the input buffer length (requires /P as well).\n"
    "  /P              Makes the new Command Interpreter permanent (can't exit).\n"
    "  /Y              Steps through the batch program specified by /C or /K.\n"
    "  /C command      Executes the specified command and returns.\n"
    "  /K command      Executes the specified command and continues running.\n"
    "\n",
    // msg_WELCOME_TO_CORVEL
    "\nCorvel (%s)\nA small command interpreter for DOS.\n\n",
    // msg_BAD_COMMAND
    "Bad command or file name. (%s)\n",
    // msg_PAUSE
    "Press any key to continue . . .\n",
    // msg_ECHO
    "Echo is %s.\n",
    // msg_ECHO2
    "Echo is now %s.\n",
    // msg_COULD_NOT_OPEN_FILE
    "Could not open batch file (%s)\n",
    // msg_LABEL_NOT_FOUNT
    "Label not found (%s).\n",
    // msg_LINE_TOO_LONG
    "Line too long, not run.\n",
    // msg_OUT_OF_ENV_SPACE
    "Out of environment space\n",
    // msg_OUT_OF_ALIAS_SPACE
    "Out of alias space\n",
};
static_assert(sizeof corvel_messages / sizeof corvel_messages[0] == MESSAGES_COUNT,
              "one message per msg_ identifier");

void message_naming(rt::Stream* out, int msg, const char* name) {
    const char* text = corvel_messages[msg];
    const char* at = rt::line_chr(text, '%');
    char head[40]; // what stands before the %s
    copy_chars(head, sizeof head, text, size_t(at - text));
    rt::fputs(head, out);
    rt::fputs_name(name, out);
    rt::fputs(at + 2, out);
}

namespace {

bool is_version_switch(const char* arg) {
    return strcmp(arg, "--version") == 0;
}

bool is_help_switch(const char* arg) {
    return strcmp(arg, "/?") == 0 || strcmp(arg, "-?") == 0 || strcmp(arg, "--help") == 0;
}

// Appends c to the collected line while it has room; len counts every
// character given, so that a line that does not fit is known.
[[gnu::always_inline]] inline void put_char(char* line, int& len, char c) {
    if (len < line_size - 1)
        line[len] = c;
    ++len;
}

// Appends the words from argv[first] on, each followed by one blank. The
// first is taken as it is, since it may hold a whole command line (/C "ls
// -l"), unless they are words of a script (words: then every word is treated
// alike, and the last has no blank after it). A later word that holds a blank
// or a tab, or is empty, was one word for whoever started the interpreter,
// and stays one for a program started by the line: it is put in double
// quotes, a quote in it written \", and the closing quote goes before any
// backslashes it ends with (a backslash before a quote would make that a
// quote of the word). False when the line does not fit: it is not to be run.
// The blank after the last word may be left off for the line to fit, since
// it adds nothing to it.
bool collect_command_line(char* line, int argc, char** argv, int first, bool words = false) {
    int len = 0;
    for (int i = first; i < argc; ++i) {
        const char* s = argv[i];
        const bool quote = (words || i > first) && (!*s || strpbrk(s, rt::tail_blanks));
        const char* close = s + strlen(s); // where the closing quote goes
        while (quote && close > s && close[-1] == '\\')
            --close;
        if (quote)
            put_char(line, len, '"');
        for (const char* p = s;; ++p) {
            if (quote && p == close)
                put_char(line, len, '"');
            if (!*p)
                break;
            if (quote && *p == '"')
                put_char(line, len, '\\');
            put_char(line, len, *p);
        }
        if (!words || i + 1 < argc)
            put_char(line, len, ' ');
    }
    line[len < line_size ? len : line_size - 1] = 0;
    // The last of line_size characters may be that final blank.
    return words ? len < line_size : len <= line_size;
}

} // namespace

int corvel_main(int argc, char** argv) {
    if (argc == 2 && is_help_switch(argv[1])) {
        rt::printf(corvel_messages[msg_SHOW_HELP], corvel_version);
        return 0;
    }
    if (argc == 2 && is_version_switch(argv[1])) {
        rt::printf(version_line + 1, corvel_version);
        return 0;
    }

    // -c as the first word is /C, as programs that run $SHELL -c LINE want.
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] == 'c' && !argv[1][2])
        argv[1][0] = '/';

    // corvel FILE [args]: the script runs as call runs one, with the
    // other words as its arguments, and the interpreter ends after it. A
    // switch begins with '/' or '-', but where names begin with '/', one
    // holding a second '/' is a path.
    const char* first = argc > 1 ? argv[1] : "-";
    const bool script =
        first[0] != '-' && (first[0] != '/' || (rt::root_slash && strchr(first + 1, '/')));

    BATCH_FILE main_batch;
    memset(&main_batch, 0, sizeof main_batch);
    copy_str(main_batch.prompt, "$P$G");
    main_batch.input = rt::std_in();
    main_batch.output = rt::std_out();
    main_batch.flags.echo = 1;
    main_batch.flags.can_exit = 1;

    if (script) {
        if (collect_command_line(main_batch.parameters, argc, argv, 2, true)) {
            run_script_file(&main_batch, argv[1]);
        } else {
            main_batch.flags.too_long = 1;
            execute_line(&main_batch);
        }
        return last_status;
    }

    int run_interpreter = 1;
    int booting = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '/')
            continue;
        const char letter = to_lower(argv[i][1]);
        if (letter == 'c' || letter == 'k') {
            if (letter == 'c')
                run_interpreter = 0;
            if (!collect_command_line(main_batch.command_line, argc, argv, i + 1))
                main_batch.flags.too_long = 1;
            break;
        }
        if (letter == 'p') {
            booting = 1;
            main_batch.flags.can_exit = 0;
        }
    }

    if (run_interpreter)
        rt::fprintf(main_batch.output, corvel_messages[msg_WELCOME_TO_CORVEL], corvel_version);
    if (booting)
        set_env("COMSPEC", argv[0]);
    if (main_batch.command_line[0]) { // one too long is only reported
        process_line(&main_batch);
        run_line(&main_batch);
    }
    if (run_interpreter)
        run_batch(&main_batch);
    return last_status;
}

int corvel_status() {
    return last_status;
}
