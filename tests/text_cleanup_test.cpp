// The clean-up pass: every temporary line reaches the final file trimmed and with single blanks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "converter/stages.h"
#include "platform/file_layer/file_access.h"
#include "tests/clean_up_runs.h"
#include "tests/failure_box_lines.h"
#include "tests/mesh_builder.h"
#include "tests/test_support.h"

namespace {

// The final text, after the lines of any failure box: none should show, and No would answer it.
std::string clean(const TempWorkingFolder& folder, const std::string& temporary_text) {
    folder.write_file("TEMP1.TMP", temporary_text);
    const ScriptedRun result = run_scripted("n\n", clean_up_only);
    return boxes_in(result.transcript) + folder.read_file("out.wrl");
}

// The rules one character at a time: trim, single blanks, no blank before a comma.
std::string plainly_cleaned(const std::string& line) {
    std::string collapsed;
    for (char c : line)
        if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' '))
            collapsed += c;
    while (!collapsed.empty() && collapsed.back() == ' ')
        collapsed.pop_back();
    std::string cleaned;
    for (std::size_t i = 0; i < collapsed.size(); ++i)
        if (collapsed[i] != ' ' || collapsed[i + 1] != ',')
            cleaned += collapsed[i];
    return cleaned;
}

struct EdgeLine {
    std::string name;
    std::string text;
    bool across_block_ends; // placed across the end of a read block as well
};

// Lines at the edges of the rules and of the line ends, each of which the pass must clean as
// one at a time would.
std::vector<EdgeLine> edge_lines() {
    std::string sixty_four;
    while (sixty_four.size() < 64)
        sixty_four += " ab ,  c,";
    sixty_four.resize(64);
    std::vector<EdgeLine> lines = {
        {"empty", "", true},
        {"all blanks", "       ", true},
        {"blanks around commas", " , ,  , ,", true},
        {"blanks at both ends", "   a b   ", true},
        {"64 characters", sixty_four, true},
        {"65 characters", sixty_four + " ", true},
        {"tab and byte 0", std::string("a\t \0 ,b\t", 8), true},
        {"lone CR", "a \r b", true},
        {"lone LF", "a \n b", true},
        {"LF CR", "a \n\r b", true},
        {"CR before CR LF", "a \r", true},
        {"byte 26", "a \x1a b", true},
        {"byte 26 opening a line", "\x1a b", true},
    };
    // A run of blanks at the start, inside, before a comma and at the end.
    for (int n = 2; n <= 70; ++n) {
        const std::string run(static_cast<std::size_t>(n), ' ');
        lines.push_back({"runs of " + std::to_string(n), run + "a" + run + "b" + run + "," + run,
                         n == 2 || n == 3 || n == 63 || n == 64 || n == 65 || n == 70});
    }
    return lines;
}

// A line of length characters and its CR LF: letters, blanks and commas.
std::string filler_line(std::size_t length) {
    const std::string pattern = "  ab ,c  d,, e   f ";
    std::string line;
    while (line.size() < length)
        line += pattern;
    line.resize(length);
    return line + "\r\n";
}

// Filler lines up to offset, then the line, so that it starts there.
void place_line(std::string& text, std::size_t offset, const std::string& line) {
    while (offset - text.size() > 100)
        text += filler_line(40);
    text += filler_line(offset - text.size() - 2);
    text += line + "\r\n";
}

// The pass's final text of temporary_text is the one of one line at a time.
void expect_cleaned_as_one_at_a_time(const TempWorkingFolder& folder,
                                     const std::string& temporary_text) {
    const std::string final_text = clean(folder, temporary_text);
    EXPECT_TRUE(final_text == cleaned_line_by_line("TEMP1.TMP"));
}

} // namespace

