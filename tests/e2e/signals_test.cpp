// The built program under what its parent and the system impose: a file-size limit, signals
// ignored from the start, and limits that leave no thread for it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/examples.h"
#include "tests/e2e/program_messages.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/failure_box_lines.h"
#include "tests/mesh_builder.h"
#include "tests/numbered_text.h"
#include "tests/run_transcript.h"

namespace {

// LeakSanitizer looks for leaks at the end of the program from a thread of its own, which a
// limit on the user's processes refuses as it refuses the program's.
std::string without_leak_check() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") + ":detect_leaks=0";
}

bool limits_the_address_space(const std::vector<ResourceLimit>& limits) {
    for (const ResourceLimit& limit : limits)
        if (limit.resource == RLIMIT_AS)
            return true;
    return false;
}

// The threads of process pid that do not block signal_number, by thread id: the main thread,
// then the keys' and the run's in the order they were made. (The background writer blocks every
// signal.)
std::vector<int> threads_taking(int pid, int signal_number) {
    std::vector<int> threads;
    for (const std::string& name : names_in_folder("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) != 0)
                continue;
            const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
            if ((blocked & (1ull << (signal_number - 1))) == 0)
                threads.push_back(std::stoi(name));
        }
    }
    std::sort(threads.begin(), threads.end());
    return threads;
}

// As a shell starts the program; the threads' stacks are as large.
const unsigned long long shell_stack = 8 * 1024 * 1024;

// How a run under a limit of memory may end: it cannot start (nothing is written), it ends
// where it stood with a line on stderr, or it converts; never by a signal, and the input stays as
// it was. True for the end where it stood.
bool expect_a_sound_end(const ProcessResult& run, const FileBytes& files, const std::string& input,
                        const FileBytes& converted) {
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(files.at("in.ply"), input);
    if (run.errors == no_thread_message) {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(files.size(), 1u);
    } else if (run.errors == out_of_memory_message) {
        EXPECT_EQ(run.exit_code, 1);
        return true;
    } else {
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_code, 0);
        expect_same_files(files, converted);
    }
    return false;
}

// Converts the example under a limit of kib KiB of address space, fed its answers, then
// endless_keys when there are any.
ProcessResult convert_example_under(const ProgramFolder& folder, unsigned long long kib,
                                    const std::string& endless_keys) {
    ProcessOptions options;
    options.feed = {{"", 0, "in.ply\nout\n\n"}};
    options.endless_keys = endless_keys;
    options.limits = {{RLIMIT_STACK, shell_stack}, {RLIMIT_AS, kib * 1024}};
    return run_in_pipe(folder, options);
}

// Every limit from just below the least at which the example starts to 768 KiB above it, in
// steps of 2 KiB: there the start and the first allocations of the threads fail, one by one.
// Each run cannot start, ends where it stood with a line on stderr, or converts; none is ended
// by a signal (std::bad_alloc uncaught was an abort, exit 134).
void sweep_where_the_start_fails(const std::string& endless_keys) {
    const std::string input = example_face_file();
    const FileBytes converted = example_converted("in.ply", input);
    // The least limit at which the program starts, by halving: below it the threads get no
    // stacks.
    unsigned long long no_start = 8000;
    unsigned long long starts = 40000;
    while (starts - no_start > 2) {
        const unsigned long long middle = (no_start + starts) / 2;
        ProgramFolder folder;
        folder.write_file("in.ply", input);
        if (convert_example_under(folder, middle, endless_keys).errors == no_thread_message)
            no_start = middle;
        else
            starts = middle;
    }
    for (unsigned long long kib = starts - 64; kib <= starts + 768; kib += 2) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        ProgramFolder folder;
        folder.write_file("in.ply", input);

        ProcessResult run = convert_example_under(folder, kib, endless_keys);

        expect_a_sound_end(run, folder.files_beside_the_program(), input, converted);
        if (testing::Test::HasFailure())
            return; // one limit's trace is enough to see the fault
    }
}

// The example's three vertices and its face 0 1 2 repeated face_count times: the STL file
// (50 bytes a face) then outgrows both temporary files (twice " 0 ,  1 ,  2 , -1," and CR LF,
// 40 bytes a face).
std::string repeated_face_file(int face_count) {
    return face_file(example_vertices(), std::vector<std::vector<std::int32_t>>(
                                             static_cast<std::size_t>(face_count), {0, 1, 2}));
}

