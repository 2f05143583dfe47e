// Matching one name against one component of a name pattern.
#include <string.h>

#include "rt.h"

namespace {

// "." and "..", which a directory lists besides its own entries.
bool is_dot_entry(const char* name) {
    return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

} // namespace

namespace rt {

bool match_name(const char* pattern, size_t n, const char* name, MatchRule rule,
                const bool* literal) {
    // The wildcard c stands at i.
    const auto wild = [&](size_t i, char c) {
        return rule != MatchRule::spelling && pattern[i] == c && !(literal && literal[i]);
    };
    bool any_wild = false;
    for (size_t i = 0; i < n && !any_wild; ++i)
        any_wild = wild(i, '*') || wild(i, '?');
    if (any_wild && name[0] == '.' &&
        (is_dot_entry(name) || (rule == MatchRule::dots_hidden && pattern[0] != '.')))
        return false;

    // A * first takes nothing; at a mismatch the last * takes one more
    // character and the match goes on from there.
    size_t p = 0;
    size_t s = 0;
    size_t star = n; // the last * passed: none
    size_t resume = 0;
    while (name[s]) {
        if (p < n && wild(p, '*')) {
            star = p++;
            resume = s;
        } else if (p < n && (wild(p, '?') || to_lower(pattern[p]) == to_lower(name[s]))) {
            ++p;
            ++s;
        } else if (star < n) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < n && wild(p, '*'))
        ++p;
    return p == n;
}

} // namespace rt
