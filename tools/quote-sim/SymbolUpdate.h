#pragma once
// quote-sim's stand-in for the publisher's update site: the symbol-list archive
// (a zip of market lists) with its SHA-256 digest beside it, and the software-update
// page.
#include <string>

namespace quotesim {

// Fills body and content type for the update site's paths
//   /glb/GLB_Symbols.zip          the archive
//   /glb/GLB_Symbols.zip.sha256   its digest, as sha256sum writes it
//   /shareware/glb/upd.html       the software-update page
// and returns true; false for any other path.
bool symbolUpdateReply(const std::string& path, std::string& body, std::string& contentType);

} // namespace quotesim
