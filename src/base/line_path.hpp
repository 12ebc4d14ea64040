// Marks a function on the road of a received line, from the wake-up to the terminal's write and
// back to sleep. After an idle spell that road runs with cold caches, and the cost is in the
// pages and lines of code it touches, not in its instructions: the compilers put the functions
// so marked side by side (GCC and Clang: the ".text.hot" part of the text), a few pages in
// all instead of dozens spread over the program.
#pragma once

#define TOBLIX_LINE_PATH [[gnu::hot]]
