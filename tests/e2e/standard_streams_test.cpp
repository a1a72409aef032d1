// The built program started with a standard descriptor closed, or with a transcript or a last
// line on stderr that cannot be written.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/examples.h"
#include "tests/mesh_builder.h"
#include "tests/pseudo_terminal.h"
#include "tests/run_transcript.h"

TEST(ClosedDescriptor, ReadsAsNoKeysOrTakesEveryByte) {
    // Each closed descriptor stands for /dev/null. Before, the keyboard's own pipe took the
    // lowest closed number: with stdin or stdout closed the run waited on its own pipe for good,
    // which only the guard's timeout ended.
    const std::string input = example_face_file();
    const std::string converted_transcript =
        standard_dialogue() + " NO tristrips found!\nPress any key to continue\n";
    struct Case {
        const char* name;
        std::vector<int> closed;
        std::string output;
        bool converts; // else the keys end at the first prompt and no file is opened
    };
    const Case cases[] = {
        {"stdin: no keys at all", {STDIN_FILENO}, lines_of(banner_rows), false},
        {"stdout: the transcript goes nowhere", {STDOUT_FILENO}, "", true},
        {"stderr", {STDERR_FILENO}, converted_transcript, true},
        {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        folder.write_file("in.ply", input);
        ProcessOptions options;
        options.feed = {{"", 0, "in.ply\nout\n\n"}};
        options.closed_descriptors = c.closed;

        ProcessResult run = run_in_pipe(folder, options);

        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, c.output);
        expect_same_files(folder.files_beside_the_program(),
                          c.converts ? example_converted("in.ply", input)
                                     : FileBytes{{"in.ply", input}});
    }
}

