#!/usr/bin/env python3
"""Reports the size of a .COM file and the memory it keeps, from its link map."""
import re
import sys

com, mapfile = sys.argv[1], sys.argv[2]
size = len(open(com, "rb").read())
symbols = {}
for line in open(mapfile):
    m = re.match(r"\s+0x([0-9a-f]+)\s+(__\w+)\s+=", line)
    if m:
        symbols[m.group(2)] = int(m.group(1), 16)
paras = symbols.get("__com_paras", 0)
heap = symbols.get("__heap_end", 0) - symbols.get("__heap_start", 0)
stack = symbols.get("__stack_top", 0) - symbols.get("__stack_bottom", 0)
bss = symbols.get("__bss_end", 0) - symbols.get("__bss_start", 0)
name = com.rsplit("/", 1)[-1]
goal = " (goal: at most 40960)" if name == "CORVEL.COM" else ""
print(f"{name}: {size} bytes{goal}; keeps {paras} paragraphs "
      f"({paras * 16} bytes: .bss {bss}, heap {heap}, stack {stack})")
swap_heap = symbols.get("__swap_heap_end", 0) - symbols.get("__heap_start", 0)
if symbols.get("__swap_stack_top", 0) != symbols.get("__stack_top", 0):
    swap_stack = symbols.get("__swap_stack_top", 0) - symbols.get("__swap_heap_end", 0)
    resident = symbols.get("__resident_end", 0) - 0x100
    print(f"  swapping itself out: heap {swap_heap}, stack {swap_stack}; "
          f"resident part {resident} bytes")
if name == "CORVEL.COM" and size > 40960:
    print(f"warning: {name} is over the 40 KiB goal by {size - 40960} bytes")
