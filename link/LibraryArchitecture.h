#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Whether a shared library that would not load is one built for another machine. glibc says so
// only of the other word size ("wrong ELF class"); a library of the same word size for another
// machine (an ARM build on a PC, a PC's on a Raspberry Pi) it passes over as if it were not
// there, and answers "No such file or directory".
namespace halvenmark {

// The files the loader looks at for `name`: the file itself when the name holds a folder, else
// the name in each folder of LD_LIBRARY_PATH, then in the folders the system keeps libraries in.
std::vector<std::filesystem::path> libraryCandidates(const std::string& name);

// Whether `file` is an ELF file whose word size, byte order or machine differ from this
// program's own.
bool builtForAnotherMachine(const std::filesystem::path& file);

}  // namespace halvenmark
