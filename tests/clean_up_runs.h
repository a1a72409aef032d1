// The clean-up pass alone, and the final text that its way of one line at a time alone makes.
#pragma once

#include <string>
#include <vector>

#include "converter/line_cleaning.h"
#include "converter/stages.h"
#include "platform/console/console.h"
#include "platform/file_layer/failure.h"
#include "platform/file_layer/file_access.h"

// The clean-up pass of TEMP1.TMP into out.wrl in the working folder, as the run's first call
// makes it, then the wait for a key; for run_scripted.
inline void clean_up_only() {
    RunState run;
    clean_up_text_file(run, "TEMP1.TMP", "out.wrl", wrl_clean_up_steps);
    end_run(684);
}

// Every line read with read_text_line and cleaned a segment at a time, as the pass's steps do when
// nothing fails; or the code of the failure that stopped the reading. The tests hold the pass,
// which takes most lines a block at a time, against it.
inline std::string cleaned_line_by_line(const std::string& temporary_name) {
    FileSlot reader;
    open_text_reader(reader, temporary_name);
    std::string cleaned;
    std::vector<char> kept;
    TextLine line;
    do {
        LineSoFar so_far;
        do {
            read_text_line(reader, line);
            // An empty file's one read fails with 62: the line is empty, and the end is seen.
            const int code = pending_failure_code();
            clear_failure();
            if (code != 0 && code != 62)
                return "failure " + std::to_string(code);
            cleaned += clean_segment(so_far, {line.chars, line.length}, kept);
        } while (line.continues);
        cleaned += "\r\n";
    } while (!at_end_of_file(reader));
    close_file(reader);
    return cleaned;
}
