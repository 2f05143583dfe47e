// Text helpers, the editor's cursor helper, % expansion, program search and
// launch, and the environment operations behind set.
#include "corvel.h"

// ==== Text helpers ===============================================================

// The NUL character is found in every text: callers rely on the terminator
// ending a name (percent expansion) and on 0 testing as a line end (editor).
unsigned char char_in_str(int c, const char* string) {
    const char ch = char(c & 0xff);
    while (*string && *string != ch)
        ++string;
    return *string == ch;
}

char* str_del(char* source, int count) {
    const size_t len = strlen(source);
    if (count > 0 && size_t(count) <= len)
        memmove(source, source + count, len - count + 1);
    return source;
}

// The caller provides room for both texts; src must not lie inside dest.
char* str_ins(char* dest, const char* src) {
    const size_t a = strlen(dest);
    const size_t b = strlen(src);
    memmove(dest + b, dest, a + 1);
    memcpy(dest, src, b);
    return dest;
}

namespace {
// The word get_first_param returns, which its callers copy at once; between
// those uses parse_string builds its line here.
char temp[first_param_size];
} // namespace

// The word is cut to what temp holds; the rest, without the blanks around
// it, is what follows the whole word.
char* get_first_param(char* command) {
    const Word w = first_word(command, WordEnd::comma);
    copy_chars(temp, sizeof temp, w.start, size_t(w.end - w.start));
    const size_t rest_len = length_unblanked(w.rest);
    memmove(command, w.rest, rest_len);
    command[rest_len] = 0;
    return temp;
}

// ==== Cursor helper of the line editor ===============================================

// Moving past column 1 goes on from the last column of the row above; the width
// is the console's, so a wider or narrower terminal lands on the right cell.
void cursor_left(int count, int clear) {
    const int cols = rt::screen_cols();
    auto move = [cols](int n) {
        int x = rt::wherex() - n;
        int y = rt::wherey();
        while (x <= 0) {
            x += cols;
            --y;
        }
        rt::gotoxy(x, y);
    };
    move(count);
    if (clear) {
        for (int i = 0; i < count; ++i)
            rt::printf(" ");
        rt::fflush(rt::std_out());
        move(count);
        rt::fflush(rt::std_out());
    }
}

// ==== Program search and launch ========================================================

namespace {
constexpr int drive_size = 3;              // a letter, a colon and the terminator
constexpr int part_size = rt::max_path;    // a directory, a name, a candidate
constexpr int ext_size = rt::max_path - 1; // an extension with its dot

// One search: the parts of the name being searched for, and the candidate
// built from them. TRY_EACH_EXT and the walk along PATH read d, p and f as the
// split and the current PATH entry left them.
struct SEARCH {
    char d[drive_size];  // drive: a letter and a colon
    char p[part_size];   // directory; along PATH, the current entry
    char f[part_size];   // name, without extension
    char e[ext_size];    // extension, with its leading dot
    char buf[part_size]; // the candidate full name
    FileKind kind;       // what TRY_EACH_EXT found
};
// Module-level, not on the stack: a search runs at the deepest nesting of
// scripts too, where the small DOS stack cannot spare another kilobyte.
SEARCH search;

// The argument vector of a started program, rewritten before every start.
const char* args[3];

// Copies n characters of src into an array of size characters; false when
// they do not fit (the array is then left empty).
bool copy_part(char* dst, int size, const char* src, size_t n) {
    if (n >= size_t(size)) {
        dst[0] = 0;
        return false;
    }
    memcpy(dst, src, n);
    dst[n] = 0;
    return true;
}

// cv_fnsplit; fits is cleared when a part does not fit its array (the sizes
// above).
int split_parts(const char* path, char* drive, char* dir, char* name, char* ext, bool& fits) {
    const rt::NameParts s = rt::split_name(path, rt::SplitRule::search);
    fits = copy_part(drive, drive_size, s.drive.at, s.drive.n);
    fits &= copy_part(dir, part_size, s.dir.at, s.dir.n);
    fits &= copy_part(name, part_size, s.name.at, s.name.n);
    fits &= copy_part(ext, ext_size, s.ext.at, s.ext.n);
    return s.bits;
}

// The kind of a name that ends in the i-th run extension.
FileKind extension_kind(int i) {
    return i < rt::program_extensions ? FileKind::program : FileKind::script;
}

bool passes(const char* candidate) {
    return rt::access(candidate, rt::exec_ok) == 0;
}

// Merges the drive, directory and name of s with ext into the candidate; when
// it passes the executable test it is copied into file (rt::max_path
// characters), which is returned. Null otherwise.
char* try_candidate(SEARCH& s, const char* ext, char* file) {
    if (rt::fnmerge(s.buf, sizeof s.buf, s.d, s.p, s.f, ext) != 0 || !passes(s.buf))
        return nullptr;
    copy_str(file, rt::max_path, s.buf);
    return file;
}

// Tries the name of s with each run extension in turn, in the directory of s
// (the extension of s is not used), and then the name as it is, which counts
// only when it is a program of the system's own (never on DOS): so "ls" finds
// a program "ls" where no "ls.com" ... "ls.btm" stands before it. file as for
// try_candidate; s.kind says what was found.
char* TRY_EACH_EXT(SEARCH& s, char* file) {
    if (rt::fnmerge(s.buf, sizeof s.buf, s.d, s.p, s.f, "") != 0)
        return nullptr;
    const int n = rt::run_extension_count;
    const int at = rt::find_runnable(s.buf, sizeof s.buf, rt::run_extensions, n, true);
    if (at < 0)
        return nullptr;
    s.kind = at < n ? extension_kind(at) : FileKind::native_program;
    copy_str(file, rt::max_path, s.buf);
    return file;
}

// Copies the next entry of a PATH value into dir (size characters) and moves
// at past it; false when no entry is left. An empty entry (a leading
// separator, or two in a row) is the current directory; a separator at the
// very end adds none. Entries too long for dir are passed over.
bool next_path_entry(const char*& at, char* dir, int size) {
    const char separator = rt::path_list_separator();
    while (*at) {
        const char* end = strchr(at, separator);
        if (!end)
            end = at + strlen(at);
        const bool fits = copy_part(dir, size, at, size_t(end - at));
        at = *end ? end + 1 : end;
        if (fits)
            return true;
    }
    return false;
}
} // namespace

