// The environment: the layer's own table of "NAME=value" entries, in order.
// Each entry is a heap copy owned by the table; the pointer array always ends
// in a null pointer, so it can be handed to a started program as it is.
#include <string.h>

#include "rtcommon.h"

namespace {

char** table = nullptr; // count entries and a null pointer
int count = 0;
int capacity = 0; // entries the array holds besides its null pointer

// Length of the name of an entry, or -1 when it has no '='.
int name_length(const char* entry) {
    const char* eq = strchr(entry, '=');
    return eq ? int(eq - entry) : -1;
}

int find(const char* name, size_t len) {
    for (int i = 0; i < count; ++i)
        if (strncmp(table[i], name, len) == 0 && table[i][len] == '=')
            return i;
    return -1;
}

// Room for one more entry; false when memory runs out (the table unchanged).
bool reserve_one() {
    if (count < capacity)
        return true;
    const int grown = capacity ? capacity * 2 : 16;
    char** bigger = static_cast<char**>(rt::malloc(sizeof(char*) * size_t(grown + 1)));
    if (!bigger)
        return false;
    for (int i = 0; i < count; ++i)
        bigger[i] = table[i];
    bigger[count] = nullptr;
    rt::free(table);
    table = bigger;
    capacity = grown;
    return true;
}

} // namespace

namespace rt_common {

char* const* env_vector() {
    static char* const empty[] = {nullptr};
    return table ? table : empty;
}

void env_clear() {
    for (int i = 0; i < count; ++i)
        rt::free(table[i]);
    rt::free(table);
    table = nullptr;
    count = capacity = 0;
}

} // namespace rt_common

namespace rt {

const char* getenv(const char* name) {
    if (!name || strchr(name, '='))
        return nullptr;
    const size_t len = strlen(name);
    const int i = find(name, len);
    return i < 0 ? nullptr : table[i] + len + 1;
}

// An entry without '=' or with an empty name is not a variable: nothing
// changes and the result is -1.
int putenv(const char* entry) {
    if (!entry)
        return -1;
    const int len = name_length(entry);
    if (len <= 0)
        return -1;
    const size_t size = strlen(entry) + 1;
    char* copy = static_cast<char*>(rt::malloc(size));
    if (!copy)
        return -1;
    memcpy(copy, entry, size);
    const int i = find(entry, size_t(len));
    if (i >= 0) {
        rt::free(table[i]);
        table[i] = copy;
        return 0;
    }
    if (!reserve_one()) {
        rt::free(copy);
        return -1;
    }
    table[count++] = copy;
    table[count] = nullptr;
    return 0;
}

const char* env_entry(int index) {
    return index >= 0 && index < count ? table[index] : nullptr;
}

} // namespace rt
