// The alias table, alias expansion and the alias command.
#include "corvel.h"

namespace {
// One alias: a node of the list of names and their replacement texts.
struct TAlias {
    char* name;    // owned; never holds "="; may be empty
    char* subst;   // owned; may be empty
    uint16_t used; // generation of the last substitution, 0 when new
    TAlias* next;
};

// Kept in descending name order, so a longer name stands before its prefixes.
TAlias* first;
TAlias* last;
// The generation of the line being expanded: an alias whose used equals it has
// been substituted in this line already. Advanced once per line; never 0
// while a line is expanded, so a new node (used 0) is always eligible.
uint16_t useFlag;
// Advanced by every change of the table.
unsigned changes = 0;

char* heap_copy(const char* s) {
    const size_t n = strlen(s) + 1;
    char* p = static_cast<char*>(rt::malloc(n));
    if (p)
        memcpy(p, s, n);
    return p;
}
} // namespace

char* ltrim(char* str) {
    while (is_space(*str))
        ++str;
    return str;
}

void rtrim(char* str) {
    size_t n = strlen(str);
    while (n > 0 && is_space(str[n - 1]))
        --n;
    str[n] = 0;
}

char* trim(char* str) {
    rtrim(str);
    return ltrim(str);
}

// Of echo.TEXT only echo. : its text keeps its case. Only a word that has
// come as far as the character after "echo" can be one.
void partstrlower(char* str) {
    const char* const start = str;
    const char* const after_echo = str + (*str == '@') + 4;
    for (; *str && !is_space(*str); ++str) {
        if (str == after_echo && echo_text(start))
            return;
        *str = to_lower(*str);
    }
}

void aliasprint(rt::Stream* where) {
    for (TAlias* a = first; a; a = a->next)
        rt::fprintf(where, "%s=%s\n", a->name, a->subst);
    rt::fputs("\n", where);
}

void aliasdel(const char* name) {
    ++changes;
    TAlias* prev = nullptr;
    for (TAlias* a = first; a; prev = a, a = a->next) {
        if (strcmp(a->name, name) != 0)
            continue;
        (prev ? prev->next : first) = a->next;
        if (a == last)
            last = prev;
        rt::free(a->name);
        rt::free(a->subst);
        rt::free(a);
        return;
    }
}

// Replacing keeps the node's name and place and stores the text as given; a
// new alias has the first word of its text lower-cased. On -1 (out of memory)
// the table is exactly as it was.
int aliasadd(const char* name, const char* subst) {
    ++changes;
    for (TAlias* a = first; a; a = a->next) {
        if (strcmp(a->name, name) != 0)
            continue;
        char* copy = heap_copy(subst);
        if (!copy)
            return -1;
        rt::free(a->subst);
        a->subst = copy;
        return 0;
    }

    TAlias* node = static_cast<TAlias*>(rt::malloc(sizeof(TAlias)));
    if (!node)
        return -1;
    node->next = nullptr;
    node->name = heap_copy(name);
    if (!node->name) {
        rt::free(node);
        return -1;
    }
    node->subst = heap_copy(subst);
    if (!node->subst) {
        rt::free(node->name);
        rt::free(node);
        return -1;
    }
    partstrlower(node->subst);
    node->used = 0;

    TAlias* prev = nullptr;
    for (TAlias* a = first; a; prev = a, a = a->next) {
        if (strcmp(a->name, name) < 0) {
            node->next = a;
            (prev ? prev->next : first) = node;
            return 0;
        }
    }
    (last ? last->next : first) = node;
    last = node;
    return 0;
}

// Every alias removed, as at start-up: the table of a fresh interpreter for a
// harness that runs many in one process.
void alias_clear() {
    while (first) {
        TAlias* next = first->next;
        rt::free(first->name);
        rt::free(first->subst);
        rt::free(first);
        first = next;
    }
    last = nullptr;
    useFlag = 0;
    ++changes;
}

const char* alias_get(const char* alias) {
    for (TAlias* a = first; a; a = a->next)
        if (rt::equal_blind(a->name, alias))
            return a->subst;
    return nullptr;
}

unsigned alias_changes() {
    return changes;
}

bool alias_text_has(char c) {
    for (TAlias* a = first; a; a = a->next)
        if (strchr(a->subst, c))
            return true;
    return false;
}

// Only the head of the line is replaced, each alias at most once per line, so
// self-referring and cyclic aliases end. A result that would not fit in maxlen
// characters with its terminator empties the line.
int aliasexpand(char* cmd, int maxlen) {
    if (++useFlag == 0) {
        for (TAlias* a = first; a; a = a->next)
            a->used = 0;
        useFlag = 1;
    }

    size_t start = 0;
    while (is_space(cmd[start]))
        ++start;
    if (cmd[start] == '*') {
        ++start;
        while (is_space(cmd[start]))
            ++start;
        memmove(cmd, cmd + start, strlen(cmd + start) + 1);
        return 0;
    }
    partstrlower(cmd + start);
    if (start)
        memmove(cmd, cmd + start, strlen(cmd + start) + 1);

    for (bool expanded = first != nullptr; expanded;) {
        expanded = false;
        for (TAlias* a = first; a; a = a->next) {
            const size_t name_len = strlen(a->name);
            if (a->used == useFlag || strncmp(cmd, a->name, name_len) != 0)
                continue;
            if (cmd[name_len] && !is_space(cmd[name_len]))
                continue;
            const size_t len = strlen(cmd);
            const size_t subst_len = strlen(a->subst);
            if (len - name_len + subst_len >= size_t(maxlen)) {
                cmd[0] = 0;
                return -1;
            }
            memmove(cmd + subst_len, cmd + name_len, len - name_len + 1);
            memcpy(cmd, a->subst, subst_len);
            a->used = useFlag;
            expanded = true;
        }
    }
    return 0;
}

// alias                 list the table
// alias NAME            show one replacement ("(null)" when there is none)
// alias NAME=           remove
// alias NAME=TEXT       define or replace
void alias_func(BATCH_FILE* batch) {
    const char* params = batch->parameters;
    if (!*params) {
        aliasprint(batch->output);
        return;
    }
    const char* eq = strchr(params, '=');
    if (!eq) {
        const char* subst = alias_get(params);
        rt::fputs(subst ? subst : "(null)", batch->output);
        rt::fputs("\n", batch->output);
        return;
    }
    char name[line_size];
    char value[line_size];
    const size_t name_len = size_t(eq - params);
    memcpy(name, params, name_len);
    name[name_len] = 0;
    copy_str(value, eq + 1);
    partstrlower(name);
    if (!value[0])
        aliasdel(name);
    else if (aliasadd(name, trim(value)) < 0)
        rt::fputs(corvel_messages[msg_OUT_OF_ALIAS_SPACE], batch->output);
}
