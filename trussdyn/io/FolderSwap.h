// Replacing a data-set folder <root><name>/ as a whole. The new folder is
// built beside it as <root>.<name>.tmp.<pid>/; once every file in it is
// synced, it is exchanged with the old folder in one atomic rename
// (renameat2 RENAME_EXCHANGE; a plain rename when there is no old folder),
// the old folder, now at the temporary name, is removed, and the root is
// synced. A crash or kill at any moment therefore leaves at <root><name>/
// either the old folder or the complete new one. Where the file system cannot
// exchange, the old folder is first renamed to <root>.<name>.old.<pid>/; a
// later run that finds <root><name>/ missing puts such a folder back.
// Temporaries of this pattern whose process is gone are removed by the next
// replacement of the same name.
#pragma once

#include <string>

namespace kelo {

class FolderSwap {
public:
    // Cleans up stale temporaries of name below root and creates the new
    // folder; throws Error when it cannot be created.
    FolderSwap(const std::string& root, const std::string& name);
    // Removes the new folder unless commit succeeded.
    ~FolderSwap();
    FolderSwap(const FolderSwap&) = delete;
    FolderSwap& operator=(const FolderSwap&) = delete;

    // The new folder, ending in "/": write the files here.
    const std::string& dir() const { return tmpDir_; }
    // Puts the new folder in place of <root><name>/; throws Error on failure
    // (the old folder then stays where it was).
    void commit();

private:
    std::string root_, name_, target_, tmpDir_, tmpPath_;
    bool committed_ = false;
};

}  // namespace kelo
