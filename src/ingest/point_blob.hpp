// Binding a point read from an item's x and y attributes.
#pragma once

#include "db/db.hpp"
#include "geo/blobs.hpp"
#include "ingest/attributes.hpp"

namespace vetrix::ingest {

// Binds the point built from the x and y attribute texts; the statement owns the BLOB.
inline void bind_point(db::Statement& stmt, int index, const char* x, const char* y) {
  geo::Blob blob = geo::encode_point_blob(to_real(x), to_real(y));
  stmt.blob_owned(index, blob.data, blob.size);
}

}  // namespace vetrix::ingest