// By the program search's own rule (rt::SplitRule::search), which
// cv_searchpath splits by: a backslash wins over a slash wherever each
// stands, and all before the first colon is the drive. drive holds
// drive_size characters, dir and name part_size, ext ext_size; a part that
// does not fit is left empty.
int cv_fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
    bool fits;
    return split_parts(path, drive, dir, name, ext, fits);
}

// file has room for rt::max_path characters; on success it holds the full
// name found. A name that does not fit the search arrays, or whose first colon
// stands after more than one character, is not found.
// A name with an extension of its own gets its kind from file_kind, only when
// it is asked for: the contents of a file are read once per line, and a
// script named at the console is searched for again by call_batch, which
// needs no kind for it.
char* cv_searchpath(char* file, FileKind* kind) {
    SEARCH& s = search;
    const char* path = rt::getenv("PATH");
    const char* colon = strchr(file, ':');
    if (strlen(file) >= sizeof s.buf || (colon && colon - file > 1))
        return nullptr;
    bool fits;
    const int bits = split_parts(file, s.d, s.p, s.f, s.e, fits);
    if (!fits)
        return nullptr;
    const bool has_ext = bits & rt::split_extension;
    const bool has_dir = bits & rt::split_directory;
    // ".", ".." (dots alone) name directories, never a program or a script.
    if (!s.f[strspn(s.f, ".")] && strcmp(s.e, ".") == 0)
        return nullptr;

    char* found = nullptr;
    if (has_dir)
        found = !has_ext ? TRY_EACH_EXT(s, file) : passes(file) ? file : nullptr;
    // Otherwise the current directory (the split left the directory empty),
    // then each PATH entry, with an extension or without.
    const char* at = path ? path : "";
    if (!has_dir)
        do
            found = has_ext ? try_candidate(s, s.e, file) : TRY_EACH_EXT(s, file);
        while (!found && next_path_entry(at, s.p, sizeof s.p));
    if (found && kind)
        *kind = has_ext ? file_kind(file) : s.kind;
    return found;
}

// The one decision of what a file is, but for the names TRY_EACH_EXT finds,
// whose kind it knows from the extension it tried.
FileKind file_kind(const char* file, ExtCase ext_case) {
    // The extension is the end of the name: a text of its own.
    const char* ext = rt::split_name(file, rt::SplitRule::runtime).ext.at;
    for (int i = 0; i < rt::run_extension_count; ++i)
        if (rt::equal_blind(ext, rt::run_extensions[i]))
            return ext_case == ExtCase::lower_only && strcmp(ext, rt::run_extensions[i]) != 0
                       ? FileKind::script
                       : extension_kind(i);
    return rt::is_native_program(file) ? FileKind::native_program : FileKind::script;
}

// The search appends the extensions in lower case and the command word
// arrives lower-cased, so a program found for a command word passes.
unsigned char is_binary_executable(const char* file) {
    return file_kind(file, ExtCase::lower_only) != FileKind::script;
}

// The parameter text goes to the program whole, as its command tail (on POSIX
// the runtime splits it into words); an empty one gives none. A program that
// ran returns its status without any report.
int execute_external_binary(const char* file, const char* parameters) {
    args[0] = file;
    args[1] = parameters && parameters[0] ? parameters : nullptr;
    args[2] = nullptr;
    const int result = rt::spawnv(rt::p_wait, file, args);
    if (result == -1)
        rt::perror("Internal error");
    return result;
}

// ==== Percent expansion ====================================================================
// (get_param, is_number, parse_string)

