// The environment table starts as a copy of the inherited block.
#include "dosapi.h"
#include "rt.h"

namespace rt_dos {

uint16_t env_segment() {
    return *reinterpret_cast<uint16_t*>(psp() + 0x2c);
}

// Every variable of the inherited block, in its order. Each entry is read on
// its own (through a small buffer, or a temporary copy of exactly its size when
// longer): a copy of the whole block would take as much of the heap again as
// the table, and a large environment would then lose its later entries.
void env_import() {
    const uint16_t seg = env_segment();
    if (!seg)
        return;
    unsigned size = unsigned(far_peekw(uint16_t(seg - 1), 3)) * 16; // from its MCB
    if (size == 0 || size > 0x8000)
        size = 0x8000;
    char small[256];
    for (unsigned off = 0; off < size;) {
        unsigned n = 0;
        while (off + n < size && far_peek(seg, uint16_t(off + n)))
            ++n;
        if (n == 0)
            break;
        char* text = n < sizeof small ? small : static_cast<char*>(rt::malloc(n + 1));
        if (text) {
            far_read(text, seg, uint16_t(off), n);
            text[n] = 0;
            rt::putenv(text);
            if (text != small)
                rt::free(text);
        }
        off += n + 1;
    }
}

} // namespace rt_dos
