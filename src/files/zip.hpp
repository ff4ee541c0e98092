// An archive opened with libzip, owned: discarded (whatever it was asked to
// change dropped, nothing written) when it goes out of scope, unless
// zip_close took it first (then release() it).
#pragma once

#include <zip.h>

#include <memory>

namespace vetrix::files {

struct ZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscarder>;

}  // namespace vetrix::files