// The program's folder after a whole conversion of repeated_face_file(face_count).
FileBytes repeated_face_converted(const std::string& input, int face_count) {
    SceneLists lists = example_lists();
    lists.index_lines.assign(static_cast<std::size_t>(face_count), "0, 1, 2, -1,");
    const StlFacet facet = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    return {{"in.ply", input},
            {"out.wrl", final_wrl(lists)},
            {"out.iv", final_iv(lists)},
            {"out.stl",
             stl_file_bytes(face_count,
                            std::vector<StlFacet>(static_cast<std::size_t>(face_count), facet))}};
}

// The boxes of a transcript but those of code, four lines each.
std::string boxes_but_code(const std::string& transcript, int code) {
    const std::string boxes = boxes_in(transcript);
    const std::string caption = "Unhandled Error #" + std::to_string(code) + "\n";
    std::string kept;
    for (std::size_t at = 0; at < boxes.size();) {
        std::size_t next = at;
        for (int line = 0; line < 4; ++line)
            next = boxes.find('\n', next) + 1;
        if (boxes.compare(at, caption.size(), caption) != 0)
            kept += boxes.substr(at, next - at);
        at = next;
    }
    return kept;
}

} // namespace

TEST(FileSizeLimit, EveryByteUpToTheLimitReachesTheStlAndTheRunGoesOn) {
    // Only the STL file outgrows the limit. Its write that crosses the limit fails with EFBIG
    // (75); the final count at 620 and the close at 621 try the bytes left again and fail the
    // same way, and the run goes on to its end.
    struct Case {
        const char* name;
        int face_count;
        unsigned long long limit;
    };
    const Case cases[] = {
        // 600,084 bytes, the temporary files about 480,700: the background writer's second
        // buffer (from 262,144 to 524,288) stops short at the limit.
        {"a buffer of the background writer stops short", 12000, 500000},
        // 300,084 bytes, the temporary files about 240,700: the run's own write of the bytes
        // after the first buffer starts exactly at the limit.
        {"the run's own write starts at the limit", 6000, 262144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        const std::string input = repeated_face_file(c.face_count);
        folder.write_file("in.ply", input);
        ProcessOptions options;
        options.feed = {{"", 0, "in.ply\nout\n"}};
        options.endless_keys = "y";
        options.limits = {{RLIMIT_FSIZE, c.limit}};

        ProcessResult run = run_in_pipe(folder, options);

        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, standard_dialogue() + " NO tristrips found!\n" + box_text(75, 620) +
                                  box_text(75, 621) + "Press any key to continue\n");
        FileBytes expected = repeated_face_converted(input, c.face_count);
        ASSERT_GT(expected["out.stl"].size(), c.limit);
        expected["out.stl"].resize(c.limit);
        expect_same_files(folder.files_beside_the_program(), expected);
    }
}

TEST(FileSizeLimit, EveryByteUpToTheLimitReachesTheFinalTextAndTheRunGoesOn) {
    // TEMP1.TMP is read-only for the user, so step 100 is refused and the clean-up pass reads
    // back the file that is there: numbered lines of 16 bytes once cleaned, so that the final
    // VRML file alone outgrows the limit. The third write buffer (from 524,288 to 786,432) stops
    // short at the limit, and what reports it depends on what follows: the close (650), or the
    // hand-over of the fourth buffer (647) and then every line's write and the close, each trying
    // the bytes left again.
    struct Case {
        const char* name;
        int line_count;
        std::vector<Box> clean_up_boxes;
    };
    const Case cases[] = {
        {"the close meets it", 3 * lines_per_write_buffer + 1000, {{75, 650}}},
        {"the next hand-over meets it",
         4 * lines_per_write_buffer + 2,
         {{75, 647}, {75, 647}, {75, 650}}},
    };
    const unsigned long long limit = 600000;
    const std::string example = example_face_file();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NumberedText text = numbered_text(c.line_count);
        ProgramFolder folder;
        folder.write_file("in.ply", example);
        folder.write_file("TEMP1.TMP", text.raw);
        ::chmod((folder.program_folder() + "/TEMP1.TMP").c_str(), 0444);
        ProcessOptions options;
        options.unprivileged = true;
        options.feed = {{"", 0, "in.ply\nout\n"}};
        options.endless_keys = "y";
        options.limits = {{RLIMIT_FSIZE, limit}};

        const ProcessResult run = run_in_pipe(folder, options);

        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.errors, "");
        // Between the refused open and the clean-up pass, every write to the closed slot fails.
        std::vector<Box> boxes = {{70, 100}};
        boxes.insert(boxes.end(), c.clean_up_boxes.begin(), c.clean_up_boxes.end());
        EXPECT_EQ(boxes_but_code(run.output, 52), box_lines(boxes));
        EXPECT_EQ(run.output.substr(run.output.size() - 26), "Press any key to continue\n");
        FileBytes expected = example_converted("in.ply", example);
        expected["out.wrl"] = cleaned_lines(text, 0, c.line_count).substr(0, limit);
        ASSERT_EQ(expected["out.wrl"].size(), limit);
        expect_same_files(folder.files_beside_the_program(), expected);
    }
}

