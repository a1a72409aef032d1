// The built program with its allocations failing, one call at a time: the library
// fail_allocations, preloaded, makes the Nth call of malloc and its kin fail, alone or with
// every call after it, for every N of a whole conversion. Wherever memory runs out, the program
// must end soundly: never hang, never die of a signal, say why on stderr, and leave its files
// holding exactly what it had written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/program_messages.h"

namespace {

// 200 x 200 cells: 30 MB through the write buffers, some 115 hand-overs of a full buffer to the
// background writer, more than the 64 after which a queue that allocates as it grows (a
// std::deque of pointers) needs memory again; the run's count of calls is within a few of a
// 400 x 400 grid's, so every kind of call site is reached. The sweep takes some 10 seconds.
const std::string grid_cells = "200";
const std::string keys = "grid.ply\nout\n\n";
// Runs side by side; each is a process of its own.
constexpr std::size_t parallel_runs = 8;
// Generous against a loaded machine: a run takes some tens of milliseconds.
constexpr int run_time_limit_seconds = 20;

// What a whole conversion of the grid shows and writes.
struct Reference {
    std::string input;
    std::string transcript;
    FileBytes converted;     // the input and the three final files
    FileBytes every_output;  // the three final files and both temporary texts, complete
    unsigned long calls = 0; // the allocation calls of the program in a whole conversion
};

struct FailingCall {
    unsigned long at = 0;
    bool once = false; // false: every call from it on fails
};

// The preload library's settings; an at of 0 makes no call fail.
std::vector<std::string> failing_environment(const FailingCall& failing,
                                             const std::string& count_file) {
    std::vector<std::string> entries = {
        "LD_PRELOAD=" + fail_allocations_path(),
        "FAIL_ALLOCATION_AT=" + std::to_string(failing.at),
        std::string("FAIL_ALLOCATION_MODE=") + (failing.once ? "once" : "from"),
    };
    if (!count_file.empty())
        entries.push_back("FAIL_ALLOCATION_COUNT_FILE=" + count_file);
    return entries;
}

ProcessOptions pipe_run(const std::string& run_keys, const std::vector<std::string>& environment) {
    ProcessOptions options;
    options.feed = {{"", 0, run_keys}};
    options.extra_environment = environment;
    options.time_limit_seconds = run_time_limit_seconds;
    return options;
}

std::string made_grid() {
    ProgramFolder folder;
    const std::string path = folder.program_folder() + "/grid.ply";
    const ProcessResult made = run_process({make_mesh_path(), "--layout", "face", "--grid",
                                            grid_cells, grid_cells, "--seed", "1", path},
                                           "", folder.elsewhere_folder());
    EXPECT_EQ(made.exit_code, 0) << made.errors;
    return folder.read_file("grid.ply");
}

// A whole conversion, counted; and a run that stops after both temporary texts are closed (at
// 617): out.wrl is a folder, so the clean-up's open of it fails at 624, answered No.
Reference make_reference() {
    Reference reference;
    reference.input = made_grid();

    ProgramFolder whole;
    whole.write_file("grid.ply", reference.input);
    const std::string count_file = whole.elsewhere_folder() + "/count";
    const ProcessResult converted =
        run_in_pipe(whole, pipe_run(keys, failing_environment({}, count_file)));
    EXPECT_EQ(converted.exit_code, 0);
    EXPECT_EQ(converted.errors, "");
    reference.transcript = converted.output;
    reference.converted = whole.files_beside_the_program();
    reference.calls = std::stoul("0" + file_bytes(count_file));

    ProgramFolder stopped;
    stopped.write_file("grid.ply", reference.input);
    ::mkdir((stopped.program_folder() + "/out.wrl").c_str(), 0755);
    const ProcessResult stopped_run = run_in_pipe(stopped, pipe_run("grid.ply\nout\nn\n", {}));
    EXPECT_NE(stopped_run.output.find("Line:624\n"), std::string::npos) << stopped_run.output;

    reference.every_output = reference.converted;
    reference.every_output.erase("grid.ply");
    for (const char* name : {"TEMP1.TMP", "TEMP2.TMP"})
        reference.every_output[name] = stopped.read_file(name);
    return reference;
}

bool starts_with(const std::string& text, const std::string& start) {
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

// How a run with a failing allocation may end: it cannot start (nothing shown, nothing
// written), it ends where it stood for want of memory (what it showed and wrote are the first
// bytes of a whole conversion's), or it converts exactly. Never by a hang or a signal, and the
// input stays as it was.
void expect_a_sound_end(const ProcessResult& run, const FileBytes& files,
                        const Reference& reference) {
    ASSERT_FALSE(run.timed_out) << "hung";
    auto input = files.find("grid.ply");
    EXPECT_TRUE(input != files.end() && input->second == reference.input) << "input changed";
    if (run.exit_code == 0) {
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, reference.transcript);
        expect_same_files(files, reference.converted);
        return;
    }
    EXPECT_EQ(run.exit_code, 1) << run.errors; // 128 + the signal that ended it
    if (run.errors == no_thread_message) {
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(files.size(), 1u) << "files written by a run that did not start";
        return;
    }
    EXPECT_EQ(run.errors, out_of_memory_message);
    EXPECT_TRUE(starts_with(reference.transcript, run.output)) << run.output;
    for (const auto& [name, bytes] : files) {
        if (name == "grid.ply")
            continue;
        auto whole = reference.every_output.find(name);
        if (whole == reference.every_output.end()) {
            ADD_FAILURE() << name << " was not expected";
            continue;
        }
        EXPECT_TRUE(starts_with(whole->second, bytes))
            << name << ": " << bytes.size() << " bytes that are not the first of its "
            << whole->second.size();
    }
}

std::string case_name(const FailingCall& failing) {
    return (failing.once ? "call " : "every call from ") + std::to_string(failing.at);
}

} // namespace

TEST(AllocationFailures, EveryFailingCallEndsTheProgramSoundly) {
    if (built_with_sanitizers || built_with_thread_sanitizer)
        GTEST_SKIP() << "the sanitizers' runtime replaces malloc, so the library cannot";
    if (make_mesh_path().empty() || fail_allocations_path().empty())
        GTEST_SKIP() << "no make_mesh or fail_allocations in this build";
    const Reference reference = make_reference();
    ASSERT_GT(reference.calls, 0u) << "the library counted no call";
    if (HasFailure())
        return;

    std::vector<FailingCall> cases;
    for (unsigned long at = 1; at <= reference.calls; ++at) {
        cases.push_back({at, true});
        cases.push_back({at, false});
    }
    // A batch at a time, each run in a folder of its own, checked once the batch has ended so
    // that the files of only a few runs are on the disk at once.
    for (std::size_t begin = 0; begin < cases.size(); begin += parallel_runs) {
        const std::size_t count = std::min(parallel_runs, cases.size() - begin);
        std::vector<std::unique_ptr<ProgramFolder>> folders;
        std::vector<ProcessResult> runs(count);
        for (std::size_t i = 0; i < count; ++i) {
            folders.push_back(std::make_unique<ProgramFolder>());
            folders[i]->write_file("grid.ply", reference.input);
        }
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                runs[i] = run_in_pipe(*folders[i],
                                      pipe_run(keys, failing_environment(cases[begin + i], "")));
            });
        for (std::thread& thread : threads)
            thread.join();
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(case_name(cases[begin + i]));
            expect_a_sound_end(runs[i], folders[i]->files_beside_the_program(), reference);
        }
    }
}
