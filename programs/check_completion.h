// test_file_check's bash completion, drawn from its options table
// (check_arguments.h): the options of the mode the command line is in, the
// values of the options whose values are a list, file names otherwise.
#pragma once

#include <string>

namespace qmt3642 {

// The completion script, for share/bash-completion/completions/test_file_check.
std::string check_bash_completion();

}  // namespace qmt3642
