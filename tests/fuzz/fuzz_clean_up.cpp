// The fuzz target of the clean-up pass: arbitrary bytes as a temporary text, which the pass cleans,
// its plain lines a block at a time, and which reading and cleaning one line at a time cleans too;
// the two final texts must be the same, with no failure box.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/clean_up_runs.h"
#include "tests/failure_box_lines.h"
#include "tests/test_support.h"

namespace {

// Each byte stands for a piece of text where the rules or the line ends act: mostly blanks,
// commas, letters and CR LF; now and then a lone CR or LF, a tab or a byte 0; rarely a 26.
void append_piece(std::string& text, std::uint8_t byte) {
    const char* const pieces[16] = {" ",  " ",    " ",    " ",    " ",  ",",  ",",  "a",
                                    "-1", "\r\n", "\r\n", "\r\n", "\r", "\n", "\t", "b"};
    if (byte == 255)
        text += '\x1a';
    else if (byte == 254)
        text += '\0';
    else
        text += pieces[byte % 16];
}

// Plain lines up to offset, so that the next byte stands there.
void fill_to(std::string& text, std::size_t offset) {
    while (offset - text.size() > 100)
        text += "  ab ,c  d,, e\r\n";
    text += std::string(offset - text.size() - 2, 'f') + "\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return -1;
    // An odd first byte puts the text behind plain lines, up to 510 bytes before the end of the
    // first read block (64 KiB), so that its lines meet that end; the second byte says where.
    std::string text;
    if (data[0] % 2 == 1)
        fill_to(text, 64 * 1024 - 2 * std::size_t{data[1]});
    for (std::size_t i = 2; i < size; ++i)
        append_piece(text, data[i]);
    // There the first read fails with 62, which shows a box by design.
    if (text.empty() || text[0] == '\x1a')
        return -1;

    TempWorkingFolder folder;
    folder.write_file("TEMP1.TMP", text);
    const ScriptedRun result = run_scripted("n\n", clean_up_only);
    const std::string boxes = boxes_in(result.transcript);
    const std::string final_text = folder.read_file("out.wrl");
    const std::string expected = cleaned_line_by_line("TEMP1.TMP");
    if (!boxes.empty() || final_text != expected) {
        std::size_t at = 0;
        while (at < final_text.size() && at < expected.size() && final_text[at] == expected[at])
            ++at;
        std::fprintf(stderr,
                     "fuzz_clean_up: the pass's final text (%zu bytes) differs from one line at a "
                     "time (%zu bytes) from byte %zu on\n%s",
                     final_text.size(), expected.size(), at, boxes.c_str());
        std::abort();
    }
    return 0;
}
