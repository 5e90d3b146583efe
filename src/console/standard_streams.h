#pragma once
// Standard input, output and error as the program found them. A program started with one of
// them closed (`2>&- <&- >&-`) would hand out its number to the next descriptor it opens, and
// whatever was meant for standard output or error would go there.

namespace kestovan {

struct StandardStreams {
    bool input_closed = false;
    bool output_closed = false;
    bool error_closed = false;
};

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, and says which were. Call it
// before anything else opens a descriptor.
StandardStreams fill_closed_standard_streams();

}  // namespace kestovan
