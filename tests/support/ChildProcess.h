// Starting a helper program of the tests as a process of its own, for what
// must happen outside the test's process (a run that ends the process).
#pragma once

#include <string>
#include <vector>

// The path of a program built beside the running test executable.
std::string ProgramBeside(const std::string& name);

// Runs the program with the arguments, waits for it and returns its exit
// code (128 + the signal's number when a signal ended it).
int RunProgram(const std::string& program, const std::vector<std::string>& arguments);
