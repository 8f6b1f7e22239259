#pragma once
// Demo market symbol lists: the ten list files in the layouts the symbol-list load
// reads, filled with made-up companies (every name and ticker here is invented).
// Windows-1252 text with CR LF line ends, as the publisher's lists come.
#include <string>
#include <utility>
#include <vector>

namespace symbollists {

// The ten files, each as (file name, content): nyse.lst ... sp500.lst. The same
// every time.
std::vector<std::pair<std::string, std::string>> demoLists();

} // namespace symbollists
