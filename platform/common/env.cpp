// The environment: the layer's own table of "NAME=value" entries, in order.
// Each entry is a heap copy owned by the table; the pointer array always ends
// in a null pointer, so it can be handed to a started program as it is.
//
// Names are found through an index beside the table: open addressing (linear
// probing) over one array of slots, each holding an entry's position plus one
// (0: empty), at most three quarters full. Slots are 16 bits wide while the
// positions fit, which keeps the index small in the DOS heap. A slot once
// filled stays filled until an entry is removed, which builds the index
// afresh (it is seldom: prompt alone removes PROMPT). The index only speeds the
// search: without memory for it (a large environment in a small heap) the
// table is searched entry by entry, with the same results.
#include <stdint.h>
#include <string.h>

#include "rtcommon.h"

namespace {

char** table = nullptr; // count entries and a null pointer
int count = 0;
int capacity = 0; // entries the array holds besides its null pointer

// The index: one of the two arrays, or neither.
uint16_t* narrow = nullptr;
uint32_t* wide = nullptr;
unsigned slot_count = 0; // a power of two; 0 without an index
// Without an index, the entry count at which building one is tried again.
int retry_at = 0;
constexpr unsigned min_slots = 16;
constexpr unsigned narrow_limit = 0xffff; // the largest position + 1 a narrow slot holds

bool has_index() {
    return rt::roomy && slot_count != 0;
}
uint32_t slot(unsigned at) {
    return narrow ? narrow[at] : wide[at];
}
void set_slot(unsigned at, uint32_t v) {
    if (narrow)
        narrow[at] = uint16_t(v);
    else
        wide[at] = v;
}
// The index may hold `entries` entries (and an empty slot besides).
bool index_holds(int entries) {
    return has_index() && 4u * unsigned(entries) <= 3u * slot_count &&
           (wide || unsigned(entries) <= narrow_limit);
}
void drop_index() {
    rt::free(narrow);
    rt::free(wide);
    narrow = nullptr;
    wide = nullptr;
    slot_count = 0;
}

// Length of the name of an entry, or -1 when it has no '='.
int name_length(const char* entry) {
    const char* eq = rt::line_chr(entry, '=');
    return eq ? int(eq - entry) : -1;
}

// FNV-1a over the name's bytes.
uint32_t hash_name(const char* name, size_t len) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; ++i)
        h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
    return h;
}

bool names_equal(const char* entry, const char* name, size_t len) {
    return strncmp(entry, name, len) == 0 && entry[len] == '=';
}

// The slot of name in the index: the one that holds its entry, or the empty
// one where it would go.
unsigned probe(const char* name, size_t len, uint32_t hash) {
    const unsigned mask = slot_count - 1;
    unsigned at = hash & mask;
    for (uint32_t s; (s = slot(at)) != 0 && !names_equal(table[s - 1], name, len);)
        at = (at + 1) & mask;
    return at;
}

int find(const char* name, size_t len, uint32_t hash) {
    if (has_index()) {
        const uint32_t s = slot(probe(name, len, hash));
        return s ? int(s - 1) : -1;
    }
    for (int i = 0; i < count; ++i)
        if (names_equal(table[i], name, len))
            return i;
    return -1;
}

// A new index for at least `entries` entries, filled from the table; false
// (the old one kept) when memory runs out.
bool rebuild_index(int entries) {
    unsigned size = min_slots;
    while (4u * unsigned(entries) > 3u * size)
        size *= 2;
    const bool want_wide = unsigned(entries) > narrow_limit;
    const size_t bytes = size * (want_wide ? sizeof(uint32_t) : sizeof(uint16_t));
    void* fresh = rt::malloc(bytes);
    if (!fresh)
        return false;
    memset(fresh, 0, bytes);
    drop_index();
    if (want_wide)
        wide = static_cast<uint32_t*>(fresh);
    else
        narrow = static_cast<uint16_t*>(fresh);
    slot_count = size;
    for (int i = 0; i < count; ++i) {
        const size_t len = size_t(name_length(table[i]));
        set_slot(probe(table[i], len, hash_name(table[i], len)), uint32_t(i + 1));
    }
    return true;
}

// The index can take one more entry. Without memory for a larger one, a fuller
// index still serves while it keeps an empty slot besides the new entry's;
// after that the table is searched entry by entry until it has doubled.
void index_room_for_one() {
    if (!rt::roomy)
        return;
    const int entries = count + 1;
    if (index_holds(entries) || (!has_index() && entries < retry_at))
        return;
    if (rebuild_index(entries))
        return;
    if (has_index() && unsigned(entries) < slot_count &&
        (wide || unsigned(entries) <= narrow_limit))
        return;
    drop_index();
    retry_at = 2 * entries;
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

int env_append(const char* entry) {
    const int len = entry ? name_length(entry) : -1;
    if (len <= 0)
        return -1;
    if (find(entry, size_t(len), hash_name(entry, size_t(len))) >= 0)
        return 0; // given twice: the first is kept
    const size_t size = strlen(entry) + 1;
    char* copy = static_cast<char*>(rt::malloc(size));
    if (!copy)
        return -1;
    if (!reserve_one()) {
        rt::free(copy);
        return -1;
    }
    memcpy(copy, entry, size);
    index_room_for_one();
    table[count++] = copy;
    table[count] = nullptr;
    if (has_index())
        set_slot(probe(copy, size_t(len), hash_name(copy, size_t(len))), uint32_t(count));
    return 0;
}

void env_clear() {
    for (int i = 0; i < count; ++i)
        rt::free(table[i]);
    rt::free(table);
    table = nullptr;
    count = capacity = 0;
    drop_index();
    retry_at = 0;
}

} // namespace rt_common

namespace rt {

const char* getenv(const char* name) {
    if (!name || strchr(name, '='))
        return nullptr;
    const size_t len = strlen(name);
    const int i = find(name, len, hash_name(name, len));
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
    const size_t size = size_t(len) + rt::line_len(entry + len) + 1;
    const uint32_t hash = hash_name(entry, size_t(len));
    const int i = find(entry, size_t(len), hash);
    // The same entry again changes nothing and needs no copy.
    if (i >= 0 && strcmp(table[i] + len + 1, entry + len + 1) == 0)
        return 0;
    char* copy = static_cast<char*>(rt::malloc(size));
    if (!copy)
        return -1;
    memcpy(copy, entry, size);
    if (i >= 0) {
        rt::free(table[i]);
        table[i] = copy;
        return 0;
    }
    if (!reserve_one()) {
        rt::free(copy);
        return -1;
    }
    index_room_for_one();
    table[count++] = copy;
    table[count] = nullptr;
    if (has_index())
        set_slot(probe(entry, size_t(len), hash), uint32_t(count));
    return 0;
}

void unsetenv(const char* name) {
    const size_t len = strlen(name);
    const int i = find(name, len, hash_name(name, len));
    if (i < 0)
        return;
    rt::free(table[i]);
    memmove(table + i, table + i + 1, sizeof(char*) * size_t(count - i)); // the null too
    --count;
    // The positions after it have moved.
    if (has_index() && !rebuild_index(count))
        drop_index();
}

const char* env_entry(int index) {
    return index >= 0 && index < count ? table[index] : nullptr;
}

} // namespace rt