TEST(TextCleanup, CleansEveryLine) {
    struct Case {
        const char* name;
        std::string raw;
        std::string final_line;
    };
    const Case cases[] = {
        {"head line", "#VRML V2.0 utf8 ", "#VRML V2.0 utf8"},
        {"single blank", " ", ""},
        {"only blanks", "        ", ""},
        {"indented keyword", "  geometry IndexedFaceSet {", "geometry IndexedFaceSet {"},
        {"inner blanks", "     point    [", "point ["},
        {"coordinate line", "      1.50000      -2.25000       0.00000,",
         "1.50000 -2.25000 0.00000,"},
        {"colour line", "0.502 1.000 0.000,", "0.502 1.000 0.000,"},
        {"face line", " 0 ,  1 ,  2 , -1,", "0, 1, 2, -1,"},
        {"negative index", " 12 , -5 ,  7 ,  300 , -1,", "12, -5, 7, 300, -1,"},
        {"triangle line", " 0 ,  2 ,  1  -1,", "0, 2, 1 -1,"},
        {"runs of two to four", "a  b   c    d", "a b c d"},
        {"blanks before commas go", "x   ,  ,z", "x,,z"},
        {"blanks after commas stay", "a , , b", "a,, b"},
        {"tab is no blank", "\ta \t b", "\ta \t b"},
        // The whole line reaches the final file: a long face keeps its end.
        {"face line of 89 characters",
         " 0 ,  1 ,  2 ,  3 ,  4 ,  5 ,  6 ,  7 ,  8 ,  9 ,  10 ,  11 ,  12 ,  13 ,  14 ,  15 , "
         "-1,",
         "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1,"},
        {"comment line",
         "# Convert BINARY .ply to .iv (Inventor) by Morvantellis  morvantellis.example     ",
         "# Convert BINARY .ply to .iv (Inventor) by Morvantellis morvantellis.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkingFolder folder;
        EXPECT_EQ(clean(folder, c.raw + "\r\n"), c.final_line + "\r\n");
    }
}

TEST(TextCleanup, KeepsTheLinesAndTheirOrder) {
    TempWorkingFolder folder;
    // No empty line after the last, whether or not it has a line end.
    EXPECT_EQ(clean(folder, "a\r\n\r\n b \r\n"), "a\r\n\r\nb\r\n");
    EXPECT_EQ(clean(folder, "a\r\nb"), "a\r\nb\r\n");
    EXPECT_EQ(folder.read_file("TEMP1.TMP"), "a\r\nb"); // the temporary file is left as it was
}

// Lines of every length up to three mask words and past, blanks and commas at every place: the
// runs of blanks cross the words of 64 characters and the line's padding to 80.
TEST(TextCleanup, AgreesWithThePlainRulesOnLinesOfEveryShape) {
    std::mt19937 random(7);
    const std::string alphabet = "   ,,a-";
    std::string temporary_text;
    std::string expected;
    for (std::size_t length = 0; length <= 200; ++length) {
        for (int copy = 0; copy < 8; ++copy) {
            std::string line;
            for (std::size_t i = 0; i < length; ++i)
                line += alphabet[random() % alphabet.size()];
            temporary_text += line + "\r\n";
            expected += plainly_cleaned(line) + "\r\n";
        }
    }
    TempWorkingFolder folder;
    EXPECT_EQ(clean(folder, temporary_text), expected);
}

// A line longer than a segment of the reader is cleaned a segment at a time, yet reaches the final
// file as the rules give the whole line: every blank, comma and letter at both sides of a segment's
// end, segments of blanks only at the start, in the middle and at the end, and a comma after them.
TEST(TextCleanup, LongLinesAreCleanedWholeAcrossTheirSegments) {
    const std::size_t segment = longest_line_segment;
    std::mt19937 random(11);
    const std::string alphabet = " ,a";
    auto random_text = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    std::vector<std::string> lines;
    // Every four characters from the alphabet around the end of the first segment.
    for (int window = 0; window < 81; ++window) {
        std::string around;
        for (int i = 0, w = window; i < 4; ++i, w /= 3)
            around += alphabet[static_cast<std::size_t>(w % 3)];
        lines.push_back(random_text(segment - 2) + around + random_text(50));
    }
    const std::string blanks(2 * segment + 5, ' ');
    lines.push_back(blanks + "x y");
    lines.push_back("x" + blanks + "y");
    lines.push_back("x" + blanks + ", y");
    lines.push_back("x ," + blanks);
    lines.push_back(blanks);
    std::string temporary_text;
    std::string expected;
    for (const std::string& line : lines) {
        temporary_text += line + "\r\n";
        expected += plainly_cleaned(line) + "\r\n";
    }
    TempWorkingFolder folder;
    EXPECT_TRUE(clean(folder, temporary_text) == expected);
}

// The pass takes most lines a block at a time, by masks over words of 64 characters, and every
// other line one at a time. Each edge line goes at every offset of a word, and across the end of
// a read block (64 KiB) at the offsets where its end or its start meets it: the final text is
// the one that reading and cleaning one line at a time gives. A byte 26 ends the text, so a line
// with one goes alone.
TEST(TextCleanup, TheBlockWayCleansEveryLineAsOneAtATime) {
    TempWorkingFolder folder;
    const std::size_t block = 64 * 1024;
    for (const EdgeLine& edge : edge_lines()) {
        SCOPED_TRACE(edge.name);
        const bool ends_text = edge.text.find('\x1a') != std::string::npos;
        std::string text = "first\r\n";
        for (std::size_t offset = 0; offset < 64; ++offset) {
            SCOPED_TRACE(offset);
            place_line(text, text.size() + 2 + (offset + 126 - text.size() % 64) % 64, edge.text);
            if (ends_text || offset == 63) {
                text += "last\r\n";
                expect_cleaned_as_one_at_a_time(folder, text);
                text = "first\r\n";
            }
        }
        if (!edge.across_block_ends)
            continue;
        // The line starts back from the block's end by 0 to 12 bytes, and by its length minus 8
        // to its length plus 3, its line end included.
        const std::size_t length = edge.text.size();
        std::size_t next_end = block;
        for (std::size_t back = 0; back <= length + 3; ++back) {
            if (back > 12 && back + 8 < length)
                continue;
            SCOPED_TRACE(back);
            place_line(text, next_end - back, edge.text);
            next_end += block;
            if (ends_text || back == length + 3) {
                text += "last\r\n";
                expect_cleaned_as_one_at_a_time(folder, text);
                text = "first\r\n";
                next_end = block;
            }
        }
    }
}
