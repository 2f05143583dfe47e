/* The program that the program-start workloads start: it ends at once with
 * status 0. On x86-64 it is built without the C library, so that its own start
 * costs next to nothing and its memory stays below either shell's. */
#if defined(__x86_64__)
void _start(void) {
    __asm__ volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall");
    for (;;) {
    }
}
#else
int main(void) {
    return 0;
}
#endif
