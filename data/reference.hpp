// Reference datasets built into the program. Each array is ordered as it is
// inserted and ends with a terminator entry: a negative id and no name.
#pragma once

#include <cstdint>

namespace vetrix::data {

// One EPSG coordinate reference system, one field per spatial_ref_sys column.
struct SpatialRefSys {
  int32_t srid;
  const char* auth_name;
  int32_t auth_srid;
  const char* ref_sys_name;
  const char* proj4text;
};

// The WKT of one coordinate reference system (spatial_ref_sys.srtext), or
// "Undefined". Entry i belongs to entry i of kSpatialRefSys, same srid.
struct SpatialRefText {
  int32_t srid;
  const char* srtext;
};

// One company of the registry (tpl_aziende); an empty short name is stored as NULL.
struct Company {
  int32_t id;
  const char* denominazione;
  int32_t scarl;
  int32_t obsoleta;
  const char* nome_breve;
};

// One public body (tpl_enti).
struct PublicBody {
  int32_t id;
  const char* denominazione;
  int32_t obsoleto;
};

// One service lot (tpl_lotti).
struct Lot {
  int32_t id;
  const char* denominazione;
};

extern const SpatialRefSys kSpatialRefSys[];
extern const SpatialRefText kSpatialRefText[];
extern const Company kCompanies[];
extern const PublicBody kPublicBodies[];
extern const Lot kLots[];

}  // namespace vetrix::data
