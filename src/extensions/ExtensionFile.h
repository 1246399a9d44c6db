// Extension files ("*.ext"): one file becomes one TExtensionTab when its [Extension] section
// names serial numbers. Files are read as Windows-1252; a file in UTF-8 (with or without a byte
// order mark) is converted to Windows-1252 first, so its texts reach the laser as single bytes.
#pragma once

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "extensions/ExtensionTab.h"

namespace qv {
class IniStore;
}

// The console's CustomizedWnds.
using TCustomizedTabList = std::vector<std::unique_ptr<TCustomizedTab>>;

// Reads one file; appends a filled TExtensionTab to `list` when the file qualifies and returns
// it, else returns null. Only a regular file of at most kSmallFileLimit bytes that no other user
// could have written or put there is read (platform/FileRead.h); another is skipped with one line
// on `err` that names it and says why. Nothing else is reported.
TExtensionTab* LoadExtensionFile(const std::string& path, std::shared_ptr<TCustomizedHost> owner,
                                 TCustomizedTabList& list, std::ostream& err = std::cerr);

namespace qv {
// The same from a store already loaded (the file's contents).
std::unique_ptr<TExtensionTab> loadExtension(const IniStore& ini, std::shared_ptr<TCustomizedHost> owner);
// UTF-8 text to Windows-1252 when the text is valid UTF-8 with a byte above 127 (or a byte
// order mark); other text is returned as it is. Characters without a Windows-1252 form become "?".
std::string extensionTextToSingleByte(const std::string& text);
}  // namespace qv