TEST(InheritedSignals, AnIgnoredEndSignalStaysIgnored) {
    // Each signal is sent while the overflow box waits. An ignored one is gone when kill()
    // returns, so the answer Yes then goes on to a whole conversion. One that is caught ends the
    // run in the box: there it meets only keys that answer nothing, so the step at which the
    // end request is seen does not depend on when the signal arrives.
    const std::string input = overflowing_example_file();
    const std::string overflow_box = box_text(6, 159);
    const FileBytes converted = example_converted("in.ply", input);
    const FileBytes ended = {
        {"in.ply", input}, {"TEMP1.TMP", ""}, {"TEMP2.TMP", ""}, {"out.stl", stl_head()}};
    const std::string whole_run =
        standard_dialogue() + overflow_box + " NO tristrips found!\nPress any key to continue\n";
    struct Case {
        const char* name;
        std::vector<int> ignored;
        int sent;
        bool stays_ignored;
    };
    const Case cases[] = {
        {"SIGHUP, as under nohup", {SIGHUP}, SIGHUP, true},
        {"SIGINT, as for a command a script starts with &", {SIGINT}, SIGINT, true},
        {"SIGTERM", {SIGTERM}, SIGTERM, true},
        {"all three", {SIGHUP, SIGINT, SIGTERM}, SIGHUP, true},
        // Only what was ignored stays so: another end signal still ends the run, files closed.
        {"SIGHUP ignored, SIGTERM sent", {SIGHUP}, SIGTERM, false},
        {"nothing ignored, SIGHUP sent", {}, SIGHUP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        folder.write_file("in.ply", input);
        ProcessOptions options;
        options.ignored_signals = c.ignored;
        if (c.stays_ignored) {
            options.feed = {{"", 0, "in.ply\nout\n"}, {"Continue?\n", c.sent, "y\n"}};
        } else {
            options.feed = {{"", 0, "in.ply\nout\n"}, {"Continue?\n", c.sent, ""}};
            options.endless_keys = "x";
        }

        ProcessResult run = run_in_pipe(folder, options);

        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, c.stays_ignored ? whole_run : standard_dialogue() + overflow_box);
        expect_same_files(folder.files_beside_the_program(), c.stays_ignored ? converted : ended);
    }
}

TEST(NoThread, SaysSoOnStderrAndEndsBeforeTheRun) {
    // RLIMIT_NPROC counts the threads of a user who is not root: with 1 the keyboard gets no
    // thread. (With 2 the run should get none, but this kernel lets about one start in twenty
    // make both.) RLIMIT_AS leaves no room for the keyboard's 8 MiB stack at 12000 KiB, and none
    // for the run's at 18000. With four open files the keyboard gets no pipe to be stopped by.
    struct Case {
        const char* name;
        std::vector<ResourceLimit> limits;
        bool limits_the_user;
    };
    const Case cases[] = {
        {"one process for the user", {{RLIMIT_NPROC, 1}}, true},
        {"12000 KiB of address space",
         {{RLIMIT_STACK, shell_stack}, {RLIMIT_AS, 12000 * 1024}},
         false},
        {"18000 KiB of address space",
         {{RLIMIT_STACK, shell_stack}, {RLIMIT_AS, 18000 * 1024}},
         false},
        // The sanitizers' own start-up needs files of its own.
        // Four open files: stdin, stdout, stderr and one more, where the pipe needs two.
        {"four open files", {{RLIMIT_NOFILE, 4}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.limits_the_user && ::geteuid() != 0)
            continue; // the limit would count this user's every process
        if (!c.limits_the_user && built_with_sanitizers)
            continue;
        if (!runs_under_address_space_limit && limits_the_address_space(c.limits))
            continue;
        ProgramFolder folder;
        const std::string input = example_face_file();
        folder.write_file("in.ply", input);
        ProcessOptions options;
        options.feed = {{"", 0, "in.ply\nout\n\n"}};
        options.limits = c.limits;
        options.unprivileged = c.limits_the_user;
        options.unprivileged_user = 64101; // no other test's child counts against its limit
        if (c.limits_the_user && built_with_sanitizers)
            options.extra_environment = {without_leak_check()};

        ProcessResult run = run_in_pipe(folder, options);

        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.errors, no_thread_message);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(folder.files_beside_the_program(), (FileBytes{{"in.ply", input}}));
    }
}

