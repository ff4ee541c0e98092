// What an existing file at an output's path is, so that an output replaces
// only a file of its own kind: nothing, an empty regular file, or a regular
// file its own test accepts. Anything else (a text file, another output's
// file, a device, a directory) is kept and the run refused before it begins.
#pragma once

#include <string>

namespace vetrix::files {

// True when nothing stands at `path` (followed through symbolic links) or
// nothing can be seen there, a directory (which the output's writing then
// fails on, saying so), an empty regular file, or a regular file for which
// `own_kind` is true; false for any other file (also a device or a FIFO).
bool may_replace(const std::string& path, bool (*own_kind)(const std::string&));

// True when the file begins like a ZIP archive (a local file header, or the
// end record of an empty archive).
bool begins_like_zip(const std::string& path);
// Which of an archive's members must have a name's ending.
enum class Members : unsigned char { any, every };
// True when the file is a ZIP archive holding a member whose name ends in
// `suffix` (Members::every: whose every member does), in any letter case.
bool zip_members_end_in(const std::string& path, const char* suffix, Members members);

// The name of the XML document's root element without its namespace prefix
// (a byte-order mark, the declaration, comments, processing instructions and
// a document type skipped), read from the first 64 KiB; "" when none is found.
std::string xml_root_name(const std::string& path);

// The outputs' own kinds: a NeTEx document is XML whose root is
// PublicationDelivery, its archive a ZIP whose members are all ".xml"
// documents; a QGIS project (.qgs) is XML whose root is qgis, its .qgz a ZIP
// holding a ".qgs".
bool is_netex_document(const std::string& path);
bool is_netex_archive(const std::string& path);
bool is_qgis_document(const std::string& path);
bool is_qgis_archive(const std::string& path);

}  // namespace vetrix::files
