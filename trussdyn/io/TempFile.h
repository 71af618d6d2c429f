// Temporaries of the files that replace others: <target>.trussdyn-tmp.<pid>.XXXXXX
// in the target's own folder, so that a run killed before its rename leaves a
// name that a later run recognises (the pid is its writer's) and removes.
#pragma once

#include <string>

namespace kelo {
namespace util {

// Creates a fresh private temporary beside target (O_RDWR, mode 0600) and
// returns its descriptor, setting name; -1 with errno set on failure. First
// removes the temporaries of the same target whose writing process is gone.
int createTemporaryBeside(const std::string& target, std::string& name);

// Removes <target>.trussdyn-tmp.<pid>.* files in target's folder whose pid
// names no live process; other files are never touched.
void removeStaleTemporaries(const std::string& target);

// The marker between the target's name and the writer's pid.
constexpr const char* kTemporaryMarker = ".trussdyn-tmp.";

}  // namespace util
}  // namespace kelo