TEST(NoThread, WithoutAThreadForTheBackgroundWriterTheRunWritesAtOnce) {
    // Three processes: the program, its keyboard and its run (and ThreadSanitizer's own thread,
    // where it runs). The STL file of 300,084 bytes hands a full buffer of 262,144 to the
    // writer, which then has no thread of its own.
    if (::geteuid() != 0)
        GTEST_SKIP() << "RLIMIT_NPROC would count this user's every process";
    ProgramFolder folder;
    const std::string input = repeated_face_file(6000);
    folder.write_file("in.ply", input);
    ProcessOptions options;
    options.feed = {{"", 0, "in.ply\nout\n\n"}};
    options.limits = {{RLIMIT_NPROC, built_with_thread_sanitizer ? 4u : 3u}};
    options.unprivileged = true;
    options.unprivileged_user = 64102;

    ProcessResult run = run_in_pipe(folder, options);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output,
              standard_dialogue() + " NO tristrips found!\nPress any key to continue\n");
    expect_same_files(folder.files_beside_the_program(), repeated_face_converted(input, 6000));
}

TEST(NoMemory, EveryLimitOfTheAddressSpaceEndsTheRunSoundly) {
    // From too little for the threads' stacks to enough for the whole run, in steps of half a
    // MiB: between them a buffer of the file layer or a text of the run cannot be had. Each run
    // either cannot start, ends where it stood with its files closed and a line on stderr, or
    // converts completely; none is ended by a signal, and the input stays as it was.
    if (!runs_under_address_space_limit)
        GTEST_SKIP() << "a program built with ASan or TSan cannot run under RLIMIT_AS";
    const std::string input = repeated_face_file(6000);
    const FileBytes converted = repeated_face_converted(input, 6000);
    int ends_without_memory = 0;
    for (unsigned long long kib = 20000; kib <= 40000; kib += 500) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        ProgramFolder folder;
        folder.write_file("in.ply", input);
        ProcessOptions options;
        options.feed = {{"", 0, "in.ply\nout\n\n"}};
        options.limits = {{RLIMIT_STACK, shell_stack}, {RLIMIT_AS, kib * 1024}};

        ProcessResult run = run_in_pipe(folder, options);

        if (expect_a_sound_end(run, folder.files_beside_the_program(), input, converted))
            ++ends_without_memory;
    }
    // The range holds limits of each kind; the middle one is what was a crash before.
    EXPECT_GT(ends_without_memory, 0);
}

TEST(NoMemory, EveryLimitWhereTheStartFailsEndsSoundly) {
    if (!runs_under_address_space_limit)
        GTEST_SKIP() << "a program built with ASan or TSan cannot run under RLIMIT_AS";
    sweep_where_the_start_fails("");
}

TEST(NoMemory, EveryLimitWhereTheStartFailsEndsSoundlyWithKeysWithoutEnd) {
    // Keys that never end (yes(1) on stdin) keep the keys' thread reading while the run
    // converts: its queue is full from the start.
    if (!runs_under_address_space_limit)
        GTEST_SKIP() << "a program built with ASan or TSan cannot run under RLIMIT_AS";
    sweep_where_the_start_fails("y");
}

TEST(NoThread, LeavesTheTerminalAsItWas) {
    if (!runs_under_address_space_limit)
        GTEST_SKIP() << "a program built with ASan or TSan cannot run under RLIMIT_AS";
    ProgramFolder folder;
    const std::string input = example_face_file();
    folder.write_file("in.ply", input);
    TmuxPane pane(folder, "ulimit -s 8192; ulimit -v 12000");

    ASSERT_TRUE(pane.wait_for_program_end()) << pane.last_screen();
    EXPECT_EQ(pane.exit_code(), "1");
    EXPECT_FALSE(pane.settings_before().empty());
    EXPECT_EQ(pane.settings_after(), pane.settings_before());
    EXPECT_EQ(pane.pane_value("#{alternate_on}"), "0");
    // The line stands on the user's own screen, wrapped at column 80 (the terminal keeps no
    // blank at the end of a row).
    std::string first_row = no_thread_message.substr(0, 80);
    first_row.erase(first_row.find_last_not_of(' ') + 1);
    std::vector<std::string> rows = {first_row,
                                     no_thread_message.substr(80, no_thread_message.size() - 81)};
    rows.resize(25);
    EXPECT_EQ(pane.screen(), rows);
    EXPECT_EQ(folder.files_beside_the_program(), (FileBytes{{"in.ply", input}}));
}

