// The clean-up pass: a temporary text copied line by line into its final file, every line cleaned
// by the rules of line_cleaning.h.
//
// A line of any length reaches the final file whole, yet only a segment of it is held at a time
// (longest_line_segment characters): the rules carry across its segments.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/line_cleaning.h"
#include "converter/stages.h"
#include "platform/console/console.h"
#include "platform/file_layer/failure.h"
#include "platform/file_layer/file_access.h"

namespace {

// The bytes a reader lets a caller look at beyond a line (TextLine).
constexpr std::size_t line_room = 64;

// The reader keeps the line only while it is open, and the next pass starts with this pass's
// last line in the buffer: a failed first read leaves it there. So the line moves to the run's
// own copy before the close, with the room a reader gives beyond it.
void keep_line_buffer(RunState& run) {
    const TextLine line = run.line_buffer;
    if (line.chars == run.line_buffer_copy.data())
        return; // no line was read since the last pass
    run.line_buffer_copy.resize(line.length + line_room);
    if (line.length != 0)
        std::memcpy(run.line_buffer_copy.data(), line.chars, line.length);
    run.line_buffer = {run.line_buffer_copy.data(), line.length, false};
}

} // namespace

// The steps are those of the call: the VRML text's or the Inventor text's.
void clean_up_text_file(RunState& run, const std::string& temp_name, const std::string& final_name,
                        const CleanUpSteps& call_steps) {
    // A copy of the call's table in this frame: the checks of every line, which rarely need
    // their numbers, cost fewer instructions than through the caller's reference.
    const CleanUpSteps steps = call_steps;
    FileSlot reader;
    FileSlot writer;
    open_text_reader(reader, temp_name);
    check_step(steps.open_reader);
    open_text_writer(writer, final_name);
    check_step(steps.open_writer);

    std::vector<char> kept;
    for (;;) {
        check_step(steps.begin_cycle);
        // Steps 627 to 647 take one segment of the line at a time; nearly every line is one
        // segment.
        LineSoFar so_far;
        do {
            read_text_line(reader, run.line_buffer);
            check_step(steps.read_line);
            // The steps from taking the line to dropping the blanks before commas are one pass
            // over it, which cannot fail; their checks follow it in their order.
            const std::string_view text =
                clean_segment(so_far, {run.line_buffer.chars, run.line_buffer.length}, kept);
            check_step(steps.take_line);
            check_step(steps.trim);
            check_step(steps.collapse_blanks);
            check_step(steps.trim_again);
            check_step(steps.drop_blanks_before_commas);
            // The line end comes after the last segment; a failed read leaves no segment to follow.
            write_text_items(writer, {text},
                             run.line_buffer.continues ? EndLine::No : EndLine::Yes);
            check_step(steps.write_line);
        } while (run.line_buffer.continues);
        // Only an end test that answers no starts another cycle; a failed one ends them.
        const bool another_cycle = !at_end_of_file(reader) && !failure_pending();
        check_step(steps.test_end);
        if (!another_cycle)
            break;
    }
    keep_line_buffer(run);
    close_file(reader);
    check_step(steps.close_reader);
    close_file(writer);
    check_step(steps.close_writer);
}
