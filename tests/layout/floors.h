// The floors of the system's code, from the top. A file includes headers of
// its own folder and of the floors below its own, never of another folder of
// its floor nor of a floor above; each folder's library links the same way.
// Test code may also use the shared test support and the tools' fixtures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace uvo::layout {

struct Floor {
  std::string_view name;
  std::vector<std::string> folders;
};

inline const std::vector<Floor> kFloors = {
    {"the entry point and start-up", {"app"}},
    {"the page flows and the engines", {"wizard", "schedule/pages", "engine"}},
    {"what every page shares", {"pagekit"}},
    {"data transfer, archives and the schedule's rules", {"transfer", "archive", "schedule"}},
    {"the dialog kit, profiles, the program-wide state, resources", {"dialogkit", "profile", "shared", "resources"}},
    {"the platform's services", {"platform/objectstore", "platform/registry", "platform/notify", "platform/ui"}},
    {"the platform's kernel", {"platform/kernel"}},
};

// Folders whose code only tests may use.
inline const std::vector<std::string> kTestOnlyFolders = {"tests", "tools"};

// The folder of the table that holds path: the longest that path lies in, or
// empty when none does.
std::string FolderOf(std::string_view path);

// The index of folder's floor in kFloors, from 0 at the top; -1 when it has none.
int FloorOf(std::string_view folder);

// The folders of the table that lie in no other: every source file of the
// floors is below one of them.
std::vector<std::string> FloorFolders();

// The same without the platform's: the system's own code.
std::vector<std::string> SystemFolders();

}  // namespace uvo::layout
