// The lines the program writes to stderr when it cannot start or cannot go on for lack of
// memory, as the whole-process tests expect them.
#pragma once

#include <string>

inline const std::string no_thread_message =
    "plyconv cannot start: the system gives it no thread or no pipe (too little memory, or too "
    "many processes or open files).\n";

inline const std::string out_of_memory_message =
    "plyconv ended its run: the system gave it no more memory. Its files hold what was written "
    "before.\n";