TEST(UnwritableTranscript, SaysSoOnStderrAndEndsWithExitCode1) {
    // Before, the run ended as if nobody read it any more: silently, with exit code 0.
    const std::string input = example_face_file();
    const std::string transcript = standard_dialogue();
    struct Case {
        const char* name;
        bool to_dev_full; // else a file of its own under the file-size limit
        unsigned long long limit;
        const char* reason;
        FileBytes files;
    };
    const Case cases[] = {
        // The first row fails: nothing is opened.
        {"/dev/full", true, 0, "No space left on device", {{"in.ply", input}}},
        // The names row crosses the limit: the three outputs are open by then, and are closed
        // empty, as the run ends before the STL's head.
        {"a file under RLIMIT_FSIZE",
         false,
         transcript.size() - 10,
         "File too large",
         {{"in.ply", input}, {"TEMP1.TMP", ""}, {"TEMP2.TMP", ""}, {"out.stl", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        folder.write_file("in.ply", input);
        const std::string transcript_path = folder.pane_folder() + "/transcript";
        ProcessOptions options;
        options.feed = {{"", 0, "in.ply\nout\n\n"}};
        options.output_path = c.to_dev_full ? "/dev/full" : transcript_path;
        if (!c.to_dev_full)
            options.limits = {{RLIMIT_FSIZE, c.limit}};

        ProcessResult run = run_in_pipe(folder, options);

        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.errors,
                  std::string("plyconv ended its run: it could not write its output (") + c.reason +
                      "). Its files hold what was written before.\n");
        if (!c.to_dev_full) {
            // Every byte up to the limit.
            EXPECT_EQ(file_bytes(transcript_path), transcript.substr(0, c.limit));
        }
        expect_same_files(folder.files_beside_the_program(), c.files);
    }
}

TEST(UnwritableTranscript, AReaderThatWentAwayEndsTheRunQuietly) {
    // `plyconv | head` once head has gone: nobody reads the run any more, which is the end
    // request and no failure of the program's. The reader is gone before the program starts, so
    // the banner's first row fails; the shell's stderr gets the program's exit code.
    ProgramFolder folder;
    const std::string input = example_face_file();
    folder.write_file("in.ply", input);

    ProcessResult run = run_process({"sh", "-c", "(sleep 0.5; \"$0\"; echo $? >&2) | true",
                                     folder.program_folder() + "/plyconv"},
                                    "in.ply\nout\n\n", folder.elsewhere_folder());

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.errors, "0\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(folder.files_beside_the_program(), (FileBytes{{"in.ply", input}}));
}

TEST(UnwritableTranscript, NoSignalEndsTheProgramWhenStderrCannotTakeItsLine) {
    // The transcript crosses the file-size limit at the names row, and the line that says so
    // cannot be written either. Before, the signal of that write ended the program: SIGXFSZ
    // (exit code 153) where stderr is the transcript's file, SIGPIPE (141) where nobody reads it.
    const std::string input = example_face_file();
    const std::string transcript = standard_dialogue();
    struct Case {
        const char* name;
        bool errors_in_the_transcript; // else a pipe that nobody reads
    };
    const Case cases[] = {{"2>&1", true}, {"stderr's reader gone", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        folder.write_file("in.ply", input);
        const std::string transcript_path = folder.pane_folder() + "/transcript";
        ProcessOptions options;
        options.feed = {{"", 0, "in.ply\nout\n\n"}};
        options.output_path = transcript_path;
        if (c.errors_in_the_transcript)
            options.error_path = transcript_path;
        else
            options.errors_unread = true;
        options.limits = {{RLIMIT_FSIZE, transcript.size() - 10}};

        ProcessResult run = run_in_pipe(folder, options);

        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(file_bytes(transcript_path), transcript.substr(0, transcript.size() - 10));
        expect_same_files(
            folder.files_beside_the_program(),
            {{"in.ply", input}, {"TEMP1.TMP", ""}, {"TEMP2.TMP", ""}, {"out.stl", ""}});
    }
}

TEST(EndBeforeTheRun, NoSignalEndsTheProgramWhenStderrCannotTakeItsLine) {
    // Two ways out before the run: a terminal smaller than 80 x 25, and no pipe for the
    // keyboard's thread (four open files). stderr is a file with no room left under the
    // file-size limit, or a pipe that nobody reads. Before, the line's write in the terminal too
    // small ended the program by SIGXFSZ (153) or SIGPIPE (141).
    struct Case {
        const char* name;
        bool too_small_terminal;    // else four open files
        bool errors_to_a_full_file; // else a pipe that nobody reads
    };
    const Case cases[] = {
        {"too small a terminal, stderr at its size limit", true, true},
        {"too small a terminal, stderr's reader gone", true, false},
        {"no pipe, stderr at its size limit", false, true},
        {"no pipe, stderr's reader gone", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.too_small_terminal && built_with_sanitizers)
            continue; // the sanitizers' own start-up needs files of its own
        if (c.errors_to_a_full_file && built_with_thread_sanitizer)
            continue; // TSan's own start-up writes a file, which a limit of 0 ends by SIGXFSZ
        ProgramFolder folder;
        const std::string input = example_face_file();
        folder.write_file("in.ply", input);
        PseudoTerminal pty = open_pseudo_terminal(40, 10);
        ASSERT_GE(pty.terminal, 0);
        struct termios before;
        ASSERT_EQ(::tcgetattr(pty.terminal, &before), 0);
        const std::string errors_path = folder.pane_folder() + "/errors";
        ProcessOptions options;
        options.feed = {{"", 0, "in.ply\nout\n\n"}};
        if (c.too_small_terminal)
            options.terminal = pty.terminal;
        else
            options.limits = {{RLIMIT_NOFILE, 4}};
        if (c.errors_to_a_full_file) {
            options.error_path = errors_path;
            options.limits.push_back({RLIMIT_FSIZE, 0});
        } else {
            options.errors_unread = true;
        }

        ProcessResult run = run_in_pipe(folder, options);

        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 1);
        if (c.errors_to_a_full_file) {
            EXPECT_EQ(file_bytes(errors_path), "");
        }
        struct termios after;
        ASSERT_EQ(::tcgetattr(pty.terminal, &after), 0);
        EXPECT_TRUE(same_settings(before, after));
        EXPECT_EQ(folder.files_beside_the_program(), (FileBytes{{"in.ply", input}}));
        close_pseudo_terminal(pty);
    }
}