TEST(EndingSignals, RestoreTheTerminalThenEndTheProcessAsTheSignalWould) {
    // Each is sent at the first prompt, in raw mode on the alternate screen. Before, each ended
    // the program with the pane left so: no echo, no line editing, the user's screen hidden.
    // Nothing is dumped (ulimit -c 0), so that no core file lands beside the program.
    const int signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,     SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGIO,   SIGRTMIN + 1};
    for (int signal_number : signals) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(signal_number));
        ProgramFolder folder;
        const std::string input = example_face_file();
        folder.write_file("in.ply", input);
        TmuxPane pane(folder, "ulimit -c 0");
        ASSERT_TRUE(pane.wait_for_row(10, "?")) << pane.last_screen();
        ASSERT_EQ(pane.pane_value("#{alternate_on}"), "1");
        const int pid = pane.program_pid();
        ASSERT_NE(pid, 0);

        ::kill(pid, signal_number);

        ASSERT_TRUE(pane.wait_for_program_end()) << pane.last_screen();
        EXPECT_EQ(pane.exit_code(), std::to_string(128 + signal_number));
        EXPECT_FALSE(pane.settings_before().empty());
        EXPECT_EQ(pane.settings_after(), pane.settings_before());
        EXPECT_EQ(pane.pane_value("#{alternate_on}"), "0");
        EXPECT_EQ(pane.pane_value("#{cursor_flag}"), "1");
        EXPECT_EQ(folder.files_beside_the_program(), (FileBytes{{"in.ply", input}}));
    }
}

TEST(EndingSignals, OnEveryThreadRestoreTheTerminal) {
    // A fault is handled on the thread that met it: an assert that fails on the run's thread, or
    // on the keys' thread, aborts there while the main thread watches the run. Each of the three
    // threads that take signals (the writer blocks them all) is sent SIGABRT at the first prompt.
    for (std::size_t thread = 0; thread < 3; ++thread) {
        SCOPED_TRACE("thread " + std::to_string(thread) + ": main, keys, run");
        ProgramFolder folder;
        const std::string input = example_face_file();
        folder.write_file("in.ply", input);
        TmuxPane pane(folder, "ulimit -c 0");
        ASSERT_TRUE(pane.wait_for_row(10, "?")) << pane.last_screen();
        const int pid = pane.program_pid();
        ASSERT_NE(pid, 0);
        const std::vector<int> threads = threads_taking(pid, SIGABRT);
        ASSERT_EQ(threads.size(), 3u);

        ::syscall(SYS_tgkill, pid, threads[thread], SIGABRT);

        ASSERT_TRUE(pane.wait_for_program_end()) << pane.last_screen();
        EXPECT_EQ(pane.exit_code(), std::to_string(128 + SIGABRT));
        EXPECT_EQ(pane.settings_after(), pane.settings_before());
        EXPECT_EQ(pane.pane_value("#{alternate_on}"), "0");
        EXPECT_EQ(folder.files_beside_the_program(), (FileBytes{{"in.ply", input}}));
    }
}

TEST(EndingSignals, OneIgnoredFromTheStartStaysIgnored) {
    // As under a parent that ignores them: the run goes on to a whole conversion.
    ProgramFolder folder;
    const std::string input = example_face_file();
    folder.write_file("in.ply", input);
    TmuxPane pane(folder, "ulimit -c 0; trap '' QUIT USR1");
    ASSERT_TRUE(pane.wait_for_row(10, "?")) << pane.last_screen();
    const int pid = pane.program_pid();
    ASSERT_NE(pid, 0);

    ::kill(pid, SIGQUIT);
    ::kill(pid, SIGUSR1);
    pane.type("in.ply");
    pane.press("Enter");
    pane.type("out");
    pane.press("Enter");

    ASSERT_TRUE(pane.wait_for_row(25, "Press any key to continue")) << pane.last_screen();
    pane.press("Enter");
    ASSERT_TRUE(pane.wait_for_program_end()) << pane.last_screen();
    EXPECT_EQ(pane.exit_code(), "0");
    EXPECT_EQ(pane.settings_after(), pane.settings_before());
    EXPECT_EQ(pane.pane_value("#{alternate_on}"), "0");
    EXPECT_EQ(folder.files_beside_the_program(), example_converted("in.ply", input));
}