namespace {
char buffer[line_size]; // the word get_param returns

// Characters that end the name of a % reference; the terminator ends it too.
constexpr bool ends_reference(char c) {
    switch (c) {
    case 0:
    case ' ':
    case '%':
    case '\\':
    case '/':
    case '+':
    case '-':
    case ',':
    case '.':
    case ';':
    case '`':
    case '\'':
    // No variable's name holds these in practice: "%1", [%1], (%1), %1==x,
    // %1>f and the like keep the text after the reference.
    case '"':
    case '=':
    case '[':
    case ']':
    case '(':
    case ')':
    case '<':
    case '>':
    case '|':
    case '\t':
        return true;
    default:
        return false;
    }
}

// The decimal value of a text of digits; -1 when it does not fit an int.
int digits_value(const char* s) {
    const int int_max = int(~0u >> 1);
    int n = 0;
    for (; *s; ++s) {
        const int d = *s - '0';
        if (n > (int_max - d) / 10)
            return -1;
        n = n * 10 + d;
    }
    return n;
}
} // namespace

// Words are runs of non-blanks (a comma is an ordinary character here). A text
// that ends in blanks has one more, empty word after its last one.
char* get_param(const char* main_str, int param_num) {
    buffer[0] = 0;
    if (param_num <= 0)
        return nullptr;
    int found = 0;
    while (*main_str && found < param_num) {
        const Word w = first_word(main_str, WordEnd::blank);
        copy_chars(buffer, sizeof buffer, w.start, size_t(w.end - w.start));
        main_str = w.end;
        ++found;
    }
    if (!*main_str && found != param_num)
        return nullptr;
    return buffer;
}

unsigned char is_number(const char* number) {
    if (!number)
        return 0;
    for (; *number; ++number)
        if (!is_digit(*number))
            return 0;
    return 1;
}

namespace {
// The value a reference names (name is upper-cased for a variable); null
// for none. The argument text begins with the script's name, so that %0 is
// its first word, %1 the second, and so on.
const char* reference_value(char* name, const char* parameters) {
    if (is_number(name)) {
        const int number = *name ? digits_value(name) : -1;
        return number < 0 || number >= line_size ? nullptr : get_param(parameters, number + 1);
    }
    str_upper(name);
    return rt::getenv(name);
}
} // namespace

// main_str is always a line_size array (a command_line). A value of more than
// value_size - 1 characters, or one that would take the line past line_size - 1,
// is not cut: the line is emptied and the result is null, since a line run
// with part of a value (a PATH cut short) would do something else than written.
// %% inserts one %. A reference without a value (a word beyond the last, an
// empty name, an unset variable) inserts nothing. Inserted values, and that
// %, are not scanned again. Text kept as written takes no more room than it
// did.
// The line is built in one pass: what is done stands in temp, what is yet to
// scan in main_str from in, and their lengths together are the length the
// line has at that point, which a value is measured against.
char* parse_string(char* main_str, const char* parameters, char loop_var) {
    if (!rt::line_chr(main_str, '%'))
        return main_str;
    char* const expanded = temp;
    size_t done = 0;
    const char* in = main_str;
    char name[value_size];
    while (*in) {
        if (*in != '%') {
            expanded[done++] = *in++;
            continue;
        }
        // A for loop's %V or %%V goes as it is, in one piece.
        if (const size_t kept = loop_var ? loop_reference(in, loop_var) : 0) {
            memcpy(expanded + done, in, kept);
            done += kept;
            in += kept;
            continue;
        }
        ++in;
        int n = 0;
        for (; !ends_reference(*in); ++in)
            if (n < value_size - 1)
                name[n++] = *in;
        name[n] = 0;
        const char* value = !n && *in == '%' ? "%" : reference_value(name, parameters);
        if (*in == '%')
            ++in;
        if (!value)
            continue;
        const size_t len = strlen(value);
        if (len >= size_t(value_size) || len + done + strlen(in) > size_t(line_size - 1)) {
            main_str[0] = 0;
            return nullptr;
        }
        memcpy(expanded + done, value, len);
        done += len;
    }
    expanded[done] = 0;
    return strcpy(main_str, expanded);
}

// ==== Environment ========================================================================
// (set_env, get_envlist)

namespace {
char* env_block; // the last block given by get_envlist
} // namespace

// A pair that does not fit the entry buffer is not set: a cut value would be
// silently wrong.
int set_env(const char* env_name, const char* env_val) {
    static char temp[env_entry_size];
    const size_t name_len = strlen(env_name);
    const size_t val_len = strlen(env_val);
    if (name_len + 1 + val_len >= sizeof temp)
        return -1;
    memcpy(temp, env_name, name_len);
    temp[name_len] = '=';
    memcpy(temp + name_len + 1, env_val, val_len + 1);
    return rt::putenv(temp);
}

// The block lives on the heap until the next call, which replaces it. Null
// when it cannot be allocated (a large environment in a small heap).
const char* get_envlist() {
    rt::free(env_block);
    env_block = nullptr;
    size_t size = 1;
    for (int i = 0; const char* e = rt::env_entry(i); ++i)
        size += strlen(e) + 1;
    env_block = static_cast<char*>(rt::malloc(size));
    if (!env_block)
        return nullptr;
    char* p = env_block;
    for (int i = 0; const char* e = rt::env_entry(i); ++i) {
        const size_t len = strlen(e) + 1;
        memcpy(p, e, len);
        p += len;
    }
    *p = 0;
    return env_block;
}
