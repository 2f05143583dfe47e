// The set command.
#include "corvel.h"

namespace {
constexpr int var_size = 80; // a name holds at most 79 characters

void show_variable(rt::Stream* out, const char* name) {
    const char* value = rt::getenv(name);
    if (value)
        rt::fprintf(out, "%%%s%%=[%s]\n", name, value);
    else
        rt::fprintf(out, "%%%s%% not in enviroment.\n", name);
}

} // namespace

void set_variable(rt::Stream* out, const char* name, const char* value) {
    if (set_env(name, value) < 0)
        rt::fputs(corvel_messages[msg_OUT_OF_ENV_SPACE], out);
}

// set                  list the environment
// set NAME             show one variable
// set NAME=value       set (an empty value keeps NAME defined)
// set NAME value       set, without "="
// Names are upper-cased. A name longer than 79 characters is refused whole:
// nothing is set or shown, since a cut name would reach another variable.
// A variable that the environment has no room for is reported and not set.
void set_func(BATCH_FILE* batch) {
    rt::Stream* out = batch->output;
    const char* params = batch->parameters;
    char var[var_size];
    char content[env_entry_size];

    if (!*params) {
        // Without room for the block the entries are listed one by one, so
        // the listing is never silently empty.
        if (const char* block = get_envlist()) {
            for (const char* e = block; *e; e += strlen(e) + 1)
                rt::fprintf(out, "%s\n", e);
        } else {
            for (int i = 0; const char* e = rt::env_entry(i); ++i)
                rt::fprintf(out, "%s\n", e);
        }
        return;
    }

    const char* eq = rt::line_chr(params, '=');
    if (eq) {
        // The entry is built in content straight from the line: the name
        // without its blanks, upper-cased, "=", the value without the blanks
        // before it.
        while (is_blank(*params))
            ++params;
        const char* name_end = eq;
        while (name_end > params && is_blank(name_end[-1]))
            --name_end;
        const size_t name_len = size_t(name_end - params);
        if (!name_len || name_len >= size_t(var_size))
            return;
        const char* value = eq + 1;
        while (is_blank(*value))
            ++value;
        memcpy(content, params, name_len);
        content[name_len] = 0;
        str_upper(content);
        content[name_len] = '=';
        if (copy_str(content + name_len + 1, int(sizeof content - name_len - 1), value) ||
            rt::putenv(content) < 0)
            rt::fputs(corvel_messages[msg_OUT_OF_ENV_SPACE], out);
        return;
    }

    copy_str(content, params);
    if (copy_str(var, get_first_param(content)) || !var[0])
        return;
    str_upper(var);
    if (content[0])
        set_variable(out, var, content);
    else
        show_variable(out, var);
}
